// The platform calls as the stub uses them, each held to what the stub
// relies on. The same file runs natively against our POSIX layer and under
// Wine against the system's own calls, so that it decides whether the
// layer behaves as Windows does.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

using namespace sfxtest;

namespace {

const std::string kSep(1, PATH_SEPARATOR);

std::string ModulePath()
{
    char buffer[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string();
}

std::string ChildProgram()
{
    std::string self = ModulePath();
    std::string folder = self.substr(0, self.rfind(PATH_SEPARATOR) + 1);
#ifdef _WIN32
    return folder + "ContractChild.exe";
#else
    return folder + "ContractChild";
#endif
}

void SetVariable(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

TEST(PlatformContract, ModuleFileNameIsTheRunningProgram)
{
    std::string self = ModulePath();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(IsFile(self)) << self;
    EXPECT_NE(self.find(PATH_SEPARATOR), std::string::npos) << "a full path";
    // Cut short: the result is the buffer's size, which the stub tests for.
    // Whether the cut text is terminated differs (Wine, like Windows XP,
    // leaves it unterminated), and the stub reads no such text.
    char small[8];
    memset(small, 'x', sizeof(small));
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof(small)), DWORD(sizeof(small)));
}

TEST(PlatformContract, TempPathEndsWithASeparatorOrTellsTheSizeNeeded)
{
    char buffer[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, buffer);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, DWORD(MAX_PATH));
    EXPECT_EQ(strlen(buffer), size_t(length));
    EXPECT_EQ(buffer[length - 1], PATH_SEPARATOR);
    EXPECT_TRUE(IsDirectory(buffer)) << buffer;
    char tiny[2] = {'k', 0};
    EXPECT_EQ(GetTempPathA(sizeof(tiny), tiny), length + 1) << "the size needed, terminator included";
}

TEST(PlatformContract, FileAttributesTellFoldersFromFiles)
{
    ScratchFolder scratch;
    WriteFile(scratch / "file.txt", "x");
    DWORD folder = GetFileAttributesA(scratch.Path().c_str());
    DWORD file = GetFileAttributesA((scratch / "file.txt").c_str());
    ASSERT_NE(folder, INVALID_FILE_ATTRIBUTES);
    ASSERT_NE(file, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(folder & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(file & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA((scratch / "missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((scratch / "missing/deeper").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(""), INVALID_FILE_ATTRIBUTES);
}

TEST(PlatformContract, TextCallsCountAndAppend)
{
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA(""), 0);
    EXPECT_EQ(lstrlenA("a\xC3\xA9"), 3) << "bytes, not characters";
    char buffer[16] = "ab";
    EXPECT_EQ(lstrcatA(buffer, "cd"), buffer);
    EXPECT_STREQ(buffer, "abcd");

    EXPECT_EQ(_strcmpi("Setup.EXE", "setup.exe"), 0);
    EXPECT_LT(_strcmpi("a", "B"), 0);
    EXPECT_GT(_strcmpi("b", "A"), 0);
    EXPECT_LT(_strcmpi("ab", "abc"), 0);
    // Only ASCII letters fold: other bytes compare as they are.
    EXPECT_NE(_strcmpi("\xC3\xA9", "\xC3\x89"), 0);
}

TEST(PlatformContract, CurrentDirectoryChangesAndComesBack)
{
    ScratchFolder scratch;
    char saved[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(MAX_PATH, saved);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, DWORD(MAX_PATH));
    EXPECT_EQ(strlen(saved), size_t(length));

    ASSERT_TRUE(SetCurrentDirectoryA(scratch.Path().c_str()));
    char now[MAX_PATH];
    DWORD nowLength = GetCurrentDirectoryA(MAX_PATH, now);
    EXPECT_EQ(std::string(now, nowLength), scratch.Path());
    // A buffer too small: no length the stub could take for a saved path.
    char small[4];
    DWORD smallLength = GetCurrentDirectoryA(sizeof(small), small);
    EXPECT_TRUE(smallLength == 0 || smallLength >= sizeof(small)) << smallLength;

    EXPECT_FALSE(SetCurrentDirectoryA((scratch / "missing").c_str()));
    EXPECT_TRUE(SetCurrentDirectoryA(saved));
    GetCurrentDirectoryA(MAX_PATH, now);
    EXPECT_STREQ(now, saved);
}

TEST(PlatformContract, DeleteFileTakesFilesAndNothingElse)
{
    ScratchFolder scratch;
    WriteFile(scratch / "file.txt", "x");
    scratch.Make("folder");
    EXPECT_TRUE(DeleteFileA((scratch / "file.txt").c_str()));
    EXPECT_FALSE(PathExists(scratch / "file.txt"));
    EXPECT_FALSE(DeleteFileA((scratch / "file.txt").c_str()));
    EXPECT_FALSE(DeleteFileA((scratch / "folder").c_str()));
    EXPECT_TRUE(IsDirectory(scratch / "folder"));
}

TEST(PlatformContract, RemoveDirectoryTakesEmptyFoldersOnly)
{
    ScratchFolder scratch;
    scratch.Make("empty");
    scratch.Make("full");
    WriteFile(scratch / "full/file.txt", "x");
    EXPECT_TRUE(RemoveDirectoryA((scratch / "empty").c_str()));
    EXPECT_FALSE(PathExists(scratch / "empty"));
    EXPECT_FALSE(RemoveDirectoryA((scratch / "full").c_str()));
    EXPECT_TRUE(IsFile(scratch / "full/file.txt"));
    EXPECT_FALSE(RemoveDirectoryA((scratch / "missing").c_str()));
    EXPECT_FALSE(RemoveDirectoryA((scratch / "full/file.txt").c_str()));
}

TEST(PlatformContract, MakeDirectoryMakesNewFoldersOnly)
{
    ScratchFolder scratch;
    EXPECT_EQ(_mkdir((scratch / "new").c_str()), 0);
    EXPECT_TRUE(IsDirectory(scratch / "new"));
    EXPECT_EQ(_mkdir((scratch / "new").c_str()), -1);
    EXPECT_EQ(_mkdir((scratch / "missing/new").c_str()), -1);
    EXPECT_EQ(MakePrivateDirectory((scratch / "private").c_str()), 0);
    EXPECT_TRUE(IsDirectory(scratch / "private"));
    EXPECT_EQ(MakePrivateDirectory((scratch / "private").c_str()), -1);
    WriteFile(scratch / "file", "x");
    EXPECT_EQ(MakePrivateDirectory((scratch / "file").c_str()), -1);
}

TEST(PlatformContract, NameExistsForAnythingOfThatName)
{
    ScratchFolder scratch;
    WriteFile(scratch / "file", "x");
    scratch.Make("folder");
    EXPECT_TRUE(NameExists((scratch / "file").c_str()));
    EXPECT_TRUE(NameExists((scratch / "folder").c_str()));
    EXPECT_FALSE(NameExists((scratch / "missing").c_str()));
#ifndef _WIN32
    ASSERT_EQ(symlink((scratch / "nowhere").c_str(), (scratch / "dangling").c_str()), 0);
    EXPECT_TRUE(NameExists((scratch / "dangling").c_str())) << "a link is not followed";
#endif
}

TEST(PlatformContract, TheProcessIdIsOurOwn)
{
#ifdef _WIN32
    EXPECT_EQ(GetCurrentProcessId(), DWORD(_getpid()));
#else
    EXPECT_EQ(GetCurrentProcessId(), DWORD(getpid()));
#endif
}

// The stub's launch: the program by its full path, the command line its
// quoted path alone, the current directory the caller's (which the stub
// has set to the program's folder), the environment inherited; the wait
// lasts until the program has ended.
TEST(PlatformContract, ProcessStartsInTheCurrentDirectoryAndIsWaitedFor)
{
    ScratchFolder scratch;
    std::string program = ChildProgram();
    ASSERT_TRUE(IsFile(program)) << program;
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.Path().c_str()));

    SetVariable("CONTRACT_CHILD_SLEEP", "1");
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    memset(&process, 0, sizeof(process));
    std::string commandLine = "\"" + program + "\"";
    auto start = std::chrono::steady_clock::now();
    BOOL created = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &process);
    SetCurrentDirectoryA(saved);
    SetVariable("CONTRACT_CHILD_SLEEP", nullptr);
    ASSERT_TRUE(created);
    EXPECT_NE(process.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, INFINITE), 0u); // WAIT_OBJECT_0
    auto waited = std::chrono::steady_clock::now() - start;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    EXPECT_GE(waited, std::chrono::milliseconds(900)) << "the wait ended before the program did";
    std::string report = ReadFile(scratch / "child-ran.txt");
    EXPECT_EQ(report, scratch.Path() + "\n1\n") << "its current directory, and no argument";
}

TEST(PlatformContract, WhatIsNoProgramDoesNotStart)
{
    ScratchFolder scratch;
    WriteFile(scratch / "text.exe", "not a program\n", 0755);
    scratch.Make("folder.exe");
    for (const std::string& path : {scratch / "missing.exe", scratch / "text.exe", scratch / "folder.exe"}) {
        SCOPED_TRACE(path);
        STARTUPINFOA startup;
        memset(&startup, 0, sizeof(startup));
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process;
        memset(&process, 0, sizeof(process));
        std::string commandLine = "\"" + path + "\"";
        EXPECT_FALSE(CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                    &startup, &process));
    }
}

#ifndef _WIN32
// The POSIX form of the error box: one line on stderr per message, the
// text byte for byte, with no empty line after a text that ends its own.
TEST(PlatformContract, MessageBoxWritesOneLinePerMessageOnStderr)
{
    ScratchFolder scratch;
    const std::string path = scratch / "stderr.txt";
    fflush(stderr);
    int saved = dup(2);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    close(file);
    EXPECT_EQ(MessageBoxA(nullptr, "Can not get file name.\n", "Error", MB_OK | MB_ICONERROR), 1);
    EXPECT_EQ(MessageBoxA(nullptr, "Archive is bad or corrupted.\nCan not get file info.", "Error", MB_OK), 1);
    EXPECT_EQ(MessageBoxA(nullptr, "100% %s", "Error", MB_OK), 1);
    EXPECT_EQ(MessageBoxA(nullptr, "", "Error", MB_OK), 1);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(ReadFile(path), "Error: Can not get file name.\n"
                              "Error: Archive is bad or corrupted.\nCan not get file info.\n"
                              "Error: 100% %s\n"
                              "Error: \n");
}
#endif

} // namespace
