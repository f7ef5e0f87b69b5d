#include "Options.h"

#include <cctype>
#include <limits>
#include <vector>

namespace mkpackage {
namespace {

bool ParseUnsigned(const std::string& text, uint64_t limit, uint64_t& value)
{
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        unsigned digit = unsigned(c - '0');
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
    if (!ParseUnsigned(digits, std::numeric_limits<uint64_t>::max() / unit, value) || value == 0)
        throw UsageError("invalid volume size '" + text + "': give a number of bytes, optionally with K, M or G");
    return value * unit;
}

int64_t ParseEpoch(const std::string& text, const std::string& what)
{
    uint64_t value;
    if (!ParseUnsigned(text, uint64_t(std::numeric_limits<int64_t>::max()), value))
        throw UsageError("invalid " + what + " '" + text + "': give seconds since 1970-01-01 00:00 UTC");
    return int64_t(value);
}

Options ParseOptions(int argc, char** argv, const char* sourceDateEpoch)
{
    Options options;
    bool verify = false;
    bool packOption = false;
    std::vector<std::string> operands;
    bool optionsEnded = false;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value and -oOUT are the same as the value given apart.
        std::string name = arg;
        std::optional<std::string> attached;
        if (arg.compare(0, 2, "--") == 0) {
            size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                attached = arg.substr(equals + 1);
            }
        } else if (arg.size() > 2) {
            name = arg.substr(0, 2);
            attached = arg.substr(2);
        }
        auto value = [&]() -> std::string {
            if (attached)
                return *attached;
            if (i + 1 >= argc)
                throw UsageError("option " + name + " needs a value");
            return argv[++i];
        };
        auto flag = [&]() {
            if (attached)
                throw UsageError("option " + name + " takes no value");
        };

        if (name == "--help" || name == "-h") {
            flag();
            options.mode = Mode::Help;
            return options;
        }
        if (name == "--version") {
            flag();
            options.mode = Mode::Version;
            return options;
        }
        if (name == "--verify") {
            flag();
            verify = true;
        } else if (name == "--list") {
            flag();
            options.list = true;
        } else if (name == "--quiet" || name == "-q") {
            flag();
            options.quiet = true;
        } else if (name == "-o" || name == "--output") {
            options.output = value();
            packOption = true;
            if (options.output.empty())
                throw UsageError("the output name is empty");
        } else if (name == "--stub") {
            options.stub = value();
            packOption = true;
        } else if (name == "--setup") {
            options.setupName = value();
            packOption = true;
        } else if (name == "--prefix") {
            options.volumePrefix = value();
            packOption = true;
        } else if (name == "--volume-size") {
            options.volumeSize = ParseSize(value());
            packOption = true;
        } else if (name == "--level") {
            std::string text = value();
            if (text.size() != 1 || text[0] < '0' || text[0] > '9')
                throw UsageError("invalid compression level '" + text + "': give 0 (store) to 9 (smallest)");
            options.level = text[0] - '0';
            packOption = true;
        } else if (name == "--mtime") {
            options.mtime = ParseEpoch(value(), "--mtime");
            packOption = true;
        } else {
            throw UsageError("unknown option " + name);
        }
    }

    if (verify) {
        options.mode = Mode::Verify;
        if (packOption)
            throw UsageError("--verify takes only --list, --quiet and the package");
        if (operands.size() != 1)
            throw UsageError(operands.empty() ? "--verify needs the package to check" : "--verify checks one package");
        options.output = operands[0];
        return options;
    }
    if (options.list)
        throw UsageError("--list goes with --verify");
    if (options.output.empty())
        throw UsageError("no output named: give -o OUT");
    if (operands.size() != 1)
        throw UsageError(operands.empty() ? "no source named: give a folder or a ZIP file"
                                          : "more than one source given: pack one folder or ZIP file");
    options.source = operands[0];
    for (char c : options.volumePrefix) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::string("/\\:<>\"|?*").find(c) != std::string::npos)
            throw UsageError("invalid volume prefix '" + options.volumePrefix +
                             "': it becomes part of a file name extension");
    }
    if (!options.mtime && sourceDateEpoch && *sourceDateEpoch)
        options.mtime = ParseEpoch(sourceDateEpoch, "SOURCE_DATE_EPOCH");
    return options;
}

std::string UsageText()
{
    return "Usage: mkpackage [OPTIONS] -o OUT SOURCE\n"
           "       mkpackage --verify [--list] OUT\n"
           "\n"
           "Makes a self-extracting setup package: a copy of the stub with the ZIP\n"
           "archive of SOURCE (a folder, or an existing ZIP file used as it is)\n"
           "appended. With a volume size, the archive continues in volumes named\n"
           "like OUT with the extension z01, z02, ... (the prefix, then the number).\n"
           "\n"
           "Options:\n"
           "  --stub STUB         the stub to copy (default: sfxstub beside mkpackage);\n"
           "                      for a Windows package give sfxstub.exe\n"
           "  --setup NAME        the program the stub starts after extraction: an\n"
           "                      entry whose path ends with NAME at a folder boundary,\n"
           "                      case ignored (default: none, extraction only)\n"
           "  --prefix P          continuation volume extensions P01, P02, ... (default z)\n"
           "  --volume-size SIZE  bound every volume, the first included, to SIZE bytes;\n"
           "                      K, M and G multiply by 1024, 1024^2, 1024^3 (1440K, 650M)\n"
           "  --level N           deflate level 0 (store) to 9 (default 6); entries that\n"
           "                      deflate does not shrink are stored\n"
           "  --mtime EPOCH       entry time in seconds since 1970 (default: the\n"
           "                      SOURCE_DATE_EPOCH variable, else 2020-01-01 00:00)\n"
           "  -q, --quiet         no progress, no summary\n"
           "  -o OUT              the first volume to write\n"
           "  --verify            check the package OUT as the stub reads it, test\n"
           "                      every entry's CRC\n"
           "  --list              with --verify: list the entries (name, size)\n"
           "  -h, --help          show this text\n"
           "  --version           show the version\n"
           "\n"
           "Exit status: 0 on success, 1 on failure, 2 on a bad command line.\n";
}

} // namespace mkpackage
