// SPDX-License-Identifier: Zlib
#include "Options.h"

#include <cctype>
#include <limits>
#include <vector>

#include "OptionsBlock.h"
#include "ResourceOptions.h"
#include "ZipWriter.h"

namespace mkpackage {
namespace {

// Turns the command line into one Options value, or throws UsageError. ArgumentScanner walks argv
// and hands out one table row and value at a time; ApplyOption stores it and passes what only
// packing takes on to ApplyPackOption. ParseState notes what can be judged only at the end, so
// ParseOptions checks how options and operands go together after the scanner has run dry. The
// number parsers share a digit loop that refuses signs, blanks, empty text and anything above the
// caller's limit. The help text is written by hand beside the table.
bool ParseUnsigned(const std::string& text, uint64_t limit, uint64_t& value)
{
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        // The cast matters: isdigit is undefined for a negative char, which a byte beyond ASCII
        // can be.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        unsigned digit = unsigned(c - '0');
        // Tests value * 10 + digit against limit without computing it, so nothing can wrap. With
        // limit 12, "12" passes, as 1 is not above (12 - 2) / 10 = 1, while "13" fails, as 1 is
        // above (12 - 3) / 10 = 0. The limit must be at least 9, or the subtraction itself wraps.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

} // namespace

uint64_t ParseSize(const std::string& text)
{
    std::string digits = text;
    uint64_t unit = 1;
    if (!digits.empty()) {
        // Lower-case letters count too. Just one letter is taken off, so "10KB" keeps its K and
        // fails as a number.
        switch (std::toupper(static_cast<unsigned char>(digits.back()))) {
        case 'K': unit = uint64_t(1) << 10; break;
        case 'M': unit = uint64_t(1) << 20; break;
        case 'G': unit = uint64_t(1) << 30; break;
        default: break;
        }
        if (unit != 1)
            digits.pop_back();
    }
    uint64_t value;
    // Dividing the limit by the unit keeps the product below within 64 bits: with G the largest
    // number is 17179869183. The test for zero must come second, since value is not set when the
    // parse fails on empty text, as for "K" alone.
    if (!ParseUnsigned(digits, std::numeric_limits<uint64_t>::max() / unit, value) || value == 0)
        throw UsageError("invalid volume size '" + text + "': give a number of bytes, optionally with K, M or G");
    // "1440K" gives 1440 * 1024 = 1474560.
    return value * unit;
}

int64_t ParseEpoch(const std::string& text, const std::string& what)
{
    uint64_t value;
    // The limit is the largest int64_t, so the cast below cannot turn the time negative.
    if (!ParseUnsigned(text, uint64_t(std::numeric_limits<int64_t>::max()), value))
        throw UsageError("invalid " + what + " '" + text + "': give seconds since 1970-01-01 00:00 UTC");
    return int64_t(value);
}

namespace {

// Every option: its long name, its short letter (0: none) and whether it
// takes a value. To add one, add its id, its row and its case in
// ApplyPackOption (ApplyOption for one that packing does not take).
enum class OptionId {
    Help,
    Version,
    Verify,
    List,
    Quiet,
    Verbose,
    Output,
    Stub,
    Target,
    Setup,
    Prefix,
    VolumeSize,
    Level,
    Mtime,
    Icon,
    FileVersion,
    VersionInfo,
    Manifest,
    Force,
    SignCommand,
    SignatureRoom,
    VerifyDir,
    Elevation,
    Progress,
    PassArguments,
    ExitCode,
    Unattended,
};

// One row ties the spellings of an option to its id. The scanner needs only the row to know
// whether a value follows; what the value means is decided later by the id.
struct OptionRow {
    const char* longName;
    // Zero never equals a letter the scanner reads, because a bundle ends before its terminating
    // null.
    char shortName;
    bool takesValue;
    OptionId id;
    bool optionalValue = false; // a long option that may take a value after '='
};

// The scanner hands out pointers to these rows, which stay valid as the table is static. Row order
// shows only in the list of candidates for an ambiguous name.
const OptionRow kOptionTable[] = {
    {"help", 'h', false, OptionId::Help},
    {"version", 0, false, OptionId::Version},
    {"verify", 0, false, OptionId::Verify},
    {"list", 0, false, OptionId::List},
    {"quiet", 'q', false, OptionId::Quiet},
    {"verbose", 'v', false, OptionId::Verbose},
    {"output", 'o', true, OptionId::Output},
    {"stub", 0, true, OptionId::Stub},
    {"target", 0, true, OptionId::Target},
    {"setup", 0, true, OptionId::Setup},
    {"prefix", 0, true, OptionId::Prefix},
    {"volume-size", 0, true, OptionId::VolumeSize},
    {"level", 0, true, OptionId::Level},
    {"mtime", 0, true, OptionId::Mtime},
    {"icon", 0, true, OptionId::Icon},
    {"file-version", 0, true, OptionId::FileVersion},
    {"version-info", 0, true, OptionId::VersionInfo},
    {"manifest", 0, true, OptionId::Manifest},
    {"force", 0, false, OptionId::Force},
    {"sign-command", 0, true, OptionId::SignCommand},
    {"signature-room", 0, true, OptionId::SignatureRoom},
    {"verify-dir", 0, true, OptionId::VerifyDir},
    {"elevation", 0, true, OptionId::Elevation},
    {"progress", 0, false, OptionId::Progress, true},
    {"pass-arguments", 0, false, OptionId::PassArguments},
    {"exit-code", 0, false, OptionId::ExitCode},
    {"unattended", 0, false, OptionId::Unattended},
};

// Reads argv the way getopt_long does, the same on every target: short
// options bundle (-qo OUT) and take their value attached or as the next
// argument (-oOUT, -o OUT); long options take it after '=' or as the next
// argument (--output=OUT, --output OUT) and may be shortened to any
// unambiguous prefix; operands may come between options; "--" ends the
// options and "-" alone is an operand.
class ArgumentScanner {
public:
    ArgumentScanner(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    // The next option and its value; false once argv is used up.
    bool Next(const OptionRow*& option, std::string& value)
    {
        // Cleared for each option, so one without a value does not show the value of the option
        // before it.
        value.clear();
        for (;;) {
            // A bundle begun earlier is finished first; m_index still stands on its argument.
            if (m_bundle != 0)
                return NextShort(option, value);
            if (m_index >= m_argc)
                return false;
            std::string arg = m_argv[m_index];
            // The size test makes both "-" and an empty argument operands. After "--" everything
            // is an operand, even what starts with a dash.
            if (m_ended || arg.size() < 2 || arg[0] != '-') {
                m_operands.push_back(arg);
                ++m_index;
            } else if (arg == "--") {
                m_ended = true;
                ++m_index;
            } else if (arg[1] == '-') {
                return NextLong(arg.substr(2), option, value);
            } else {
                // Skips the dash and goes round once more, where the test at the top of the loop
                // hands the bundle to NextShort.
                m_bundle = 1;
            }
        }
    }

    // Complete only once Next has returned false, since operands are gathered while it looks for
    // options.
    const std::vector<std::string>& Operands() const { return m_operands; }

private:
    // Reads one letter of a bundle per call. For "-qo OUT" the first call returns q and leaves
    // m_bundle at 2; the second reads o, finds the argument at its end, takes OUT from the next
    // one and moves m_index past both.
    bool NextShort(const OptionRow*& option, std::string& value)
    {
        const char* arg = m_argv[m_index];
        char letter = arg[m_bundle++];
        std::string name = std::string("-") + letter;
        option = nullptr;
        for (const OptionRow& row : kOptionTable)
            if (row.shortName == letter)
                option = &row;
        if (!option)
            throw UsageError("unknown option " + name);
        bool atEnd = arg[m_bundle] == '\0';
        if (option->takesValue) {
            // The rest of the argument is the value as it stands, further letters included: "-oq"
            // names the output q, and "-o=OUT" gives "=OUT".
            if (!atEnd)
                value = arg + m_bundle;
            else if (m_index + 1 < m_argc)
                value = m_argv[++m_index];
            else
                throw UsageError("option " + name + " needs a value");
            // The value has used up the argument, so the bundle ends here whichever way the value
            // came.
            atEnd = true;
        }
        // Both must change together: m_bundle back to 0 lets Next look at a new argument, and
        // m_index moves on to it.
        if (atEnd) {
            m_bundle = 0;
            ++m_index;
        }
        return true;
    }

    // Resolves a name in one pass over the table: an exact match ends the search, otherwise each
    // name that starts with the text is a candidate. "--out" finds only output, while "--vers"
    // finds version and version-info and is refused.
    bool NextLong(const std::string& text, const OptionRow*& option, std::string& value)
    {
        // Only the first '=' divides, so "--sign-command=a=b" has the value "a=b".
        size_t equals = text.find('=');
        std::string name = text.substr(0, equals);
        option = nullptr;
        std::string candidates;
        for (const OptionRow& row : kOptionTable) {
            if (name == row.longName) {
                option = &row;
                // An exact name beats longer ones that begin with it, so "--verify" is not
                // ambiguous with verify-dir; clearing the list makes this hold in any row order.
                candidates.clear();
                break;
            }
            if (std::string(row.longName).compare(0, name.size(), name) == 0) {
                candidates += std::string(candidates.empty() ? "" : ", ") + "--" + row.longName;
                option = option ? option : &row;
            }
        }
        if (!option)
            throw UsageError("unknown option --" + name);
        // A comma is there only when two or more names were collected, which relies on no long
        // name containing one.
        if (candidates.find(',') != std::string::npos)
            throw UsageError("option --" + name + " is ambiguous: " + candidates);
        // Messages from here on give the full name, even when a shortened one was typed.
        std::string full = std::string("--") + option->longName;
        ++m_index;
        if (equals != std::string::npos) {
            // An optional value comes only through '='. In "--progress Title" the Title is not
            // taken here and becomes an operand.
            if (!option->takesValue && !option->optionalValue)
                throw UsageError("option " + full + " takes no value");
            value = text.substr(equals + 1);
        } else if (option->takesValue) {
            if (m_index >= m_argc)
                throw UsageError("option " + full + " needs a value");
            // The next argument is taken whatever it looks like, even with a leading dash.
            value = m_argv[m_index++];
        }
        return true;
    }

    int m_argc;
    char** m_argv;
    // The argument to read next, starting behind the program's name; during a bundle it stays on
    // the bundle's argument.
    int m_index = 1;
    size_t m_bundle = 0; // within a bundle of short options: the next letter
    // Set by "--" and never reset.
    bool m_ended = false;
    std::vector<std::string> m_operands;
};

// What the options read so far say beside the Options themselves.
struct ParseState {
    // Kept apart from Options::mode, because --list can also lead to verifying and that is known
    // only after the last option.
    bool verify = false;
    bool packOption = false; // an option that only packing takes
};

// Takes one of the options that only packing takes into options.
void ApplyPackOption(Options& options, OptionId id, const std::string& value)
{
    switch (id) {
    case OptionId::Output:
        options.output = value;
        // ParseOptions takes an empty output to mean that -o was not given, so an empty name is
        // refused here with a message of its own.
        if (options.output.empty())
            throw UsageError("the output name is empty");
        break;
    case OptionId::Stub:
        options.stub = value;
        break;
    case OptionId::Target:
        if (value == "native")
            options.target = Target::Native;
        else if (value == "windows")
            options.target = Target::Windows;
        else
            throw UsageError("invalid target '" + value + "': give native or windows");
        break;
    case OptionId::Setup:
        options.setupName = value;
        break;
    case OptionId::Prefix:
        options.volumePrefix = value;
        break;
    case OptionId::VolumeSize:
        options.volumeSize = ParseSize(value);
        break;
    case OptionId::Level: {
        uint64_t level;
        // The length tests allow a single spelling of each level: "0" and "12" pass, "06" and
        // "012" do not. They also come before the parse, so level is set whenever the condition is
        // false.
        if (value.size() > 2 || (value.size() == 2 && value[0] == '0') || !ParseUnsigned(value, pack::kMaxLevel, level))
            throw UsageError("invalid compression level '" + value + "': give 0 (store) to " +
                             std::to_string(pack::kMaxLevel) + " (smallest)");
        options.level = int(level);
        break;
    }
    case OptionId::Mtime:
        options.mtime = ParseEpoch(value, "--mtime");
        break;
    case OptionId::Icon:
        options.icon = value;
        break;
    case OptionId::FileVersion:
        ParseFileVersion(value, options.fileVersion);
        // The four numbers start as zeros, so this flag and not their values tells that a version
        // was given.
        options.setFileVersion = true;
        break;
    case OptionId::VersionInfo:
        // Repeated options add up in the order given, while most others keep the last value.
        options.versionStrings.push_back(ParseVersionString(value));
        break;
    case OptionId::Manifest:
        options.manifest = value;
        break;
    case OptionId::Force:
        options.force = true;
        break;
    case OptionId::SignCommand:
        // Only {in} is required: a command without {out} signs the file in place.
        if (value.find("{in}") == std::string::npos)
            throw UsageError("invalid --sign-command '" + value + "': it names the file to sign as {in}");
        options.signCommand = value;
        break;
    case OptionId::SignatureRoom:
        // ParseSize refuses zero, yet zero is a valid room, so "0" is taken before it. The
        // optional then holds 0, which differs from holding nothing, where the default applies.
        options.signatureRoom = value == "0" ? 0 : ParseSize(value);
        break;
    case OptionId::Elevation:
        // Compared with case, as the value goes into the manifest as written.
        if (value != "asInvoker" && value != "highestAvailable" && value != "requireAdministrator")
            throw UsageError("invalid --elevation '" + value +
                             "': give asInvoker, highestAvailable or requireAdministrator");
        options.elevation = value;
        break;
    case OptionId::Progress: {
        // Also runs for a plain --progress, whose title is empty. An empty answer means the title
        // is accepted.
        std::string refusal = pack::TitleRefusal(value);
        if (!refusal.empty())
            throw UsageError("invalid --progress title: " + refusal);
        options.progress = true;
        options.progressTitle = value;
        break;
    }
    case OptionId::PassArguments:
        options.passArguments = true;
        break;
    case OptionId::ExitCode:
        options.exitCode = true;
        break;
    case OptionId::Unattended:
        options.unattended = true;
        break;
    // Ids that ApplyOption handles itself do not get here. A new id without a case would end up
    // here and be ignored without a message.
    default:
        break;
    }
}

// Takes one option into options; false when it ends the reading (--help,
// --version).
bool ApplyOption(Options& options, OptionId id, const std::string& value, ParseState& state)
{
    switch (id) {
    case OptionId::Help:
        // Ends the reading at once: later arguments are not looked at, but a mistake before --help
        // has already been thrown.
        options.mode = Mode::Help;
        return false;
    case OptionId::Version:
        options.mode = Mode::Version;
        return false;
    case OptionId::Verify:
        state.verify = true;
        break;
    case OptionId::List:
        options.list = true;
        break;
    case OptionId::Quiet: // the later of --quiet and --verbose holds
        options.quiet = true;
        options.verbose = false;
        break;
    case OptionId::Verbose:
        options.verbose = true;
        options.quiet = false;
        break;
    case OptionId::VerifyDir: // the trial extraction of packing and of --verify
        if (value.empty())
            throw UsageError("the --verify-dir name is empty");
        options.verifyDir = value;
        break;
    default:
        // Every id not named above counts as an option of packing, so a new one that also suits
        // --verify needs its own case here.
        state.packOption = true;
        ApplyPackOption(options, id, value);
        break;
    }
    return true;
}

} // namespace

Options ParseOptions(int argc, char** argv, const char* sourceDateEpoch)
{
    Options options;
    ParseState state;
    ArgumentScanner scanner(argc, argv);
    const OptionRow* option;
    std::string value;
    // Returning from inside the loop skips all checks below, so --help and --version need neither
    // output nor source.
    while (scanner.Next(option, value))
        if (!ApplyOption(options, option->id, value, state))
            return options;
    const std::vector<std::string>& operands = scanner.Operands();

    // Decided after the loop, so that the order of --list and the other options does not matter.
    if (options.list && !state.packOption)
        state.verify = true; // --list alone lists a package, as --verify --list
    if (state.verify) {
        options.mode = Mode::Verify;
        // Options of packing are refused even when they would do no harm, so none is silently
        // without effect.
        if (state.packOption)
            throw UsageError("--verify takes only --list, --quiet, --verbose, --verify-dir and the package");
        if (operands.size() != 1)
            throw UsageError(operands.empty() ? "--verify needs the package to check" : "--verify checks one package");
        // In this mode the operand is the package itself and goes into output; source stays empty.
        options.output = operands[0];
        return options;
    }
    // Reached only when --list came with an option of packing and without --verify, since the
    // other cases have returned or thrown above.
    if (options.list)
        throw UsageError("--list lists a package: it goes with no option of packing");
    if (options.output.empty())
        throw UsageError("no output named: give -o OUT");
    if (operands.size() != 1)
        throw UsageError(operands.empty() ? "no source named: give a folder or a ZIP file"
                                          : "more than one source given: pack one folder or ZIP file");
    options.source = operands[0];
    // Checked after the loop, so only the last --prefix counts. Control characters, path
    // separators and the characters Windows forbids in file names are refused.
    for (char c : options.volumePrefix) {
        // Without the cast a byte beyond ASCII could be negative, fall below 0x20 and be refused
        // as a control character.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::string("/\\:<>\"|?*").find(c) != std::string::npos)
            throw UsageError("invalid volume prefix '" + options.volumePrefix +
                             "': it becomes part of a file name extension");
    }
    // The option beats the variable, and an empty variable counts as unset. As this comes after
    // the branch for verifying, a malformed variable cannot fail a --verify.
    if (!options.mtime && sourceDateEpoch && *sourceDateEpoch)
        options.mtime = ParseEpoch(sourceDateEpoch, "SOURCE_DATE_EPOCH");
    return options;
}

// Declared ahead because UsageText calls it before its definition.
std::string MoreUsageText();

std::string UsageText()
{
    // Only the default target is filled in by code. The other defaults (level 6, prefix z, 16K of
    // signature room) are plain text and must be changed along with Options and
    // kDefaultSignatureRoom.
    return "Usage: mkpackage [OPTIONS] -o OUT SOURCE\n"
           "       mkpackage --verify [--list] [--verify-dir DIR] OUT\n"
           "       mkpackage --list OUT\n"
           "\n"
           "Makes a self-extracting setup package: a copy of the stub with the ZIP\n"
           "archive of SOURCE (a folder, or an existing ZIP file used as it is)\n"
           "appended. With a volume size, the archive continues in volumes named\n"
           "like OUT with the extension z01, z02, ... (the prefix, then the number).\n"
           "\n"
           "Options:\n"
           "  --stub STUB         the stub to copy (default: the target's stub installed\n"
           "                      with mkpackage)\n"
           "  --target native|windows\n"
           "                      without --stub: native takes sfxstub beside mkpackage\n"
           "                      or in ../lib/sfxstub, windows sfxstub.exe beside it\n"
           "                      or in ../share/sfxstub (default: " + std::string(host::kWindows ? "windows" : "native") + ")\n"
           "  --setup PATH        the program the stub starts after extraction: its\n"
           "                      path from the payload's root (setup.exe, bin/setup.exe),\n"
           "                      case ignored (default: none, extraction only)\n"
           "  --prefix P          continuation volume extensions P01, P02, ... (default z)\n"
           "  --volume-size SIZE  bound every volume, the first included, to SIZE bytes;\n"
           "                      K, M and G multiply by 1024, 1024^2, 1024^3 (1440K, 650M)\n"
           "  --level N           deflate level 0 (store) to 12 (default 6): 1 to 9 are\n"
           "                      zlib's, 10 to 12 libdeflate's stronger and slower\n"
           "                      encoder; entries that deflate does not shrink are stored\n"
           "  --mtime EPOCH       entry time in seconds since 1970 (default: the\n"
           "                      SOURCE_DATE_EPOCH variable, else 2020-01-01 00:00)\n"
           "  --icon FILE.ico     the Windows package's icon: every image of the file\n"
           "                      replaces the stub's icon\n"
           "  --file-version X.Y.Z.W\n"
           "                      the Windows package's file and product version (the\n"
           "                      fixed versions and the FileVersion, ProductVersion texts)\n"
           "  --version-info KEY=VALUE\n"
           "                      a version text of the Windows package, repeatable; KEY\n"
           "                      is CompanyName, FileDescription, ProductName,\n"
           "                      LegalCopyright, Comments, InternalName, OriginalFilename,\n"
           "                      ProductVersion or FileVersion; at most 256 characters\n"
           "  --manifest FILE.xml the Windows package's application manifest, whole (for\n"
           "                      instance to ask for elevation)\n"
           "  --force             replace files at the new package's volume names that are\n"
           "                      no volumes of the package at OUT (without it they are\n"
           "                      refused; only that package's volumes are ever removed)\n"
           "  --sign-command CMD  sign the first volume while packing: CMD runs through\n"
           "                      the shell (cmd /c on Windows) with {in} the file to sign\n"
           "                      and {out} the file to write (no {out}: sign {in} in\n"
           "                      place); the signed volume must still read as the package,\n"
           "                      else nothing is written\n"
           "  --signature-room BYTES\n"
           "                      bytes of --volume-size kept free in the first volume for\n"
           "                      the signature (default 16K with --sign-command, else 0)\n"
           "  --verify-dir DIR    where the trial extraction runs, when packing a ZIP file\n"
           "                      and with --verify (default: the temporary directory)\n"
           "  --elevation LEVEL   the Windows package's execution level in its manifest:\n"
           "                      asInvoker (the stub's default), highestAvailable or\n"
           "                      requireAdministrator\n" +
           MoreUsageText();
}

// The rest of the text of --help, from the stub's options on.
std::string MoreUsageText()
{
    // Nothing here is derived from the option table, so a new option needs its own lines. A
    // doubled backslash prints as one, which lets the examples be pasted into a POSIX shell.
    return "  --progress[=TITLE]  the stub shows its progress while it joins and extracts:\n"
           "                      on Windows a window with Cancel, titled TITLE (default:\n"
           "                      the first volume's file name), that also asks for a\n"
           "                      missing volume; on POSIX a line on stderr at a terminal\n"
           "  --pass-arguments    the stub passes its own arguments on to the setup program\n"
           "  --exit-code         the stub ends with the setup program's exit code (without\n"
           "                      it, always with 1)\n"
           "  --unattended        failures show no box and no window: the stub writes the\n"
           "                      message to stderr (on Windows to the console it was\n"
           "                      started from, if any) and ends with 1\n"
           "  -q, --quiet         no progress, no summary\n"
           "  -v, --verbose       also name the stub taken\n"
           "  -o, --output OUT    the first volume to write\n"
           "  --verify            check the package OUT as the stub reads it (a\n"
           "                      signed first volume, the volumes' digests), test\n"
           "                      every entry's CRC\n"
           "  --list              with --verify, or alone: list the entries (name, size),\n"
           "                      the volumes' recorded SHA-256 digests (as sha256sum -c\n"
           "                      reads them), a Windows package's icon sizes, version\n"
           "                      texts, execution level and code page, and the stub's\n"
           "                      options\n"
           "  -h, --help          show this text\n"
           "  --version           show the version\n"
           "\n"
           "Short options may be bundled and take their value attached or apart\n"
           "(-qo OUT, -oOUT); long ones take it after '=' or apart (--output=OUT)\n"
           "and may be shortened while unambiguous; '--' ends the options.\n"
           "\n"
           "The icon, version and manifest options need the Windows stub; they change\n"
           "the stub's copy in the package, before it is signed:\n"
           "  mkpackage --stub sfxstub.exe --icon app.ico --file-version 2.1.0.7 \\\n"
           "    --version-info CompanyName=Example --version-info ProductName=Example \\\n"
           "    --setup setup.exe -o dist/install.exe payload/\n"
           "\n"
           "Signing while packing keeps the volume names and every volume within the\n"
           "volume size:\n"
           "  mkpackage --sign-command 'osslsigncode sign -pkcs12 key.p12 -in {in} -out {out}' \\\n"
           "    --volume-size 650M --setup setup.exe -o dist/install.exe payload/\n"
           "\n"
           "Exit status: 0 on success, 1 on failure, 2 on a bad command line.\n";
}

} // namespace mkpackage
