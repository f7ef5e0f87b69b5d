#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""doc-commands.py FILE.md: the shell commands of a Markdown document as one
bash script, for run-commands.sh to run as written.

Every fenced code block names its language. Blocks in sh are commands and
are run, in the order of the document, in one shell, so that what one sets
(a variable, the PATH) holds in the next. A block that must not run is
preceded by the line

    <!-- commands: not run (REASON) -->

and all other languages (text, cmake, xml, ...) are not commands. A block
without a language, or a marker without a reason or before no sh block,
fails, so that no command goes untested by mistake."""
import re
import shlex
import sys


def main(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    script = []
    skip = None
    i = 0
    while i < len(lines):
        line = lines[i]
        marker = re.fullmatch(r"<!-- commands: not run \((.+)\) -->", line.strip())
        if line.strip().startswith("<!-- commands:") and not marker:
            sys.exit(f"{path}:{i + 1}: a marker reads <!-- commands: not run (REASON) -->")
        if marker:
            skip = (i + 1, marker.group(1))
            i += 1
            continue
        fence = re.match(r"^```(.*)$", line)
        if fence:
            language = fence.group(1).strip()
            if not language:
                sys.exit(f"{path}:{i + 1}: a code block without a language (sh to run it, text otherwise)")
            start = i + 1
            body = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            if i == len(lines):
                sys.exit(f"{path}:{start}: a code block that does not end")
            if skip and language != "sh":
                sys.exit(f"{path}:{skip[0]}: a 'not run' marker before a block that is no command")
            where = f"{path}:{start}"
            if language == "sh":
                if skip:
                    script.append(f"echo {shlex.quote('== ' + where + ': not run: ' + skip[1])}")
                else:
                    script.append(f"echo {shlex.quote('== ' + where)}")
                    script.extend(body)
            skip = None
        elif skip and line.strip():
            sys.exit(f"{path}:{skip[0]}: a 'not run' marker must come right before its sh block")
        i += 1
    print("\n".join(script))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
