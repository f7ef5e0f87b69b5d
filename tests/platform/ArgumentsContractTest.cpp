// SPDX-License-Identifier: Zlib
// The stub's own arguments and their way to a setup program: the split a
// Windows C runtime makes, the quoting for a batch file, what a child is
// given, natively and under Wine, and (Windows) what the real command
// interpreter hands a batch file.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "platform/CommandLine.h"
#include "platform/FileSystem.h"
#include "platform/ModuleImage.h"
#include "platform/Platform.h"
#include "platform/Process.h"

using namespace sfxtest;

namespace {

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> arguments;
    std::vector<char> argument(text.size() + 1);
    for (const char* rest = text.c_str(); (rest = SplitArgument(rest, argument.data())) != nullptr;)
        arguments.push_back(argument.data());
    return arguments;
}

std::string Quote(const std::string& argument)
{
    size_t length = QuoteBatchArgument(argument.c_str(), nullptr);
    if (length == BATCH_ARGUMENT_REFUSED)
        return "(refused)";
    std::string quoted(length, '?');
    EXPECT_EQ(QuoteBatchArgument(argument.c_str(), &quoted[0]), length) << "measured and written alike";
    return quoted;
}

std::string ArgumentsChild()
{
    char buffer[PATH_BUFFER_SIZE];
    std::string self = GetModuleImagePath(buffer, sizeof(buffer)) ? buffer : "";
    std::string folder = self.substr(0, self.rfind(PATH_SEPARATOR) + 1);
    return folder + (PATH_SEPARATOR == '\\' ? "ArgumentsChild.exe" : "ArgumentsChild");
}

// The report lines of one kind ("own", "split", "argv").
std::vector<std::string> Reported(const std::string& report, const std::string& kind)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < report.size()) {
        size_t end = report.find('\n', at);
        std::string line = report.substr(at, end - at);
        if (line.compare(0, kind.size() + 1, kind + " ") == 0)
            lines.push_back(line.substr(kind.size() + 1));
        at = end == std::string::npos ? report.size() : end + 1;
    }
    return lines;
}

TEST(ArgumentsContract, SplitIsTheCRuntimes)
{
    const struct {
        const char* text;
        std::vector<std::string> arguments;
    } kCases[] = {
        {"/S \"a b\" c\\\"d \"\"", {"/S", "a b", "c\"d", ""}},
        {"  lead\ttab  trail  ", {"lead", "tab", "trail"}},
        {"a\\\\b \\", {"a\\\\b", "\\"}},      // backslashes before no quote stay
        {"a\\\\\"b c\"", {"a\\b c"}},         // 2n and a quote: n, and the quote opens
        {"a\\\\\\\"b", {"a\\\"b"}},           // 2n+1: n and a literal quote
        {"\"a\"\"b\" \"a\"\"\"", {"a\"b", "a\""}}, // two quotes inside quotes are one
        {"x\"\"y \"open to the end", {"xy", "open to the end"}},
        {"\"\" \"", {"", ""}},
        {"caf\xC3\xA9 \xE3\x83\x87", {"caf\xC3\xA9", "\xE3\x83\x87"}},
        {"", {}},
        {" \t ", {}},
    };
    for (const auto& one : kCases)
        EXPECT_EQ(Split(one.text), one.arguments) << one.text;
}

TEST(ArgumentsContract, BatchQuotingKeepsTheInterpreterOut)
{
    const struct {
        const char* argument;
        const char* quoted;
    } kCases[] = {
        {"/S", "/S"},
        {"#$*+-./:?@\\_azAZ09", "#$*+-./:?@\\_azAZ09"},
        {"caf\xC3\xA9", "caf\xC3\xA9"}, // beyond ASCII: as it is
        {"a b", "\"a b\""},
        {"", "\"\""},
        {"c\"d", "\"c\"\"d\""},
        {"\"", "\"\"\"\""},
        {"a\\\"b", "\"a\\\\\"\"b\""},   // the backslash before a quote doubled
        {"a\\", "\"a\\\\\""},           // quoted for the trailing backslash, which is doubled
        {"a\\b", "a\\b"},
        {"&", "\"&\""},
        {"^", "\"^\""},
        {"|<>()!,;=`'~[]{}\t", "\"|<>()!,;=`'~[]{}\t\""},
        {"%", "\"%%cd:~,%\""},
        {"%PATH%", "\"%%cd:~,%PATH%%cd:~,%\""},
        {"\xC2\x85", "\"\xC2\x85\""},   // a C1 control
        {"a\nb", "(refused)"},
        {"a\rb", "(refused)"},
        {"\n", "(refused)"},
    };
    for (const auto& one : kCases)
        EXPECT_EQ(Quote(one.argument), one.quoted) << one.argument;

    bool refused = true;
    char* line = MakeBatchArguments("/S \"a b\" c\\\"d \"\" & % ^ \\\"", &refused);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(refused);
    EXPECT_STREQ(line, " /S \"a b\" \"c\"\"d\" \"\" \"&\" \"%%cd:~,%\" \"^\" \"\"\"\"");
    delete[] line;
    line = MakeBatchArguments("", &refused);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "");
    delete[] line;
    EXPECT_EQ(MakeBatchArguments("fine \"two\nlines\"", &refused), nullptr);
    EXPECT_TRUE(refused);
}

// What a child gets from GetOwnArguments: POSIX argv[1..] as they are;
// Windows the text after the program's name, exactly, however the name
// is written.
TEST(ArgumentsContract, OwnArgumentsAreAsGiven)
{
    ScratchFolder scratch;
    const std::string child = ArgumentsChild();
    ASSERT_TRUE(IsFile(child)) << child;
#ifdef _WIN32
    const struct {
        std::string commandLine;
        std::string text;
    } kCases[] = {
        {"\"" + child + "\" /S \"a b\" c\\\"d \"\"", "/S \"a b\" c\\\"d \"\""},
        {"ArgumentsChild.exe   x  y ", "x  y "},
        {"\"Arguments Child\"x\ty z", "y z"}, // quotes in the name only group
        {"ArgumentsChild.exe", ""},
        {"ArgumentsChild.exe caf\xC3\xA9 \xE3\x83\x87", "caf\xC3\xA9 \xE3\x83\x87"},
    };
    for (const auto& one : kCases) {
        SCOPED_TRACE(one.commandLine);
        wchar_t application[MAX_PATH];
        ASSERT_GT(MultiByteToWideChar(CP_UTF8, 0, child.c_str(), -1, application, MAX_PATH), 0);
        std::wstring line(one.commandLine.size() + 1, L'\0');
        line.resize(MultiByteToWideChar(CP_UTF8, 0, one.commandLine.c_str(), -1, &line[0], int(line.size())) - 1);
        std::wstring folder(scratch.Path().size() + 1, L'\0');
        MultiByteToWideChar(CP_UTF8, 0, scratch.Path().c_str(), -1, &folder[0], int(folder.size()));
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(application, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                   &startup, &process));
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        ASSERT_EQ(code, 0u);
        std::string report = ReadFile(scratch / "arguments.txt");
        EXPECT_EQ(Reported(report, "own"), std::vector<std::string>{one.text});
        EXPECT_EQ(Reported(report, "split"), Split(one.text));
        EXPECT_EQ(Reported(report, "argv"), Split(one.text)) << "the C runtime splits as SplitArgument does";
    }
#else
    const std::vector<std::string> kArguments = {"/S", "a b", "c\\\"d", "", "&", "%", "caf\xC3\xA9", "-"};
    std::vector<const char*> argv;
    for (const std::string& one : kArguments)
        argv.push_back(one.c_str());
    argv.push_back(nullptr);
    std::string saved = scratch.Path();
    char current[PATH_BUFFER_SIZE];
    ASSERT_TRUE(GetCurrentFolder(current, sizeof(current)));
    ASSERT_TRUE(SetCurrentFolder(scratch.Path().c_str()));
    CStartRequest request = {child.c_str(), "ArgumentsChild", nullptr, argv.data()};
    CStartedProcess process;
    StartResult started = StartProgram(request, &process);
    SetCurrentFolder(current);
    ASSERT_EQ(started, START_OK);
    EXPECT_EQ(WaitForProgram(&process).m_exitCode, 0);
    std::string report = ReadFile(scratch / "arguments.txt");
    EXPECT_EQ(Reported(report, "own"), kArguments);
    EXPECT_EQ(Reported(report, "argv"), kArguments);
#endif
}

#ifdef _WIN32
// Whether this runs under Wine, which differs from Windows where a test
// says so.
bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Runs record.bat in folder with arguments (the stub's text): it writes
// %1..%9 into args.txt, one a line (echo: nine are given, none empty),
// and passes %* on to ArgumentsChild.
StartResult RunRecorder(const ScratchFolder& folder, const std::string& arguments)
{
    if (!IsFile(folder / "record.bat")) {
        CopyFileBytes(ArgumentsChild(), folder / "ArgumentsChild.exe");
        std::string batch = "@echo off\r\n>args.txt echo %1\r\n";
        for (int i = 2; i <= 9; ++i)
            batch += ">>args.txt echo %" + std::to_string(i) + "\r\n";
        batch += "\"%~dp0ArgumentsChild.exe\" %*\r\n";
        WriteFile(folder / "record.bat", batch);
    }
    const std::string path = folder / "record.bat";
    char current[PATH_BUFFER_SIZE];
    if (!GetCurrentFolder(current, sizeof(current)) || !SetCurrentFolder(folder.Path().c_str()))
        return START_FAILED;
    CStartRequest request = {path.c_str(), "record.bat", arguments.c_str(), nullptr};
    CStartedProcess process;
    StartResult started = StartProgram(request, &process);
    SetCurrentFolder(current);
    if (started == START_OK && WaitForProgram(&process).m_exitCode != 0)
        return START_FAILED;
    return started;
}

// The real command interpreter between the stub and a batch file: each
// argument reaches %1..%9 quoted and unexpanded, and a program the batch
// file passes %* to splits out exactly what the stub was given.
TEST(ArgumentsContract, BatchFileGetsWhatWasMeant)
{
    ScratchFolder scratch;
    ASSERT_EQ(RunRecorder(scratch, "/S \"a b\" c\\\"d \"\" & ^ \\\" \"x|y\" (z) end\\"), START_OK);
    EXPECT_EQ(ReadFile(scratch / "args.txt"),
              "/S\r\n\"a b\"\r\n\"c\"\"d\"\r\n\"\"\r\n\"&\"\r\n\"^\"\r\n\"\"\"\"\r\n\"x|y\"\r\n\"(z)\"\r\n");
    std::vector<std::string> meant = {"/S", "a b", "c\"d", "", "&", "^", "\"", "x|y", "(z)", "end\\"};
    EXPECT_EQ(Reported(ReadFile(scratch / "arguments.txt"), "split"), meant);

    ASSERT_TRUE(DeletePath((scratch / "args.txt").c_str()));
    EXPECT_EQ(RunRecorder(scratch, "one \"two\nlines\""), START_BAD_ARGUMENT);
    EXPECT_FALSE(IsFile(scratch / "args.txt")) << "nothing started";
}

TEST(ArgumentsContract, BatchFileGetsPercentSignsUnexpanded)
{
    // Windows' interpreter reads %cd:~,% as an empty part of the current
    // folder's name; Wine's drops the % before it and expands the rest.
    if (UnderWine())
        GTEST_SKIP() << "Wine's command interpreter expands %cd:~,% otherwise than Windows'";
    ScratchFolder scratch;
    ASSERT_EQ(RunRecorder(scratch, "% %PATH% 100% 4 5 6 7 8 9"), START_OK);
    EXPECT_EQ(ReadFile(scratch / "args.txt"), "\"%\"\r\n\"%PATH%\"\r\n\"100%\"\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n");
    EXPECT_EQ(Reported(ReadFile(scratch / "arguments.txt"), "split"),
              (std::vector<std::string>{"%", "%PATH%", "100%", "4", "5", "6", "7", "8", "9"}));
}
#endif

} // namespace
