// SPDX-License-Identifier: Zlib
// The entry names that extraction must refuse, and ordinary names that it
// must take, shared by the name rule's own test and the extraction tests.
#pragma once

#include <string>
#include <vector>

namespace extract_test {

struct RefusedName {
    std::string stored; // the name byte for byte as the archive holds it
    const char* why;
};

inline const std::vector<RefusedName>& RefusedNames()
{
    static const std::vector<RefusedName> names = {
        {"", "empty"},
        {"/abs", "absolute"},
        {"\\abs", "absolute, backslash"},
        {"/", "the root"},
        {"C:x", "drive relative"},
        {"c:\\x", "drive absolute"},
        {"a:b", "stream"},
        {"dir/a:b", "stream in a folder"},
        {"..", "parent"},
        {"../x", "parent first"},
        {"../", "parent folder entry"},
        {"a/../../x", "parent inside"},
        {"a\\..\\x", "parent between backslashes"},
        {"a/..", "parent last"},
        {"a/.", "dot component last"},
        {"./../x", "parent behind a dot component"},
        {"CON", "device"},
        {"con.txt", "device with extension"},
        {"Lpt1.log", "printer port, mixed case"},
        {"COM9", "last serial port"},
        {"CONIN$", "console input"},
        {"conout$.x", "console output with extension"},
        {"aux.tar.gz", "device with two extensions"},
        {"PRN", "printer"},
        {"dir/nul", "device in a folder"},
        {"con/x", "device as a folder"},
        {"nul .txt", "device with spaces before the extension"},
        {"a<b", "less than"},
        {"a>b", "greater than"},
        {"a\"b", "quote"},
        {"a|b", "bar"},
        {"a?b", "question mark"},
        {"a*b", "star"},
        {"a\x01" "b", "control character"},
        {"a\tb", "tab"},
        {"dir\x1f/x", "control character in a folder"},
        {"a.", "trailing dot"},
        {"a ", "trailing space"},
        {"dir./x", "folder with a trailing dot"},
        {"dir /x", "folder with a trailing space"},
        {"a/b./", "folder entry with a trailing dot"},
        {"...", "dots only"},
        {std::string("setup.exe\0.txt", 14), "zero byte inside"},
    };
    return names;
}

// Names that must be written as they are (with the target's separator).
inline const std::vector<std::string>& AcceptedNames()
{
    static const std::vector<std::string> names = {
        ".profile",
        ".config/app.ini",
        "a//b",
        "name with spaces.txt",
        "folder with space/inner file.txt",
        "..a",
        "a..b",
        "CONSOLE.txt",
        "COM10",
        "LPT",
        "nul_file",
        "xcon",
        "\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt",
        "back\\slash.txt",
        "$dollar & 'quote' (1) [2] {3} #4 %5 +6 =7 ~8 ,9 ;10 @11 !12",
    };
    return names;
}

} // namespace extract_test
