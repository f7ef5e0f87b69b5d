// What mkpackage refuses so that it destroys no file, makes no package
// that the stub cannot run and runs the setup program the user meant: for
// each ordinary mistake, its exit code, its message and the file system
// afterwards (what was there is as it was, nothing is left over).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FakeStub.h"
#include "PackageLayout.h"
#include "PackageWriter.h"
#include "HostFiles.h"
#include "ToolCase.h"
#include "ZipWriter.h"
#include "harness/ChildProcess.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "harness/ZipEntries.h"

namespace tooltest {

using namespace sfxtest;
namespace {

namespace fs = std::filesystem;

// One item of a tree as lstat sees it: its type, and the content of a
// file or the target of a link.
struct Item {
    unsigned type = 0;
    std::string content;
    bool operator==(const Item& other) const { return type == other.type && content == other.content; }
};

std::map<std::string, Item> Snapshot(const std::string& folder)
{
    std::map<std::string, Item> items;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat info;
        if (lstat(it->path().c_str(), &info) != 0)
            continue;
        Item item;
        item.type = info.st_mode & S_IFMT;
        if (S_ISREG(info.st_mode))
            item.content = ReadFile(it->path().string());
        else if (S_ISLNK(info.st_mode))
            item.content = fs::read_symlink(it->path()).string();
        items[fs::relative(it->path(), folder).string()] = item;
    }
    return items;
}

// The ID of a process that has ended.
pid_t EndedProcess()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status;
    waitpid(pid, &status, 0);
    return pid;
}

class SafetyTest;

// A case prepares its files in the folder of the run and returns the
// arguments; the checks after the run are the defaults below unless given.
struct SafetyCase {
    const char* label;
    std::function<std::vector<std::string>(SafetyTest& test)> prepare;
    int status;
    std::string message;   // part of stderr
    std::function<void(SafetyTest& test, const ChildResult& result)> check = nullptr;
};

class SafetyTest : public ToolCase {
public:
    void SetUp() override
    {
        ToolCase::SetUp();
        m_run = m_scratch.Make("run");
        m_stub = m_scratch.Path() + "/sfxstub";
        CopyFileBytes(StubPath(), m_stub);
        chmod(m_stub.c_str(), 0755);
        m_windowsStub = m_scratch.Path() + "/sfxstub.exe";
        WriteFile(m_windowsStub, FakeStub(2000, true), 0755);
        m_smallStub = m_scratch.Path() + "/small-stub";
        WriteFile(m_smallStub, FakeStub(2000), 0755);
        m_payload = m_run + "/payload";
        WriteFile(m_payload + "/setup", "#!/bin/sh\n", 0755);
        WriteFile(m_payload + "/docs/readme.txt", "read me\n");
    }

    std::string Zip(const std::string& name, const std::vector<pack::ZipEntry>& entries)
    {
        std::string path = m_run + "/" + name;
        WriteFile(path, pack::BuildZip(entries));
        return path;
    }

    // A package put together without mkpackage, for --verify.
    std::string Package(const std::string& stubBytes, const std::string& setupName, const std::string& archive)
    {
        std::string path = m_run + "/package.bin";
        WriteFile(path, stubBytes + pack::BuildTail(setupName, "z", uint32_t(archive.size()), archive), 0755);
        return path;
    }

    std::string m_run, m_stub, m_windowsStub, m_smallStub, m_payload;
    std::string m_dead; // the ID of a process that has ended
};

void ExpectFileType(const std::string& path, unsigned type)
{
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & S_IFMT, type) << path;
}

std::vector<SafetyCase> Cases()
{
    static const std::string kUsersFile = "the user's own program\n";
    return {
        {"output is a FIFO",
         [](SafetyTest& t) {
             EXPECT_EQ(mkfifo((t.m_run + "/fifo").c_str(), 0600), 0);
             return std::vector<std::string>{"-o", t.m_run + "/fifo", t.m_payload};
         },
         1, "fifo: is a named pipe; a package replaces only a regular file",
         [](SafetyTest& t, const ChildResult&) { ExpectFileType(t.m_run + "/fifo", S_IFIFO); }},
        {"output is a device",
         [](SafetyTest& t) { return std::vector<std::string>{"-o", "/dev/null", t.m_payload}; }, 1,
         "/dev/null: is a device; a package replaces only a regular file",
         [](SafetyTest&, const ChildResult&) { ExpectFileType("/dev/null", S_IFCHR); }},
        {"output is a link to a FIFO",
         [](SafetyTest& t) {
             EXPECT_EQ(mkfifo((t.m_run + "/fifo").c_str(), 0600), 0);
             EXPECT_EQ(symlink("fifo", (t.m_run + "/link").c_str()), 0);
             return std::vector<std::string>{"-o", t.m_run + "/link", t.m_payload};
         },
         1, "link: is a symbolic link to a named pipe"},
        {"a volume is a FIFO",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/big.bin", NoiseBytes(300000, 1));
             EXPECT_EQ(mkfifo((t.m_run + "/package.z01").c_str(), 0600), 0);
             return std::vector<std::string>{"--stub", t.m_smallStub, "--volume-size", "100K", "-o", t.m_run + "/package.bin", t.m_payload};
         },
         1, "package.z01: is a named pipe"},
        {"output inside the input folder over the user's file",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/setup.exe", kUsersFile, 0755);
             return std::vector<std::string>{"--stub", t.m_windowsStub, "--setup", "setup.exe", "-o",
                                             t.m_payload + "/setup.exe", t.m_payload};
         },
         1, "payload/setup.exe: lies inside the folder being packed"},
        {"new output inside the input folder",
         [](SafetyTest& t) {
             return std::vector<std::string>{"-o", t.m_payload + "/docs/../package.bin", t.m_payload};
         },
         1, "package.bin: lies inside the folder being packed"},
        {"output is a hard link to an input file",
         [](SafetyTest& t) {
             EXPECT_EQ(link((t.m_payload + "/docs/readme.txt").c_str(), (t.m_run + "/package.bin").c_str()), 0);
             return std::vector<std::string>{"-o", t.m_run + "/package.bin", t.m_payload};
         },
         1, "package.bin: the package would replace its own input"},
        {"output is the stub",
         [](SafetyTest& t) {
             CopyFileBytes(t.m_stub, t.m_run + "/stub");
             return std::vector<std::string>{"--stub", t.m_run + "/stub", "-o", t.m_run + "/stub", t.m_payload};
         },
         1, "stub: the package would replace its own input"},
        {"65535 files",
         [](SafetyTest& t) {
             std::string many = t.m_run + "/many";
             for (int folder = 0; folder < 64; ++folder) {
                 std::string sub = many + "/" + std::to_string(folder);
                 fs::create_directories(sub);
                 for (int file = 0; file < 1024 && folder * 1024 + file < 65535; ++file)
                     WriteFile(sub + "/" + std::to_string(file), "");
             }
             return std::vector<std::string>{"-o", t.m_run + "/package.bin", many};
         },
         1, "many: holds 65535 files and empty folders; a package holds at most 65534"},
        {"setup program below one of the same name",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/setup.sh", "top\n", 0755);
             WriteFile(t.m_payload + "/3rdparty/vcredist/setup.sh", "below\n", 0755);
             return std::vector<std::string>{"-q", "--setup", "/setup.sh", "-o", t.m_run + "/package.bin",
                                             t.m_payload};
         },
         0, "mkpackage: note: 1 other entry ends with 'setup.sh'; the stub starts 'setup.sh'\n",
         [](SafetyTest& t, const ChildResult& result) {
             EXPECT_EQ(result.out, "");
             EXPECT_EQ(ReadPackage(t.m_run + "/package.bin").setupName, "setup.sh");
             ChildResult verified = t.Tool({"--verify", t.m_run + "/package.bin"});
             EXPECT_EQ(verified.code, 0) << verified.err;
             EXPECT_NE(verified.out.find("setup program 'setup.sh'"), std::string::npos) << verified.out;
         }},
        {"setup program as ./path",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/bin/setup", "top\n", 0755);
             return std::vector<std::string>{"--setup", "./bin/setup", "-o", t.m_run + "/package.bin",
                                             t.m_payload};
         },
         0, "",
         [](SafetyTest& t, const ChildResult& result) {
             EXPECT_EQ(result.err, "");
             EXPECT_NE(result.out.find("setup program 'bin/setup'"), std::string::npos) << result.out;
             EXPECT_EQ(ReadPackage(t.m_run + "/package.bin").setupName, "bin/setup");
         }},
        {"setup program not at the root",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/bin/install", "x\n", 0755);
             return std::vector<std::string>{"--setup", "install", "-o", t.m_run + "/package.bin", t.m_payload};
         },
         1, "the setup program 'install' matches no file of the payload: give its path from the payload's root "
            "(such as 'bin/install')"},
        {"zip whose first match is another entry",
         [](SafetyTest& t) {
             std::string zip = t.Zip("given.zip", {Entry("3rdparty/vcredist/setup.sh"), Entry("setup.sh")});
             return std::vector<std::string>{"--setup", "setup.sh", "-o", t.m_run + "/package.bin", zip};
         },
         1, "the setup program 'setup.sh' would not run: the stub starts the first entry whose path ends with "
            "'setup.sh', and that is '3rdparty/vcredist/setup.sh', earlier in the archive"},
        {"zip whose first match is the entry",
         [](SafetyTest& t) {
             std::string zip = t.Zip("given.zip", {Entry("setup.sh"), Entry("3rdparty/vcredist/setup.sh")});
             return std::vector<std::string>{"-q", "--setup", "setup.sh", "-o", t.m_run + "/package.bin", zip};
         },
         0, "mkpackage: note: 1 other entry ends with 'setup.sh'; the stub starts 'setup.sh'\n"},
        {"windows setup program that is no program",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/setup.sh", "x\n", 0755);
             return std::vector<std::string>{"--stub", t.m_windowsStub, "--setup", "setup.sh", "-o",
                                             t.m_run + "/package.exe", t.m_payload};
         },
         1, "the setup program 'setup.sh' is no program that Windows starts directly"},
        {"names that differ in case for windows",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/README.txt", "upper\n");
             WriteFile(t.m_payload + "/readme.txt", "lower\n");
             return std::vector<std::string>{"--stub", t.m_windowsStub, "-o", t.m_run + "/package.exe",
                                             t.m_payload};
         },
         1, "'README.txt' and 'readme.txt' are one name on Windows, which ignores case"},
        {"names that differ in the case of a letter beyond ASCII for windows",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/\xC3\x84rger.txt", "upper\n");
             WriteFile(t.m_payload + "/\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/\xC3\xA4rger.txt", "lower\n");
             return std::vector<std::string>{"--stub", t.m_windowsStub, "-o", t.m_run + "/package.exe",
                                             t.m_payload};
         },
         1, "are one name on Windows, which ignores case"},
        {"folders that differ in case for windows",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/Docs/other.txt", "upper\n");
             return std::vector<std::string>{"--stub", t.m_windowsStub, "-o", t.m_run + "/package.exe",
                                             t.m_payload};
         },
         1, "'Docs' and 'docs' are one name on Windows"},
        {"names that differ in case natively",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/README.txt", "upper\n");
             WriteFile(t.m_payload + "/readme.txt", "lower\n");
             return std::vector<std::string>{"-q", "-o", t.m_run + "/package.bin", t.m_payload};
         },
         0, ""},
        {"zip with a file where a folder must go",
         [](SafetyTest& t) {
             std::string zip = t.Zip("given.zip", {Entry("f"), Entry("f/inner.txt")});
             return std::vector<std::string>{"-o", t.m_run + "/package.bin", zip};
         },
         1, "given.zip: the stub would refuse this archive:\nCan not createtemp directory"},
        {"verify of a file where a folder must go",
         [](SafetyTest& t) {
             return std::vector<std::string>{
                 "--verify", t.Package(ReadFile(t.m_stub), "", pack::BuildZip({Entry("f"), Entry("f/inner.txt")}))};
         },
         1, "package.bin: the stub would refuse this package:\nCan not createtemp directory"},
        {"stub that is no stub",
         [](SafetyTest& t) {
             WriteFile(t.m_run + "/notes.txt", "some notes\n");
             return std::vector<std::string>{"--stub", t.m_run + "/notes.txt", "-o", t.m_run + "/package.bin",
                                             t.m_payload};
         },
         1, "notes.txt: is no stub: it carries no stub mark"},
        {"verify of a package without a stub",
         [](SafetyTest& t) {
             return std::vector<std::string>{"--verify",
                                             t.Package("some notes\n", "", pack::BuildZip({Entry("a.txt")}))};
         },
         1, "package.bin: no package of this system: the first volume begins with no stub"},
        {"link leading outside the folder",
         [](SafetyTest& t) {
             EXPECT_EQ(symlink("/etc/passwd", (t.m_payload + "/docs/passwd").c_str()), 0);
             return std::vector<std::string>{"-o", t.m_run + "/package.bin", t.m_payload};
         },
         1, "payload/docs/passwd: a symbolic link that leads outside the folder being packed, to /etc/passwd"},
        {"link inside the folder",
         [](SafetyTest& t) {
             EXPECT_EQ(symlink("../setup", (t.m_payload + "/docs/setup-link").c_str()), 0);
             return std::vector<std::string>{"--setup", "docs/setup-link", "-o", t.m_run + "/package.bin",
                                             t.m_payload};
         },
         0, "",
         [](SafetyTest& t, const ChildResult& result) {
             EXPECT_EQ(result.err, "");
             EXPECT_NE(result.out.find("3 entries"), std::string::npos) << result.out;
             ExpectFileType(t.m_payload + "/docs/setup-link", S_IFLNK);
         }},
        {"leftovers of a killed run",
         [](SafetyTest& t) {
             std::string dead = t.m_dead = std::to_string(EndedProcess());
             std::string alive = std::to_string(host::ProcessId());
             WriteFile(t.m_run + "/.package.bin.mkpackage-" + dead + "-AbC123/archive.zip", "906 MB");
             WriteFile(t.m_run + "/.other.mkpackage-" + dead + "-x1y2z3/archive.zip", "from another package");
             WriteFile(t.m_run + "/.package.bin.mkpackage-" + alive + "-AbC123/archive.zip", "still running");
             WriteFile(t.m_run + "/package.bin.part" + dead, "half a package");
             WriteFile(t.m_run + "/package.z01.part" + dead, "half a volume");
             WriteFile(t.m_run + "/notes.part" + dead, "the user's own");
             WriteFile(t.m_tmp + "/mkpackage-" + dead + "-Qw3rTy/archive.zip", "from a verify");
             return std::vector<std::string>{"-q", "-o", t.m_run + "/package.bin", t.m_payload};
         },
         0, "",
         [](SafetyTest& t, const ChildResult&) {
             // What belongs to a live process or to the user stays.
             EXPECT_EQ(ListNames(t.m_run),
                       (std::vector<std::string>{".package.bin.mkpackage-" + std::to_string(host::ProcessId()) + "-AbC123",
                                                 "notes.part" + t.m_dead, "package.bin", "payload"}));
         }},
    };
}

TEST_F(SafetyTest, RefusesMistakesAndKeepsEveryFile)
{
    for (const SafetyCase& test : Cases()) {
        SCOPED_TRACE(test.label);
        fs::remove_all(m_run);
        fs::create_directories(m_run);
        WriteFile(m_payload + "/setup", "#!/bin/sh\n", 0755);
        WriteFile(m_payload + "/docs/readme.txt", "read me\n");
        std::vector<std::string> args = test.prepare(*this);
        if (args.empty() || args[0] != "--verify") {
            args.insert(args.begin(), m_stub);
            args.insert(args.begin(), "--stub");
            // A later --stub wins.
        }
        std::map<std::string, Item> before = Snapshot(m_run);
        ChildResult result = Tool(args);
        EXPECT_EQ(result.code, test.status) << result.err;
        if (test.status != 0 || !test.message.empty()) {
            EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
        }
        if (test.status != 0) {
            EXPECT_EQ(result.out, "");
            EXPECT_TRUE(Snapshot(m_run) == before) << "the run changed files";
        }
        EXPECT_TRUE(ListNames(m_tmp).empty()) << "mkpackage left files in TMPDIR";
        if (test.check)
            test.check(*this, result);
    }
}

} // namespace
} // namespace tooltest

namespace tooltest {
namespace {

// A run killed with SIGKILL cannot clean up; the next run removes what
// it left beside the package.
TEST_F(SafetyTest, NextRunRemovesWhatAKilledRunLeft)
{
    std::string big = m_run + "/big";
    for (int i = 0; i < 8; ++i)
        WriteFile(big + "/noise" + std::to_string(i) + ".bin", NoiseBytes(4 << 20, uint32_t(i)));
    std::string out = m_run + "/package.bin";

    ChildProcess killed;
    RunOptions options;
    options.environment["TMPDIR"] = m_tmp;
    options.logFolder = m_scratch.Path();
    options.timeoutSeconds = 60;
    ASSERT_TRUE(killed.Start({MkPackagePath(), "-q", "--stub", m_stub, "--level", "9", "-o", out, big}, options));
    std::string work = m_run + "/.package.bin.mkpackage-" + std::to_string(killed.Pid()) + "-";
    bool started = false;
    for (int i = 0; i < 2000 && !started && killed.Running(); ++i) {
        for (const std::string& name : ListNames(m_run))
            started = started || (m_run + "/" + name).compare(0, work.size(), work) == 0;
        usleep(5000);
    }
    ASSERT_TRUE(started) << "no temporary folder appeared";
    ASSERT_TRUE(killed.Signal(SIGKILL));
    ChildResult ended = killed.Wait();
    ASSERT_EQ(ended.signal, SIGKILL);
    ASSERT_EQ(ListNames(m_run).size(), 3u) << "the killed run left nothing behind: nothing to test";

    ChildResult next = Tool({"-q", "--stub", m_smallStub, "-o", out, m_payload});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(ListNames(m_run), (std::vector<std::string>{"big", "package.bin", "payload"}));
}

// The temporary name of a volume is predictable (the tool's PID): a link
// planted there before the run is replaced, never written through.
TEST_F(SafetyTest, PlantedLinkAtATemporaryNameIsNotWrittenThrough)
{
    std::string victim = m_scratch.Path() + "/victim.txt";
    WriteFile(victim, "not to be overwritten\n");
    std::string out = m_run + "/package.bin";
    // exec keeps the shell's PID, so $$ is the PID the tool will have.
    ChildResult result = RunProgram({"/bin/sh", "-c", "ln -s \"$1\" \"$2.part$$\" && exec \"$3\" -q --stub \"$5\" -o \"$2\" \"$4\"",
                                     "sh", victim, out, MkPackagePath(), m_payload, m_smallStub},
                                    m_scratch.Path());
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(ReadFile(victim) == "not to be overwritten\n") << "the link was written through";
    EXPECT_EQ(ListNames(m_run), (std::vector<std::string>{"package.bin", "payload"}));
    ChildResult verified = Tool({"--verify", out});
    EXPECT_EQ(verified.code, 0) << verified.err;
}

} // namespace
} // namespace tooltest
