// SPDX-License-Identifier: Zlib
#include "harness/SetupReport.h"

#include <sstream>

#include "harness/TestFiles.h"

namespace sfxtest {

// Turns the line-based report of the setup program into a structure that tests can compare with an
// expected tree. ReadSetupReport loads the text and hands it to ParseSetupReport, which takes each
// line as a key, a space and a value; AsTree then merges the two separate collections of files and
// folders.
Tree SetupReport::AsTree() const
{
    Tree tree = files;
    for (const std::string& dir : dirs)
        tree[dir] = TreeItem::MakeFolder();
    return tree;
}

SetupReport ParseSetupReport(const std::string& text)
{
    SetupReport report;
    report.exists = true;
    report.text = text;
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
        // A report written in Windows text mode ends its lines in CR LF, and getline removes only
        // the LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        last = line;
        size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "setup") {
            ++report.runs;
            report.program = value;
            report.files.clear();
            report.dirs.clear();
            report.args.clear();
        } else if (key == "cwd") {
            report.cwd = value;
        } else if (key == "argc") {
            report.argc = std::stoi(value);
        } else if (key == "arg") {
            report.args.push_back(value);
        } else if (key == "dir") {
            report.dirs.insert(value);
        } else if (key == "file") {
            // "file <name> <size> <crc>": the name may hold spaces.
            size_t crcStart = value.rfind(' ');
            // Searching from the right keeps spaces in the name: in "my file.txt 12 0a1b2c3d" the
            // spaces found are at 14 and 11, giving size 12 and the name's 11 characters.
            size_t sizeStart = value.rfind(' ', crcStart - 1);
            TreeItem file;
            file.size = std::stoull(value.substr(sizeStart + 1, crcStart - sizeStart - 1));
            file.crc = uint32_t(std::stoul(value.substr(crcStart + 1), nullptr, 16));
            report.files[value.substr(0, sizeStart)] = file;
        }
    }
    // A final newline adds no empty line to getline's results, so "end" still counts as last.
    report.complete = last == "end";
    return report;
}

SetupReport ReadSetupReport(const std::string& path)
{
    if (!PathExists(path))
        return SetupReport();
    return ParseSetupReport(ReadFile(path));
}

} // namespace sfxtest
