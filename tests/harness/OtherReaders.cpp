// SPDX-License-Identifier: Zlib
#include "harness/OtherReaders.h"

#include <fstream>
#include <map>
#include <sstream>

#include "harness/ChildProcess.h"
#include "harness/ScratchFolder.h"

namespace sfxtest {
namespace {

// One reader's view: every entry by name, in the reader's order.
struct Listing {
    std::string reader;
    // Keeps the order and any repeated name, which items cannot. Folder names end in '/'.
    std::vector<std::string> names;
    Tree items;
    // Gathers one message a line and stays empty when all went well. Compare puts it at the head
    // of its report.
    std::string failure; // what went wrong while reading
};

// A newline at the end of text adds no empty last line, and empty text gives no lines.
// ReadWithBsdtar relies on this when it looks at the last line of its output.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A trailing '/' marks a folder, whose size and CRC are set to 0 so that it equals
// TreeItem::MakeFolder. A repeated name is noted as a failure; the later entry then replaces the
// earlier in items, while names holds both.
void Add(Listing& listing, const std::string& name, uint64_t size, uint32_t crc)
{
    TreeItem item;
    bool folder = !name.empty() && name.back() == '/';
    if (folder)
        item = TreeItem::MakeFolder();
    item.size = folder ? 0 : size;
    item.crc = folder ? 0 : crc;
    listing.names.push_back(name);
    if (listing.items.count(name))
        listing.failure += "the name " + name + " twice\n";
    listing.items[name] = item;
}

// Runs one reader to its end with its output captured in the logs folder. The log files are
// removed after each run, so one folder serves all the runs in turn.
ChildResult Run(const std::vector<std::string>& argv, const ScratchFolder& logs)
{
    RunOptions options;
    options.logFolder = logs.Path();
    options.environment["LC_ALL"] = "C.UTF-8"; // bsdtar shows UTF-8 names only in a UTF-8 locale
    options.timeoutSeconds = 900; // archives of several GiB are read whole
    return RunProgram(argv, options);
}

std::string Describe(const ChildResult& result)
{
    std::ostringstream text;
    if (!result.started)
        text << "could not be started";
    else
        text << "exit code " << result.code << ", signal " << result.signal << ": " << result.err;
    return text.str();
}

// unzip -v lists length, method, size, ratio, date, time, CRC and name;
// unzip -t reads every entry and checks its CRC.
Listing ReadWithUnzip(const std::string& path, const ScratchFolder& logs)
{
    Listing listing{"unzip", {}, {}, ""};
    ChildResult list = Run({"unzip", "-v", path}, logs);
    if (!list.exited || list.code != 0)
        listing.failure += "unzip -v: " + Describe(list) + "\n";
    bool inTable = false;
    for (const std::string& line : Lines(list.out)) {
        // The table lies between two lines of dashes: the first opens it, the second ends it
        // before the line of totals.
        if (line.compare(0, 8, "--------") == 0) {
            if (inTable)
                break;
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        std::istringstream fields(line);
        std::string length, method, size, ratio, date, time, crc;
        fields >> length >> method >> size >> ratio >> date >> time >> crc;
        std::string name;
        // Takes the rest of the line, so names may hold spaces. It still begins with the two
        // spaces that follow the CRC: "  a b.txt" becomes "a b.txt" by the substr below. A line
        // with too few fields leaves name empty and is reported.
        std::getline(fields, name);
        if (name.size() < 2 || !fields.eof()) {
            listing.failure += "unzip -v: unreadable line: " + line + "\n";
            continue;
        }
        Add(listing, name.substr(2), std::stoull(length), uint32_t(std::stoul(crc, nullptr, 16)));
    }
    // Run even when the listing failed, so that one report holds both results.
    ChildResult test = Run({"unzip", "-tqq", path}, logs);
    if (!test.exited || test.code != 0)
        listing.failure += "unzip -t: " + Describe(test) + test.out + "\n";
    return listing;
}

// The CRC-32 of each part of stdin whose size the file argv[1] lists, one
// per line; "short" where stdin ends within a part; then "rest N", the
// bytes after the last part.
const char kPartsScript[] =
    "import sys, zlib\n"
    "data = sys.stdin.buffer\n"
    "for line in open(sys.argv[1]):\n"
    "    crc, left = 0, int(line)\n"
    "    while left > 0:\n"
    "        chunk = data.read(min(left, 1 << 20))\n"
    "        if not chunk:\n"
    "            break\n"
    "        crc = zlib.crc32(chunk, crc)\n"
    "        left -= len(chunk)\n"
    "    print('short' if left else '%08x' % crc)\n"
    "    if left:\n"
    "        break\n"
    "rest = 0\n"
    "while True:\n"
    "    chunk = data.read(1 << 20)\n"
    "    if not chunk:\n"
    "        break\n"
    "    rest += len(chunk)\n"
    "print('rest', rest)\n";

// bsdtar -tvf lists mode, links, owner, group, size, date and name; the
// data of every entry from bsdtar -xOf, in that order, must have the
// sizes and CRCs that the list says (taken from the pipe a part at a
// time: the data may be larger than memory).
Listing ReadWithBsdtar(const std::string& path, const ScratchFolder& logs)
{
    // Works in three passes: the long list gives sizes and kinds, the plain list confirms the
    // names, and the extracted data gives the CRCs, which the lists do not show.
    Listing listing{"bsdtar", {}, {}, ""};
    ChildResult list = Run({"bsdtar", "-tvf", path}, logs);
    if (!list.exited || list.code != 0)
        listing.failure += "bsdtar -tv: " + Describe(list) + "\n";
    std::vector<uint64_t> sizes;
    for (const std::string& line : Lines(list.out)) {
        std::istringstream fields(line);
        std::string mode, links, owner, group, size, month, day, yearOrTime;
        fields >> mode >> links >> owner >> group >> size >> month >> day >> yearOrTime;
        std::string name;
        // The name follows a single space here, which is cut off below.
        std::getline(fields, name);
        if (name.size() < 2) {
            listing.failure += "bsdtar -tv: unreadable line: " + line + "\n";
            continue;
        }
        name = name.substr(1);
        // Add knows a folder by its slash alone, so one is added where the mode says folder and
        // the name lacks it.
        if (mode[0] == 'd' && (name.empty() || name.back() != '/'))
            name += '/';
        // Grows in step with listing.names, one element for each line accepted, so that sizes[i]
        // belongs to names[i] when the sizes file is written.
        sizes.push_back(std::stoull(size));
        // The CRC is 0 for now and is filled in from the data further down.
        Add(listing, name, sizes.back(), 0);
    }
    // The names alone, as bsdtar -t prints them for scripts.
    ChildResult names = Run({"bsdtar", "-tf", path}, logs);
    std::vector<std::string> plain = Lines(names.out);
    // Gives a folder printed as "sub" the form "sub/" that the first list has. A name that already
    // ends in '/' finds no match with a second slash and stays as it is.
    for (std::string& name : plain)
        if (listing.items.count(name + "/"))
            name += "/";
    // Compares the order as well as the names.
    if (!names.exited || names.code != 0 || plain != listing.names)
        listing.failure += "bsdtar -t and -tv disagree: " + Describe(names) + "\n";
    std::string sizesPath = logs.Path() + "/sizes";
    {
        // The inner block closes the file, which flushes it, before the script opens it.
        std::ofstream sizesFile(sizesPath);
        // Folders have no data in the stream, so they get no line. The loop that reads the results
        // skips them in the same way, which keeps lines and entries together.
        for (size_t i = 0; i < listing.names.size(); ++i)
            if (listing.items[listing.names[i]].kind != TreeItem::Folder)
                sizesFile << sizes[i] << "\n";
    }
    // The path, the script and the sizes file go in as $1, $2 and $3 (the second "bash" is $0), so
    // nothing in them is parsed by the shell. Without pipefail the exit code would be that of
    // python3 alone and a failing bsdtar would go unseen.
    ChildResult data = Run({"bash", "-c", "set -o pipefail; bsdtar -xOf \"$1\" | python3 -c \"$2\" \"$3\"", "bash",
                            path, kPartsScript, sizesPath},
                           logs);
    if (!data.exited || data.code != 0)
        listing.failure += "bsdtar -xO: " + Describe(data) + "\n";
    std::vector<std::string> parts = Lines(data.out);
    // Index into the script's lines, moved on for files only. For a folder and two files the
    // output is two CRC lines and "rest 0": the folder is passed over, and the files take parts[0]
    // and parts[1].
    size_t part = 0;
    for (size_t i = 0; i < listing.names.size(); ++i) {
        TreeItem& item = listing.items[listing.names[i]];
        if (item.kind == TreeItem::Folder)
            continue;
        // The script stops at the first short part, so there are no CRCs for the entries after it;
        // they keep CRC 0.
        if (part >= parts.size() || parts[part] == "short") {
            listing.failure += "bsdtar -xO: the data ends within " + listing.names[i] + "\n";
            break;
        }
        item.crc = uint32_t(std::stoul(parts[part++], nullptr, 16));
    }
    // The last line counts the bytes left over after every listed size was read; anything but 0
    // means that the list and the data do not agree.
    if (parts.empty() || parts.back() != "rest 0")
        listing.failure += "bsdtar -xO: more data than the entries hold\n";
    return listing;
}

// zipfile's listing with each name as its stored bytes (hex), and
// testzip, which reads every entry and checks its CRC.
const char kPythonScript[] =
    "import sys, zipfile\n"
    "with zipfile.ZipFile(sys.argv[1]) as z:\n"
    "    for i in z.infolist():\n"
    "        raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
    "        print(raw.hex(), i.file_size, '%08x' % i.CRC)\n"
    "    bad = z.testzip()\n"
    "    if bad is not None:\n"
    "        print('bad', bad)\n"
    "        sys.exit(1)\n";

// The names arrive as hex, so a name with spaces or line breaks still takes one field and cannot
// upset the splitting into lines and fields.
Listing ReadWithPython(const std::string& path, const ScratchFolder& logs)
{
    Listing listing{"zipfile", {}, {}, ""};
    ChildResult result = Run({"python3", "-c", kPythonScript, path}, logs);
    if (!result.exited || result.code != 0)
        listing.failure += "zipfile: " + Describe(result) + result.out + "\n";
    for (const std::string& line : Lines(result.out)) {
        std::istringstream fields(line);
        std::string hex, size, crc;
        fields >> hex >> size >> crc;
        // The "bad" line is no entry, and its fault is already in failure through the script's
        // exit code 1.
        if (hex == "bad" || crc.empty())
            continue;
        std::string name;
        // Two digits make one byte: "612e" gives 0x61 and 0x2e, the name "a.".
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            name += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        Add(listing, name, std::stoull(size), uint32_t(std::stoul(crc, nullptr, 16)));
    }
    return listing;
}

// Returns one line for each problem, or an empty string. The first loop finds extra and differing
// entries, the second those that the reader did not list.
std::string Compare(const Listing& listing, const ZipContents& expected)
{
    std::string problems = listing.failure;
    for (const auto& item : listing.items) {
        // expected names folders without the slash, so "sub/" is looked up as "sub".
        auto wanted = expected.find(item.second.kind == TreeItem::Folder ? item.first.substr(0, item.first.size() - 1)
                                                                          : item.first);
        if (wanted == expected.end())
            problems += "extra entry " + item.first + "\n";
        else if (wanted->second != item.second)
            problems += item.first + ": " + item.second.Describe() + " where " + wanted->second.Describe() +
                        " was expected\n";
    }
    // A folder that is expected but not listed is no problem, since an archive need not hold
    // entries for its folders.
    for (const auto& item : expected)
        if (item.second.kind != TreeItem::Folder && !listing.items.count(item.first))
            problems += "no entry " + item.first + "\n";
    return problems;
}

} // namespace

// Builds what the readers should find from the entries themselves. Folder keys lose their slash,
// as Compare expects; of two entries with the same name the later one counts.
ZipContents ContentsOf(const std::vector<pack::ZipEntry>& entries)
{
    ZipContents contents;
    for (const pack::ZipEntry& entry : entries) {
        if (!entry.name.empty() && entry.name.back() == '/')
            contents[entry.name.substr(0, entry.name.size() - 1)] = TreeItem::MakeFolder();
        else
            contents[entry.name] = TreeItem::MakeFile(entry.data);
    }
    return contents;
}

// Returns an empty string when all the readers agree with expected and with each other. A reader
// that cannot be started counts as a problem, not as a reason to skip it.
std::string CheckWithOtherReaders(const std::string& path, const ZipContents& expected)
{
    ScratchFolder logs;
    std::string problems;
    // Each reader runs to its end before the next starts, and all of them run even when an earlier
    // one found problems.
    std::vector<Listing> listings{ReadWithUnzip(path, logs), ReadWithBsdtar(path, logs), ReadWithPython(path, logs)};
    for (const Listing& listing : listings) {
        std::string found = Compare(listing, expected);
        if (!found.empty())
            problems += listing.reader + " read " + path + " otherwise:\n" + found;
        // Compares names in archive order, which Compare cannot see because its items are sorted
        // by name.
        if (listing.names != listings.front().names)
            problems += listing.reader + " lists the entries otherwise than " + listings.front().reader + "\n";
    }
    return problems;
}

} // namespace sfxtest
