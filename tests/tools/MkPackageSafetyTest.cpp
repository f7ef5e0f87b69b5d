// SPDX-License-Identifier: Zlib
// What mkpackage refuses so that it destroys no file, makes no package
// that the stub cannot run and runs the setup program the user meant: for
// each ordinary mistake, its exit code, its message and the file system
// afterwards (what was there is as it was, nothing is left over).
#include <gtest/gtest.h>

#include <algorithm>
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
#include "TextForms.h"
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

    // A run folder's marker as mkpackage writes it, for the process pid
    // that started at start, on this machine unless identity says other.
    static std::string Marker(const std::string& pid, const std::string& start,
                              const std::string& identity = host::MachineIdentity())
    {
        return "mkpackage run\n" + identity + "pid " + pid + "\nstart " + start + "\n";
    }

    // A payload file of 300 KB that takes several volumes of 100K.
    void AddBigFile() const { WriteFile(m_payload + "/big.bin", NoiseBytes(300000, 1)); }

    // Packs the payload into out (with big.bin: volumes of 100K) with
    // the stand-in stub given.
    void PackBefore(const std::string& stub, const std::string& out, bool volumes) const
    {
        std::vector<std::string> args{"-q", "--stub", stub, "-o", out, m_payload};
        if (volumes) {
            AddBigFile();
            args.insert(args.begin(), {"--volume-size", "100K"});
        }
        ChildResult made = Tool(args);
        EXPECT_EQ(made.code, 0) << made.err;
        std::remove((m_payload + "/big.bin").c_str());
    }

    // Starts mkpackage with args and waits until its run folder beside
    // m_run/package.bin appears (the folder is read by then); false when
    // the run ended first.
    bool StartUntilItsFolderIsMade(ChildProcess& run, std::vector<std::string> args)
    {
        RunOptions options;
        options.environment["TMPDIR"] = m_tmp;
        options.logFolder = m_scratch.Path();
        options.timeoutSeconds = 120;
        args.insert(args.begin(), MkPackagePath());
        if (!run.Start(args, options))
            return false;
        std::string work = ".package.bin.mkpackage-" + std::to_string(run.Pid()) + "-";
        for (int i = 0; i < 4000 && run.Running(); ++i) {
            for (const std::string& name : ListNames(m_run))
                if (name.compare(0, work.size(), work) == 0)
                    return true;
            usleep(2000);
        }
        return false;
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
        {"65535 files: the ZIP64 end records",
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
         0, "",
         [](SafetyTest& t, const ChildResult&) {
             std::string joined = t.m_scratch.Path() + "/joined.zip";
             JoinArchive(t.m_run + "/package.bin", joined);
             ZipLayout zip = ReadZipLayout(joined);
             EXPECT_TRUE(zip.zip64End);
             EXPECT_EQ(zip.classicCount, 0xFFFF);
             EXPECT_EQ(zip.count, 65535u);
             EXPECT_EQ(zip.records.size(), 65535u);
             fs::remove(joined);
             // The stub's own extractor reads all of them: the count of
             // 0xFFFF is the ZIP64 record's, no mark to read on past.
             ChildResult verified = t.Tool({"--verify", t.m_run + "/package.bin"});
             EXPECT_EQ(verified.code, 0) << verified.err;
             EXPECT_NE(verified.out.find(": OK, 65535 entries"), std::string::npos) << verified.out;
         }},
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
             std::string zip = t.Zip("given.zip", {FileEntry("setup.sh", "x", 0100755),
                                                   FileEntry("3rdparty/vcredist/setup.sh", "x", 0100755)});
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
        {"folders that differ in case for windows are one folder there",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/Docs/other.txt", "upper\n");
             return std::vector<std::string>{"-q", "--stub", t.m_windowsStub, "-o", t.m_run + "/package.exe",
                                             t.m_payload};
         },
         0, "",
         [](SafetyTest& t, const ChildResult& result) {
             EXPECT_EQ(result.err, "");
             ChildResult listed = t.Tool({"--list", t.m_run + "/package.exe"});
             EXPECT_EQ(listed.err, "") << "no note of a collision";
             EXPECT_NE(listed.out.find("Docs/other.txt"), std::string::npos) << listed.out;
         }},
        {"a file and a folder that differ in case for windows",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/DOCS", "a file\n");
             return std::vector<std::string>{"--stub", t.m_windowsStub, "-o", t.m_run + "/package.exe",
                                             t.m_payload};
         },
         1, "'DOCS' and 'docs' are one name on Windows"},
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
         1, "package.bin: is not a package made by mkpackage (no stub mark)"},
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
        {"leftovers of a killed run, told by their markers",
         [](SafetyTest& t) {
             std::string dead = t.m_dead = std::to_string(EndedProcess());
             std::string alive = std::to_string(host::ProcessId());
             std::string killed = t.m_run + "/.package.bin.mkpackage-" + dead + "-AbC123";
             WriteFile(killed + "/mkpackage-run", t.Marker(dead, "1"));
             WriteFile(killed + "/part-package.bin", "half a package");
             WriteFile(t.m_run + "/.other.mkpackage-" + dead + "-x1y2z3/mkpackage-run", t.Marker(dead, "1"));
             // A user's file in a killed run's folder keeps the folder.
             std::string kept = t.m_run + "/.other.mkpackage-" + dead + "-k3p7zz";
             WriteFile(kept + "/mkpackage-run", t.Marker(dead, "1"));
             WriteFile(kept + "/archive.zip", "906 MB");
             WriteFile(kept + "/notes.txt", "the user's own");
             // Running, of another PID namespace, or without a marker: kept.
             WriteFile(t.m_run + "/.package.bin.mkpackage-" + alive + "-AbC123/mkpackage-run",
                       t.Marker(alive, host::ProcessStart(host::ProcessId())));
             std::string otherNamespace = pack::ReplaceAll(host::MachineIdentity(), "\npidns ", "\npidns 1");
             WriteFile(t.m_run + "/.package.bin.mkpackage-" + dead + "-0th3rN/mkpackage-run",
                       t.Marker(dead, "1", otherNamespace));
             WriteFile(t.m_run + "/.release.exe.mkpackage-2023-draft1/notes.txt", "the user's draft");
             WriteFile(t.m_tmp + "/mkpackage-" + dead + "-Qw3rTy/mkpackage-run", t.Marker(dead, "1"));
             WriteFile(t.m_tmp + "/mkpackage-" + dead + "-Qw3rTy/files/a.txt", "from a verify");
             WriteFile(t.m_tmp + "/mkpackage-2024-review/notes.txt", "the user's review");
             // A link named like a killed run's folder, to a folder of the user's.
             WriteFile(t.m_scratch.Path() + "/victim/keep.txt", "the user's own");
             EXPECT_EQ(symlink((t.m_scratch.Path() + "/victim").c_str(),
                               (t.m_run + "/.package.bin.mkpackage-" + dead + "-L1nk00").c_str()), 0);
             return std::vector<std::string>{"-q", "-o", t.m_run + "/package.bin", t.m_payload};
         },
         0, "mkpackage: removed ",
         [](SafetyTest& t, const ChildResult& result) {
             std::string dead = t.m_dead, alive = std::to_string(host::ProcessId());
             std::vector<std::string> kept{".other.mkpackage-" + dead + "-k3p7zz",
                                           ".package.bin.mkpackage-" + dead + "-0th3rN",
                                           ".package.bin.mkpackage-" + dead + "-L1nk00",
                                           ".package.bin.mkpackage-" + alive + "-AbC123",
                                           ".release.exe.mkpackage-2023-draft1", "package.bin", "payload"};
             std::sort(kept.begin(), kept.end());
             EXPECT_EQ(ListNames(t.m_run), kept);
             EXPECT_EQ(ListNames(t.m_run + "/.other.mkpackage-" + dead + "-k3p7zz"),
                       (std::vector<std::string>{"mkpackage-run", "notes.txt"}));
             EXPECT_EQ(ReadFile(t.m_scratch.Path() + "/victim/keep.txt"), "the user's own");
             EXPECT_EQ(ListNames(t.m_tmp), std::vector<std::string>{"mkpackage-2024-review"});
             EXPECT_NE(result.err.find("-Qw3rTy, left by a run that was killed"), std::string::npos) << result.err;
             fs::remove_all(t.m_tmp + "/mkpackage-2024-review");
         }},
        {"a user's file at a volume name",
         [](SafetyTest& t) {
             WriteFile(t.m_run + "/app.z01", "the user's text\n");
             t.AddBigFile();
             return std::vector<std::string>{"--stub", t.m_smallStub, "--volume-size", "100K", "-o", t.m_run + "/app",
                                             t.m_payload};
         },
         1, "app.z01: is there and is no volume of the package at"},
        {"a user's file at a volume name that the package does not need",
         [](SafetyTest& t) {
             WriteFile(t.m_run + "/app.z01", "the user's text\n");
             return std::vector<std::string>{"-q", "-o", t.m_run + "/app", t.m_payload};
         },
         0, "",
         [](SafetyTest& t, const ChildResult& result) {
             EXPECT_EQ(result.err, "");
             EXPECT_EQ(ReadFile(t.m_run + "/app.z01"), "the user's text\n");
         }},
        {"a user's file at a volume name, with --force",
         [](SafetyTest& t) {
             WriteFile(t.m_run + "/app.z01", "the user's text\n");
             t.AddBigFile();
             return std::vector<std::string>{"-q", "--stub", t.m_smallStub, "--force", "--volume-size", "100K", "-o",
                                             t.m_run + "/app", t.m_payload};
         },
         0, "",
         [](SafetyTest& t, const ChildResult&) {
             EXPECT_NE(ReadFile(t.m_run + "/app.z01"), "the user's text\n");
             EXPECT_EQ(t.Tool({"--verify", "-q", t.m_run + "/app"}).code, 0);
         }},
        {"an Info-ZIP split archive beside",
         [](SafetyTest& t) {
             for (const char* part : {"app.zip", "app.z01", "app.z02"})
                 WriteFile(t.m_run + "/" + part, std::string("split archive, ") + part);
             t.AddBigFile();
             return std::vector<std::string>{"--stub", t.m_smallStub, "--volume-size", "100K", "-o",
                                             t.m_run + "/app.exe", t.m_payload};
         },
         1, "app.z01: is there and is no volume of the package at"},
        {"an Info-ZIP split archive beside a package of one file",
         [](SafetyTest& t) {
             for (const char* part : {"app.zip", "app.z01", "app.z02"})
                 WriteFile(t.m_run + "/" + part, std::string("split archive, ") + part);
             return std::vector<std::string>{"-q", "-o", t.m_run + "/app.exe", t.m_payload};
         },
         0, "",
         [](SafetyTest& t, const ChildResult&) {
             for (const char* part : {"app.zip", "app.z01", "app.z02"})
                 EXPECT_EQ(ReadFile(t.m_run + "/" + part), std::string("split archive, ") + part);
         }},
        {"the other target's package beside",
         [](SafetyTest& t) {
             t.PackBefore(t.m_windowsStub, t.m_run + "/install.exe", true);
             t.AddBigFile();
             return std::vector<std::string>{"--stub", t.m_smallStub, "--volume-size", "100K", "-o",
                                             t.m_run + "/install", t.m_payload};
         },
         1, "install.z01: is there and is no volume of the package at"},
        {"the other target's package beside a package of one file",
         [](SafetyTest& t) {
             t.PackBefore(t.m_windowsStub, t.m_run + "/install.exe", true);
             return std::vector<std::string>{"-q", "-o", t.m_run + "/install", t.m_payload};
         },
         0, "",
         [](SafetyTest& t, const ChildResult&) {
             ChildResult other = t.Tool({"--verify", t.m_run + "/install.exe"});
             EXPECT_EQ(other.code, 0) << other.err;
         }},
        {"the .part files of a user, a live and a dead process",
         [](SafetyTest& t) {
             std::string dead = t.m_dead = std::to_string(EndedProcess());
             for (const std::string& name : {"package.bin.part" + dead, "package.z01.part" + dead,
                                             "package.bin.part" + std::to_string(host::ProcessId()),
                                             std::string("setup.exe.part55555")})
                 WriteFile(t.m_run + "/" + name, "not mkpackage's: " + name);
             return std::vector<std::string>{"-q", "-o", t.m_run + "/package.bin", t.m_payload};
         },
         0, "",
         [](SafetyTest& t, const ChildResult&) {
             for (const std::string& name : ListNames(t.m_run)) {
                 if (name.find(".part") != std::string::npos) {
                     EXPECT_EQ(ReadFile(t.m_run + "/" + name), "not mkpackage's: " + name);
                 }
             }
             EXPECT_EQ(ListNames(t.m_run).size(), 6u);
         }},
        {"the old package's volumes go, said with -q",
         [](SafetyTest& t) {
             t.PackBefore(t.m_smallStub, t.m_run + "/package.bin", true);
             WriteFile(t.m_run + "/package.z09", "the user's, beyond the old package\n");
             return std::vector<std::string>{"-q", "-o", t.m_run + "/package.bin", t.m_payload};
         },
         0, "mkpackage: removed ",
         [](SafetyTest& t, const ChildResult& result) {
             EXPECT_NE(result.err.find("removed " + t.m_run + "/package.z01, a volume of the package that"),
                       std::string::npos) << result.err;
             EXPECT_EQ(ListNames(t.m_run), (std::vector<std::string>{"package.bin", "package.z09", "payload"}));
         }},
        {"an output that stood there is said to be replaced",
         [](SafetyTest& t) {
             t.PackBefore(t.m_smallStub, t.m_run + "/package.bin", false);
             return std::vector<std::string>{"-o", t.m_run + "/package.bin", t.m_payload};
         },
         0, "",
         [](SafetyTest& t, const ChildResult& result) {
             EXPECT_NE(result.out.find("  replaced " + t.m_run + "/package.bin ("), std::string::npos) << result.out;
         }},
        {"the output's folder is made",
         [](SafetyTest& t) {
             return std::vector<std::string>{"-q", "-o", t.m_run + "/dist/new/package.bin", t.m_payload};
         },
         0, "",
         [](SafetyTest& t, const ChildResult&) { EXPECT_TRUE(IsFile(t.m_run + "/dist/new/package.bin")); }},
        {"--list alone lists a package",
         [](SafetyTest& t) {
             t.PackBefore(t.m_smallStub, t.m_run + "/package.bin", false);
             return std::vector<std::string>{"--list", t.m_run + "/package.bin"};
         },
         0, "",
         [](SafetyTest&, const ChildResult& result) {
             EXPECT_NE(result.out.find("docs/readme.txt\t8\n"), std::string::npos) << result.out;
             EXPECT_NE(result.out.find(": OK, 2 entries"), std::string::npos) << result.out;
         }},
        {"a package as the stub",
         [](SafetyTest& t) {
             t.PackBefore(t.m_smallStub, t.m_run + "/old.bin", false);
             return std::vector<std::string>{"--stub", t.m_run + "/old.bin", "-o", t.m_run + "/package.bin",
                                             t.m_payload};
         },
         1, "old.bin: this is a package, not a stub"},
        {"a source that is neither a folder nor a ZIP file",
         [](SafetyTest& t) {
             WriteFile(t.m_run + "/payload.tar", std::string(257, '\0') + "ustar  " + std::string(10000, '\0'));
             return std::vector<std::string>{"-o", t.m_run + "/package.bin", t.m_run + "/payload.tar"};
         },
         1, "payload.tar: the source is neither a folder nor a ZIP file"},
        {"a setup program without its execute bit",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/install.sh", "#!/bin/sh\n", 0644);
             return std::vector<std::string>{"--setup", "install.sh", "-o", t.m_run + "/package.bin", t.m_payload};
         },
         1, "the setup program 'install.sh' has no execute bit: the stub could not start it (chmod +x it"},
        {"a zip with a name twice",
         [](SafetyTest& t) {
             std::string zip = t.Zip("given.zip", {Entry("a.txt", "first"), Entry("a.txt", "second")});
             return std::vector<std::string>{"-o", t.m_run + "/package.bin", zip};
         },
         1, "given.zip: entry 'a.txt' is in the archive twice: the stub would keep the later one"},
        {"a zip with a name twice for windows",
         [](SafetyTest& t) {
             std::string zip = t.Zip("given.zip", {Entry("a.txt", "first"), Entry("a.txt", "second")});
             return std::vector<std::string>{"--stub", t.m_windowsStub, "-o", t.m_run + "/package.exe", zip};
         },
         1, "given.zip: entry 'a.txt' is in the archive twice"},
        {"a zip with a name beyond ASCII without the UTF-8 flag",
         [](SafetyTest& t) {
             pack::ZipEntry unflagged = Entry("caf\xC3\xA9.txt", "unflagged");
             unflagged.markUtf8 = false;
             std::string zip = t.Zip("given.zip", {Entry("a.txt"), unflagged});
             return std::vector<std::string>{"-q", "-o", t.m_run + "/package.bin", zip};
         },
         0, "mkpackage: warning: entry 'caf\xC3\xA9.txt' has a name beyond ASCII without the UTF-8 flag"},
        {"a name too long for windows",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/" + std::string(170, 'n') + "/file.txt", "x"); // 179 characters fit
             WriteFile(t.m_payload + "/" + std::string(170, 'n') + "/file2.txt", "x");
             return std::vector<std::string>{"--stub", t.m_windowsStub, "-o", t.m_run + "/package.exe", t.m_payload};
         },
         1, "file2.txt: cannot be packed as '" + std::string(170, 'n') + "/file2.txt': the name is 180 characters "
            "long (in UTF-16); under a temporary folder of up to 80 characters"},
        {"a name too long for windows in UTF-16, not in bytes",
         [](SafetyTest& t) {
             std::string cyrillic;
             for (int i = 0; i < 90; ++i)
                 cyrillic += "\xD0\x94"; // 90 characters, 180 bytes
             WriteFile(t.m_payload + "/" + cyrillic + ".txt", "x");
             return std::vector<std::string>{"-q", "--stub", t.m_windowsStub, "-o", t.m_run + "/package.exe",
                                             t.m_payload};
         },
         0, ""},
        {"a part of a name beyond NAME_MAX natively",
         [](SafetyTest& t) {
             pack::ZipEntry entry = Entry(std::string(256, 'n'));
             return std::vector<std::string>{"-o", t.m_run + "/package.bin", t.Zip("given.zip", {entry})};
         },
         1, "a part of the name is 256 bytes long, more than the 255 bytes that a POSIX file name holds"},
        {"a zip entry whose name holds escape sequences",
         [](SafetyTest& t) {
             std::string zip = t.Zip("given.zip", {Entry("a.txt"), Entry("x\x1b[2J\x1b[1;32mOK, signed\x1b[0m.txt")});
             return std::vector<std::string>{"-o", t.m_run + "/package.bin", zip};
         },
         1, "File x\\x1B[2J\\x1B[1;32mOK, signed\\x1B[0m.txt is bad or corrupted.",
         [](SafetyTest&, const ChildResult& result) {
             EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
         }},
        {"a file whose name holds escape sequences",
         [](SafetyTest& t) {
             WriteFile(t.m_payload + "/docs/\x1b]0;title\x07\x1b[2K\r" "done.txt", "x");
             return std::vector<std::string>{"-o", t.m_run + "/package.bin", t.m_payload};
         },
         1, "docs/\\x1B]0;title\\x07\\x1B[2K\\x0D" "done.txt: cannot be packed as 'docs/\\x1B]0;title\\x07",
         [](SafetyTest&, const ChildResult& result) {
             for (char c : {'\x1b', '\x07', '\r'})
                 EXPECT_EQ(result.err.find(c), std::string::npos) << "a raw control character reached the terminal";
         }},
        {"a package whose names hold C1 controls and escapes, listed",
         [](SafetyTest& t) {
             // U+009B (CSI) in UTF-8: the stub takes it; the list shows it escaped.
             std::string archive = pack::BuildZip({Entry("csi\xC2\x9B" "2J.txt", "x")});
             std::string path = t.m_run + "/package.bin";
             WriteFile(path, ReadFile(t.m_smallStub) + pack::BuildTail("", "z", uint32_t(archive.size()), archive),
                       0755);
             return std::vector<std::string>{"--list", path};
         },
         0, "",
         [](SafetyTest&, const ChildResult& result) {
             EXPECT_NE(result.out.find("csi\\xC2\\x9B2J.txt\t1\n"), std::string::npos) << result.out;
             EXPECT_EQ(result.out.find("\xC2\x9B"), std::string::npos) << "a raw CSI reached the terminal";
         }},
        {"verify in a folder that is not there",
         [](SafetyTest& t) {
             t.PackBefore(t.m_smallStub, t.m_run + "/package.bin", false);
             return std::vector<std::string>{"--verify", "--verify-dir", t.m_run + "/none", t.m_run + "/package.bin"};
         },
         1, "no space to try the extraction in " + std::string("/") /* the folder, named */},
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
        if (args.empty() || (args[0] != "--verify" && args[0] != "--list")) {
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
        if (test.check)
            test.check(*this, result);
        EXPECT_TRUE(ListNames(m_tmp).empty()) << "mkpackage left files in TMPDIR";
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
    ASSERT_TRUE(StartUntilItsFolderIsMade(killed, {"-q", "--stub", m_stub, "--level", "9", "-o", out, big}))
        << "no temporary folder appeared";
    // Killed once its marker is whole: a run killed between making the
    // folder and writing the marker leaves a folder that no later run can
    // tell for its own, and that stays.
    std::string folder;
    for (const std::string& name : ListNames(m_run))
        if (name.compare(0, 1, ".") == 0)
            folder = m_run + "/" + name;
    for (int i = 0; i < 4000 && killed.Running() && ListNames(folder).size() < 2; ++i)
        usleep(2000);
    ASSERT_GE(ListNames(folder).size(), 2u) << "the run wrote nothing beside its marker";
    ASSERT_TRUE(killed.Signal(SIGKILL));
    ChildResult ended = killed.Wait();
    ASSERT_EQ(ended.signal, SIGKILL);
    ASSERT_EQ(ListNames(m_run).size(), 3u) << "the killed run left nothing behind: nothing to test";

    ChildResult next = Tool({"-q", "--stub", m_smallStub, "-o", out, m_payload});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(ListNames(m_run), (std::vector<std::string>{"big", "package.bin", "payload"}));
}

// The temporary name of a volume was predictable (the tool's PID beside the
// output): a link planted there before the run is neither written through
// nor removed, as the files are written in the run's private folder.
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
    EXPECT_EQ(ListNames(m_run).size(), 3u);
    EXPECT_TRUE(IsFile(out) && PathExists(victim));
    ChildResult verified = Tool({"--verify", out});
    EXPECT_EQ(verified.code, 0) << verified.err;
}

// A file swapped for a link to a file outside the folder after the scan,
// while an earlier large file is being packed: the run stops naming it,
// and nothing of the outside file reaches a package.
TEST_F(SafetyTest, AFileSwappedForALinkAfterTheScanIsNotPacked)
{
    std::string secret = m_scratch.Path() + "/secret.txt";
    WriteFile(secret, std::string(4000, 'S'), 0600);
    std::string payload = m_scratch.Make("swapped");
    WriteFile(payload + "/a-big.bin", NoiseBytes(24 << 20, 9));
    std::string target = payload + "/z-target.txt";
    WriteFile(target, std::string(4000, 'T'));
    std::string out = m_run + "/package.bin";

    // The run's folder appears once the scan is done.
    ChildProcess run;
    ASSERT_TRUE(StartUntilItsFolderIsMade(run, {"-q", "--stub", m_smallStub, "--level", "9", "-o", out, payload}))
        << "the run ended before it was seen";
    std::remove(target.c_str());
    ASSERT_EQ(symlink(secret.c_str(), target.c_str()), 0);
    ChildResult ended = run.Wait();
    EXPECT_EQ(ended.code, 1) << ended.err;
    EXPECT_NE(ended.err.find("z-target.txt: was replaced (by a link or another file) after the folder was read"),
              std::string::npos) << ended.err;
    EXPECT_EQ(ListNames(m_run), (std::vector<std::string>{"payload"}));
}

// Names that Windows' file systems take for one, beyond the common
// scripts: each pair refused for the Windows stub, packed for the native.
TEST_F(SafetyTest, NamesThatWindowsFoldsToOneAreRefusedForWindows)
{
    const std::pair<const char*, const char*> kPairs[] = {
        {"\xC7\x84", "\xC7\x86"},             // Ǆ ǆ
        {"\xC9\x83", "\xC6\x80"},             // Ƀ ƀ
        {"\xE1\xBC\x88", "\xE1\xBC\x80"},     // Ἀ ἀ
        {"\xE2\x92\xB6", "\xE2\x93\x90"},     // Ⓐ ⓐ
        {"\xE2\x85\xAB", "\xE2\x85\xBB"},     // Ⅻ ⅻ
        {"\xE2\xB0\x80", "\xE2\xB0\xB0"},     // Glagolitic
        {"\xE2\xB2\x80", "\xE2\xB2\x81"},     // Coptic
        {"\xE1\x8E\xA0", "\xEA\xAD\xB0"},     // Cherokee
        {"\xE1\x82\xA0", "\xE2\xB4\x80"},     // Georgian
    };
    for (const auto& [upper, lower] : kPairs) {
        SCOPED_TRACE(upper);
        std::string payload = m_scratch.Path() + "/pair";
        fs::remove_all(payload);
        WriteFile(payload + "/" + upper + ".txt", "upper\n");
        WriteFile(payload + "/" + lower + ".txt", "lower\n");
        ChildResult windows = Tool({"--stub", m_windowsStub, "-o", m_run + "/package.exe", payload});
        EXPECT_EQ(windows.code, 1);
        EXPECT_NE(windows.err.find("are one name on Windows, which ignores case"), std::string::npos) << windows.err;
        EXPECT_FALSE(PathExists(m_run + "/package.exe"));
        ChildResult native = Tool({"-q", "--stub", m_smallStub, "-o", m_run + "/package.bin", payload});
        EXPECT_EQ(native.code, 0) << native.err;
    }
}

// A full disk is said as such, naming the file; the output stays as it was.
TEST_F(SafetyTest, AFullDiskIsSaidAsSuch)
{
    std::string disk = m_scratch.Make("disk");
    ChildResult mounted = RunProgram({"/bin/mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk}, m_scratch.Path());
    if (mounted.code != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root): " << mounted.err;
    struct Unmount {
        std::string folder, logs;
        ~Unmount() { RunProgram({"/bin/umount", folder}, logs); }
    } unmount{disk, m_scratch.Path()};
    WriteFile(disk + "/package.bin", "the old package\n");
    WriteFile(m_payload + "/big.bin", NoiseBytes(3 << 20, 4));
    ChildResult full = Tool({"--stub", m_smallStub, "--level", "0", "-o", disk + "/package.bin", m_payload});
    EXPECT_EQ(full.code, 1);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_NE(full.err.find(disk), std::string::npos) << "the file is named: " << full.err;
    EXPECT_EQ(ReadFile(disk + "/package.bin"), "the old package\n");
    EXPECT_EQ(ListNames(disk), std::vector<std::string>{"package.bin"});

    // The trial extraction of --verify in a folder without the room.
    std::remove((m_payload + "/big.bin").c_str());
    WriteFile(m_payload + "/text.txt", std::string(2 << 20, 'a'));
    ASSERT_EQ(Tool({"-q", "--stub", m_smallStub, "-o", m_run + "/package.bin", m_payload}).code, 0);
    ChildResult trial = Tool({"--verify", "--verify-dir", disk, m_run + "/package.bin"});
    EXPECT_EQ(trial.code, 1);
    EXPECT_NE(trial.err.find("no space to try the extraction in " + disk), std::string::npos) << trial.err;
    EXPECT_EQ(trial.err.find("would refuse"), std::string::npos) << trial.err;
}

} // namespace
} // namespace tooltest
