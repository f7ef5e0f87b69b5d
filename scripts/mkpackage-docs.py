#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""docs/mkpackage.md is the one description of mkpackage's options; this
script makes the rest from it and checks the program against it.

  mkpackage-docs.py man DOC VERSION DATE OUT    the manual page mkpackage(1)
  mkpackage-docs.py completion DOC OUT          the bash completion
  mkpackage-docs.py check-help DOC MKPACKAGE    mkpackage --help lists the
                                                options of DOC, no more
  mkpackage-docs.py gzip IN OUT                 IN as gzip -9n writes it

DOC is Markdown of a small kind: a title (# ...), a first paragraph
"NAME - what it does", sections (## ...), paragraphs, lists ("- "),
fenced code blocks, inline `code`, *emphasis*, **strong** and links. In the
section "Options" each option is one entry: a heading "### `FORMS`", where
FORMS is the option's synopsis as mkpackage --help writes it ("-o, --output
OUT", "--target native|windows", "--progress[=TITLE]" for a value that may
follow after '=' only), followed by its text.
"""
import gzip
import re
import subprocess
import sys

OPTIONS_SECTION = "Options"


def fail(message):
    sys.exit("mkpackage-docs: " + message)


class Option:
    """One entry of the Options section: its forms and its text."""

    def __init__(self, synopsis, line):
        self.synopsis = synopsis
        self.line = line
        words = synopsis.replace(",", " ").split()
        # --name[=VALUE]: a value only after '=', never the next word.
        optional = [re.fullmatch(r"(--[a-z-]+)\[=([^]]+)\]", w) for w in words]
        self.optional = None
        if len(words) == 1 and optional[0]:
            words = [optional[0].group(1)]
            self.optional = optional[0].group(2)
        self.names = [w for w in words if w.startswith("-")]
        values = [w for w in words if not w.startswith("-")]
        if not self.names or len(values) > 1 or not any(n.startswith("--") for n in self.names) or \
                any("[" in n for n in self.names):
            fail(f"line {line}: '{synopsis}' is no option synopsis ('-x, --name VALUE', '--name[=VALUE]')")
        self.value = values[0] if values else None

    def completion(self):
        """The bash code that completes this option's value (the one after
        it; an optional value after '=' is the user's own, and completes to
        nothing, as every split word without a case does)."""
        value = self.value
        if value is None:
            return None
        if "|" in value:
            return "COMPREPLY=($(compgen -W '%s' -- \"$cur\"))" % " ".join(value.split("|"))
        extension = re.fullmatch(r"[A-Z]+\.([a-z]+)", value)
        if extension:
            return "_filedir %s" % extension.group(1)
        if value in ("OUT", "STUB", "FILE", "SOURCE", "PACKAGE"):
            return "_filedir"
        return ":"  # a value of the user's own: nothing to offer, nothing more


def read_blocks(path):
    """The document as blocks: (kind, text, line) with kind title, section,
    entry, para, item, code."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    i = 0
    para = []

    def end_para():
        if para:
            blocks.append(("para", " ".join(s.strip() for s in para), para_line[0]))
            para.clear()

    para_line = [0]
    while i < len(lines):
        line = lines[i]
        number = i + 1
        if line.startswith("<!--"):
            end_para()
            while "-->" not in lines[i]:
                i += 1
            i += 1
            continue
        fence = re.match(r"^```(\S*)", line)
        if fence:
            end_para()
            body = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            if i == len(lines):
                fail(f"line {number}: a code block that does not end")
            blocks.append(("code", "\n".join(body), number))
            i += 1
            continue
        heading = re.match(r"^(#{1,3}) (.*)$", line)
        if heading:
            end_para()
            kind = {1: "title", 2: "section", 3: "entry"}[len(heading.group(1))]
            blocks.append((kind, heading.group(2).strip(), number))
        elif line.startswith("- "):
            end_para()
            item = [line[2:]]
            while i + 1 < len(lines) and lines[i + 1].startswith("  ") and lines[i + 1].strip():
                i += 1
                item.append(lines[i])
            blocks.append(("item", " ".join(s.strip() for s in item), number))
        elif not line.strip():
            end_para()
        else:
            if not para:
                para_line[0] = number
            para.append(line)
        i += 1
    end_para()
    return blocks


def read_options(blocks):
    options = []
    section = None
    for kind, text, line in blocks:
        if kind == "section":
            section = text
        elif kind == "entry" and section == OPTIONS_SECTION:
            forms = re.fullmatch(r"`([^`]+)`", text)
            if not forms:
                fail(f"line {line}: an option's heading is its synopsis in one code span: ### `--name VALUE`")
            options.append(Option(forms.group(1), line))
    if not options:
        fail("no options: the section '## Options' has no entries")
    return options


# --- the manual page ------------------------------------------------------

def roff_text(text):
    """Plain text as roff: backslashes, dashes and the characters beyond
    ASCII that the document uses."""
    text = text.replace("\\", "\\e")
    for plain, escape in (("\u2014", "\\(em"), ("\u2013", "\\(en"), ("\u2192", "\\(->"),
                          ("\u00d7", "\\(mu"), ("\u2026", "...")):
        text = text.replace(plain, escape)
    return text


def roff_inline(text):
    out = []
    pattern = re.compile(r"`([^`]+)`|\*\*([^*]+)\*\*|\*([^*]+)\*|\[([^\]]+)\]\(([^)]+)\)")
    at = 0
    for match in pattern.finditer(text):
        out.append(roff_text(text[at:match.start()]))
        code, strong, emphasis, label, target = match.groups()
        if code is not None:
            # \% : a name or a path is never hyphenated.
            out.append("\\fB\\%" + roff_text(code).replace("-", "\\-") + "\\fR")
        elif strong is not None:
            out.append("\\fB" + roff_text(strong) + "\\fR")
        elif emphasis is not None:
            out.append("\\fI" + roff_text(emphasis) + "\\fR")
        else:
            out.append(roff_inline(label))
            if re.match(r"^[a-z]+://", target):
                out.append(" <" + roff_text(target) + ">")
        at = match.end()
    out.append(roff_text(text[at:]))
    result = "".join(out)
    # A line that begins with a dot or an apostrophe would be a request.
    return re.sub(r"(?m)^([.'])", r"\\&\1", result)


def roff_synopsis(option):
    if option.optional is not None:
        return "\\fB%s\\fR[=\\fI%s\\fR]" % (option.names[0].replace("-", "\\-"), roff_text(option.optional))
    parts = []
    for word in option.synopsis.split(" "):
        bare = word.rstrip(",")
        comma = "," if word.endswith(",") else ""
        if bare.startswith("-"):
            parts.append("\\fB" + bare.replace("-", "\\-") + "\\fR" + comma)
        else:
            parts.append("\\fI" + roff_text(bare) + "\\fR" + comma)
    return " ".join(parts)


def make_man(doc, version, date, out):
    blocks = read_blocks(doc)
    options = {option.line: option for option in read_options(blocks)}
    if blocks[0][0] != "title" or blocks[1][0] != "para" or " \u2014 " not in blocks[1][1]:
        fail("the document begins with its title and a paragraph 'NAME \u2014 what it does'")
    name, purpose = blocks[1][1].split(" \u2014 ", 1)
    page = [
        '.\\" SPDX-License-Identifier: Zlib',
        '.\\" Made from docs/mkpackage.md by scripts/mkpackage-docs.py: edit that.',
        '.TH %s 1 "%s" "sfxstub %s" "User Commands"' % (name.upper(), date, version),
        ".ad l",
        ".SH NAME",
        "%s \\- %s" % (name, roff_inline(purpose)),
    ]
    section = None
    in_entry = False
    first = True
    for kind, text, line in blocks[2:]:
        if kind == "section":
            section = text
            in_entry = False
            page.append(".SH " + roff_text(text.upper()))
            first = True
        elif kind == "entry":
            if section == OPTIONS_SECTION:
                page.append(".TP")
                page.append(roff_synopsis(options[line]))
                in_entry = True
                first = True
                continue
            page.append(".SS " + roff_inline(text))
            in_entry = False
            first = True
        elif kind == "para":
            if in_entry:
                if not first:
                    page.append(".IP")
            else:
                page.append(".PP")
            page.append(roff_inline(text))
            first = False
        elif kind == "item":
            page.append(".IP \\(bu 2")
            page.append(roff_inline(text))
            first = False
        elif kind == "code":
            page.append(".IP" if in_entry else ".PP\n.RS 4")
            page.append(".EX")
            for code_line in text.split("\n"):
                escaped = roff_text(code_line).replace("-", "\\-")
                page.append(re.sub(r"^([.'])", r"\\&\1", escaped))
            page.append(".EE")
            if not in_entry:
                page.append(".RE")
            first = False
        elif kind == "title":
            fail(f"line {line}: a second title")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(page) + "\n")


# --- the bash completion --------------------------------------------------

def make_completion(doc, out):
    options = read_options(read_blocks(doc))
    names = sorted(name for option in options for name in option.names)
    cases = {}
    for option in options:
        code = option.completion()
        if code is not None:
            cases.setdefault(code, []).extend(option.names)
    lines = [
        "# SPDX-License-Identifier: Zlib",
        "# bash completion for mkpackage(1), made from docs/mkpackage.md by",
        "# scripts/mkpackage-docs.py: edit that.",
        "",
        "_mkpackage()",
        "{",
        "    local cur prev words cword split",
        "    _init_completion -s || return",
        "",
        "    case $prev in",
    ]
    for code, option_names in sorted(cases.items(), key=lambda item: sorted(item[1])):
        lines.append("        %s)" % "|".join(sorted(option_names)))
        if code != ":":
            lines.append("            %s" % code)
        lines.append("            return")
        lines.append("            ;;")
    lines += [
        "    esac",
        "    $split && return",
        "",
        "    if [[ $cur == -* ]]; then",
        "        COMPREPLY=($(compgen -W '%s' -- \"$cur\"))" % " ".join(names),
        "        return",
        "    fi",
        "    _filedir",
        "} &&",
        "    complete -F _mkpackage mkpackage",
    ]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


# --- the check of --help --------------------------------------------------

def help_synopses(text):
    """The options that mkpackage --help lists, as their synopses: the
    option names and, where one follows, the value's placeholder (a word
    with a capital letter or a '|')."""
    synopses = []
    for line in text.split("\n"):
        if not re.match(r"^  -", line):
            continue
        words = line.split()
        forms = []
        for word in words:
            bare = word.rstrip(",")
            if bare.startswith("-"):
                forms.append(word)
            elif forms and not forms[-1].endswith(",") and re.search(r"[A-Z|]", bare) and \
                    not any(not f.startswith("-") for f in forms):
                forms.append(word)
                break
            else:
                break
        synopses.append(" ".join(forms))
    return synopses


def check_help(doc, mkpackage):
    documented = [option.synopsis for option in read_options(read_blocks(doc))]
    run = subprocess.run([mkpackage, "--help"], capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"{mkpackage} --help exited with {run.returncode}: {run.stderr}")
    listed = help_synopses(run.stdout)
    problems = []
    for synopsis in listed:
        if synopsis not in documented:
            problems.append(f"mkpackage --help lists '{synopsis}', which {doc} does not describe "
                            f"(add its entry under '## Options')")
    for synopsis in documented:
        if synopsis not in listed:
            problems.append(f"{doc} describes '{synopsis}', which mkpackage --help does not list")
    if problems:
        fail("\n  ".join(["the options of --help and of the documentation differ:"] + problems))
    print(f"mkpackage --help and {doc}: the same {len(listed)} options")


def main(argv):
    if len(argv) == 6 and argv[1] == "man":
        make_man(argv[2], argv[3], argv[4], argv[5])
    elif len(argv) == 4 and argv[1] == "completion":
        make_completion(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "check-help":
        check_help(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "gzip":
        with open(argv[2], "rb") as f:
            data = f.read()
        with open(argv[3], "wb") as f:
            f.write(gzip.compress(data, compresslevel=9, mtime=0))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
