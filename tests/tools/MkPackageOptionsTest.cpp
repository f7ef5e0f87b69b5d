// SPDX-License-Identifier: Zlib
// The command line of mkpackage: what it refuses (before writing anything),
// its exit codes and messages, the stub beside it, progress and summary.
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "PackageLayout.h"
#include "FakeStub.h"
#include "PackageWriter.h"
#include "ToolCase.h"
#include "harness/FileTree.h"
#include "harness/ScratchFolder.h"
#include "harness/SetupReport.h"
#include "harness/TestFiles.h"
#include "harness/VolumeName.h"
#include "harness/ZipEntries.h"
#include "ZipWriter.h"

namespace tooltest {

using namespace sfxtest;
namespace {

// Runs mkpackage as a child process and judges it from outside: by its exit code, its two output
// streams and the files it leaves behind. The refusals are rows of a table. One test expands each
// row's placeholders, builds the row's source in a fresh folder and compares the result with the
// row. The remaining tests use the source folder and fake stub that the fixture makes, and several
// run the tool repeatedly on one output path, so the order of their runs matters. Packages that do
// get made are read back with the shared layout and archive readers.
const char kOldPackage[] = "an older package";

// GoogleTest builds a new fixture object for each test, so a test may change its source, stub or
// output without touching the next one. The refusal test takes just the stub from here and makes a
// source folder per row.
class OptionsTest : public ToolCase {
protected:
    void SetUp() override
    {
        // The base part runs first, since the lines below build on members that come from the base
        // class.
        ToolCase::SetUp();
        m_source = m_scratch.Make("source");
        m_stub = m_scratch.Path() + "/stub";
        // The table counts on this size: its volume size case expects stub and header to take 1017
        // bytes together, so another number here needs another number there.
        WriteFile(m_stub, FakeStub(1000), 0755);
        WriteFile(m_source + "/setup", "#!/bin/sh\n", 0755);
        WriteFile(m_source + "/mysetup", "#!/bin/sh\n", 0755);
        // Noise hardly compresses, so the archive stays near 5000 bytes and the tests with small
        // volume sizes really get several volumes. Repetitive text could shrink into the first
        // one.
        WriteFile(m_source + "/sub/data.txt", NoiseBytes(5000, 3));
    }

    // Puts the archive in the scratch folder beside m_source, not inside it, so that it never
    // becomes part of the folder that other runs pack.
    std::string Zip(const std::string& name, const std::vector<pack::ZipEntry>& entries)
    {
        std::string path = m_scratch.Path() + "/" + name;
        WriteFile(path, pack::BuildZip(entries));
        return path;
    }

    std::string m_source, m_stub;
};

// What a case packs: made in the case's own folder, from the standard
// source there; returns the path to give as SOURCE.
using SourceMaker = std::function<std::string(const std::string& folder, const std::string& source)>;

// One row of the refusal table. The last two members have defaults, so a row that needs neither
// stops after the message; a row that sets just the environment passes nullptr for makeSource.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args; // $SRC, $STUB, $OUT and $DIR are replaced
    int status;
    const char* message;           // part of stderr; $DIR is replaced
    SourceMaker makeSource = nullptr;
    std::map<std::string, std::optional<std::string>> environment = {};
};

// Building the table writes no files. The source makers are closures that the test calls later,
// once the row's own folder exists.
std::vector<RefusalCase> RefusalCases()
{
    // Makes a maker that ignores the standard source and returns a ZIP instead, so $SRC becomes
    // that file. The entries are captured by value because the maker runs after this call has
    // returned; a reference would dangle.
    auto zipOf = [](std::vector<pack::ZipEntry> entries) -> SourceMaker {
        return [entries](const std::string& folder, const std::string&) {
            WriteFile(folder + "/source.zip", pack::BuildZip(entries));
            return folder + "/source.zip";
        };
    };
    // Makes a maker that changes the standard source in place and hands back the same path, so the
    // rest of the folder stays valid and the added item is the one reason to refuse.
    auto adding = [](std::function<void(const std::string& source)> change) -> SourceMaker {
        return [change](const std::string&, const std::string& source) {
            change(source);
            return source;
        };
    };
    // The CRC does not belong to the contents, so the entry looks right until its data is checked.
    pack::ZipEntry badCrc = Entry("setup", "contents");
    badCrc.crc = 0x12345678;
    pack::ZipEntry encrypted = Entry("setup");
    // Bit 0 of the flags marks an encrypted entry in a ZIP. The data is left as it is: the flag
    // alone must lead to the refusal.
    encrypted.flags = 1;
    pack::ZipEntry bzip2 = Entry("setup");
    // Method 12 is bzip2 in the ZIP format. The bytes given as compressed data are no bzip2
    // stream, so the refusal has to come from the method number and not from unpacking.
    bzip2.method = 12;
    bzip2.compressed = "raw";
    // Rows with status 2 fail on the command line or SOURCE_DATE_EPOCH and name no stub; rows with
    // status 1 pass --stub and fail on what the arguments point to. Some values sit on a boundary:
    // a volume size of 1017 equals stub plus header and leaves 0 bytes for the archive, and
    // 99999999999999999999 exceeds 64 bits before the K multiplies it. "etup" is the tail of both
    // "setup" and "mysetup" and must match neither, as a match has to start at a separator or at
    // the start of the name.
    return {
        {"no arguments", {}, 2, "no output named"},
        {"unknown option", {"--bogus", "-o", "$OUT", "$SRC"}, 2, "unknown option --bogus"},
        {"no output", {"$SRC"}, 2, "no output named"},
        {"no source", {"-o", "$OUT"}, 2, "no source named"},
        {"two sources", {"-o", "$OUT", "$SRC", "$SRC"}, 2, "more than one source"},
        {"missing value", {"$SRC", "-o"}, 2, "option -o needs a value"},
        {"level too high", {"--level", "13", "-o", "$OUT", "$SRC"}, 2, "invalid compression level '13'"},
        {"level not a number", {"--level=x", "-o", "$OUT", "$SRC"}, 2, "invalid compression level 'x'"},
        {"size with a bad unit", {"--volume-size", "12Q", "-o", "$OUT", "$SRC"}, 2, "invalid volume size '12Q'"},
        {"size zero", {"--volume-size", "0", "-o", "$OUT", "$SRC"}, 2, "invalid volume size '0'"},
        {"size overflowing", {"--volume-size", "99999999999999999999K", "-o", "$OUT", "$SRC"}, 2,
         "invalid volume size"},
        {"bad mtime", {"--mtime", "-5", "-o", "$OUT", "$SRC"}, 2, "invalid --mtime '-5'"},
        {"bad SOURCE_DATE_EPOCH", {"-o", "$OUT", "$SRC"}, 2, "invalid SOURCE_DATE_EPOCH 'soon'", nullptr,
         {{"SOURCE_DATE_EPOCH", "soon"}}},
        {"prefix with a separator", {"--prefix", "a/b", "-o", "$OUT", "$SRC"}, 2, "invalid volume prefix 'a/b'"},
        {"list with pack options", {"--list", "-o", "$OUT", "$SRC"}, 2, "--list lists a package: it goes with no option of packing"},
        {"verify with pack options", {"--verify", "--level", "3", "$OUT"}, 2, "--verify takes only"},
        {"verify without package", {"--verify"}, 2, "--verify needs the package"},
        {"flag with a value", {"--quiet=yes", "-o", "$OUT", "$SRC"}, 2, "option --quiet takes no value"},

        {"missing source", {"--stub", "$STUB", "-o", "$OUT", "$DIR/nothing"}, 1,
         "nothing: cannot open the source: No such file or directory"},
        {"missing stub", {"--stub", "$DIR/nostub", "-o", "$OUT", "$SRC"}, 1,
         "nostub: cannot open the stub: No such file or directory"},
        {"stub is a folder", {"--stub", "$DIR", "-o", "$OUT", "$SRC"}, 1, "the stub is not a file"},
        {"output folder is a file", {"--stub", "$STUB", "-o", "$STUB/package.bin", "$SRC"}, 1,
         "stub is no folder"},
        {"older package as the stub", {"--stub", "$OUT", "-o", "$OUT", "$SRC"}, 1,
         "package.bin: is no stub: it carries no stub mark"},
        {"setup name without separator before it", {"--stub", "$STUB", "--setup", "etup", "-o", "$OUT", "$SRC"}, 1,
         "the setup program 'etup' matches no file"},
        {"setup name of a folder", {"--stub", "$STUB", "--setup", "sub", "-o", "$OUT", "$SRC"}, 1,
         "the setup program 'sub' matches no file"},
        {"volume size within the stub", {"--stub", "$STUB", "--volume-size", "1017", "-o", "$OUT", "$SRC"}, 1,
         "volume size 1017 leaves no room after the stub and the header (1017 bytes)"},
        {"backslash in a file name",
         {"--stub", "$STUB", "-o", "$OUT", "$SRC"}, 1, "a backslash in the name",
         adding([](const std::string& source) { WriteFile(source + "/a\\b.txt", "x"); })},
        {"device name in the folder",
         {"--stub", "$STUB", "-o", "$OUT", "$SRC"}, 1, "cannot be packed as 'sub/aux.txt'",
         adding([](const std::string& source) { WriteFile(source + "/sub/aux.txt", "x"); })},
        {"special file", {"--stub", "$STUB", "-o", "$OUT", "$SRC"}, 1, "pipe: not a regular file or folder",
         adding([](const std::string& source) { mkfifo((source + "/pipe").c_str(), 0600); })},
        {"link to a folder", {"--stub", "$STUB", "-o", "$OUT", "$SRC"}, 1, "a symbolic link to a folder",
         adding([](const std::string& source) { ASSERT_EQ(symlink("sub", (source + "/link").c_str()), 0); })},
        {"zip entry leaving the folder", {"--stub", "$STUB", "-o", "$OUT", "$SRC"}, 1,
         "the stub would refuse this archive:\nFile ../evil.txt is bad or corrupted.",
         zipOf({Entry("setup"), Entry("../evil.txt")})},
        {"zip entry with a drive", {"--stub", "$STUB", "-o", "$OUT", "$SRC"}, 1,
         "File c:/evil.txt is bad or corrupted.", zipOf({Entry("c:/evil.txt")})},
        {"zip entry name too long", {"--stub", "$STUB", "-o", "$OUT", "$SRC"}, 1,
         "': a part of the name is 300 bytes long, more than the 255 bytes that a POSIX file name holds (NAME_MAX)",
         zipOf({Entry(std::string(300, 'n'))})},
        {"zip entry with a bad CRC", {"--stub", "$STUB", "-o", "$OUT", "$SRC"}, 1,
         "File <extraction folder>/setup is bad or corrupted.", zipOf({badCrc})},
        {"zip entry encrypted", {"--stub", "$STUB", "-o", "$OUT", "$SRC"}, 1,
         "source.zip: entry 'setup' is encrypted; the stub extracts no encrypted entries: re-pack it without a "
         "password", zipOf({encrypted})},
        {"zip entry of another method", {"--stub", "$STUB", "-o", "$OUT", "$SRC"}, 1,
         "source.zip: entry 'setup' is compressed with bzip2 (method 12); the stub extracts stored and deflated "
         "entries: re-pack it", zipOf({bzip2})},
        {"zip without the setup program", {"--stub", "$STUB", "--setup", "setup.exe", "-o", "$OUT", "$SRC"}, 1,
         "the setup program 'setup.exe' matches no file", zipOf({Entry("bin/setup.exe/"), Entry("mysetup.exe")})},
        {"zip of 2 GiB that is no archive", {"--stub", "$STUB", "--volume-size", "650M", "-o", "$OUT", "$SRC"}, 1,
         "huge.zip: the source is neither a folder nor a ZIP file",
         [](const std::string& folder, const std::string&) {
             std::string path = folder + "/huge.zip";
             // truncate() changes the size of an existing file and creates none, so the empty file
             // has to come first.
             WriteFile(path, "");
             // The cast comes before the shift because 1 << 31 does not fit a 32-bit int. The
             // result, 2147483648, is one more than the largest signed 32-bit number. EXPECT is
             // used since ASSERT returns without a value, which a lambda returning a string cannot
             // do.
             EXPECT_EQ(truncate(path.c_str(), off_t(1) << 31), 0); // sparse: nothing to read
             return path;
         }},
        {"not a zip file", {"--stub", "$STUB", "-o", "$OUT", "$SRC"}, 1,
         "text.zip: the source is neither a folder nor a ZIP file",
         [](const std::string& folder, const std::string&) {
             // Nine bytes are fewer than the 22 of the smallest ZIP end record, so the name's .zip
             // ending must not be enough to have the file accepted.
             WriteFile(folder + "/text.zip", "just text");
             return folder + "/text.zip";
         }},
    };
}

// Replaces each occurrence from left to right and goes on searching behind the inserted text, so a
// replacement that contains the placeholder is not expanded again. The text to look for must not
// be empty: it would be found at each position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Each row gets a folder of its own, so a pipe, link or odd name added for one row cannot make the
// next one fail. An older package lies at the output path beforehand; it must come through with
// the same bytes.
TEST_F(OptionsTest, RefusesBeforeWritingAnything)
{
    for (const RefusalCase& test : RefusalCases()) {
        // The EXPECT checks let the loop go on after a failure, so the trace is what tells which
        // row failed.
        SCOPED_TRACE(test.name);
        ScratchFolder run;
        std::string source = run.Make("source");
        WriteFile(source + "/setup", "#!/bin/sh\n", 0755);
        WriteFile(source + "/mysetup", "#!/bin/sh\n", 0755);
        // Rows rely on this subfolder: one names "sub" as the setup program, one links to it and
        // one adds sub/aux.txt.
        WriteFile(source + "/sub/data.txt", "data\n");
        std::string outFolder = run.Make("out");
        std::string out = outFolder + "/package.bin";
        WriteFile(out, kOldPackage);
        // Calling an empty std::function throws, so rows without a maker keep the standard source.
        if (test.makeSource)
            source = test.makeSource(run.Path(), source);

        std::vector<std::string> args;
        // The argument is copied because the replacements change it, while the table row is const.
        for (std::string arg : test.args) {
            arg = Replace(arg, "$SRC", source);
            arg = Replace(arg, "$STUB", m_stub);
            arg = Replace(arg, "$OUT", out);
            args.push_back(Replace(arg, "$DIR", run.Path()));
        }
        RunOptions options;
        options.environment = test.environment;
        ChildResult result = Tool(args, options);
        EXPECT_EQ(result.code, test.status) << result.err;
        EXPECT_NE(result.err.find(Replace(test.message, "$DIR", run.Path())), std::string::npos) << result.err;
        // The prefix has to be the very first output on stderr, so nothing may be printed there
        // ahead of the message.
        EXPECT_EQ(result.err.compare(0, 11, "mkpackage: "), 0) << result.err;
        EXPECT_EQ(result.out, "");
        // A temporary file or a further volume left behind in the output folder would show up in
        // this list.
        EXPECT_EQ(ListNames(outFolder), std::vector<std::string>{"package.bin"});
        EXPECT_EQ(ReadFile(out), kOldPackage);
    }
}

TEST_F(OptionsTest, HelpAndVersion)
{
    ChildResult help = Tool({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.compare(0, 7, "Usage: "), 0) << help.out;
    EXPECT_NE(help.out.find("--volume-size SIZE"), std::string::npos);
    EXPECT_EQ(help.err, "");
    ChildResult version = Tool({"--version"});
    EXPECT_EQ(version.code, 0);
    // SFX_VERSION is joined to its neighbours as a string literal at compile time, so it must
    // expand to one.
    EXPECT_EQ(version.out, "mkpackage " SFX_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// Runs a copy of the tool from a folder of the test's own, so the test decides which stubs lie
// beside it. The first run finds none; later runs find what has been copied there in between.
TEST_F(OptionsTest, TakesTheStubBesideItWithoutStubOption)
{
    std::string bin = m_scratch.Make("bin");
    CopyFileBytes(MkPackagePath(), bin + "/mkpackage");
    std::string out = m_scratch.Make("out") + "/package.bin";
    RunOptions options;
    options.environment["TMPDIR"] = m_tmp;

    ChildResult missing = RunProgram({bin + "/mkpackage", "-o", out, m_source}, m_scratch.Path(), options);
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find(bin + "/sfxstub: cannot open the stub"), std::string::npos) << missing.err;

    CopyFileBytes(StubPath(), bin + "/sfxstub");
    // "-qo" bundles two short options and takes the output from the next argument; the "-vo" run
    // below has the output joined on instead. Both forms have to work.
    ChildResult made = RunProgram({bin + "/mkpackage", "-qo", out, m_source}, m_scratch.Path(), options);
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(CheckPackageArchive(out, SnapshotTree(m_source)), "");
    ChildResult named = RunProgram({bin + "/mkpackage", "-vo" + out, m_source}, m_scratch.Path(), options);
    ASSERT_EQ(named.code, 0) << named.err;
    std::string naming = "stub: " + bin + "/sfxstub (";
    EXPECT_EQ(named.out.compare(0, naming.size(), naming), 0) << named.out;
    std::string stub = ReadFile(StubPath());
    EXPECT_EQ(ReadFile(out).substr(0, stub.size()), stub);
    PackageLayout layout = ReadPackage(out);
    // The layout's stub size includes the padding after the stub. First volume size minus stub
    // size is what follows the padding, so the argument is the file's length without padding. With
    // a stub of 1000, padding of 8 and 500 bytes behind it, that is 1000 + 1508 - 1008 = 1500.
    EXPECT_EQ(layout.stubSize,
              stub.size() + pack::AlignmentPadding(stub.size() + layout.firstVolumeSize - layout.stubSize));
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & 0100, 0u) << "the first volume is not executable";

    // The Windows stub: beside the tool, else in share/sfxstub of the same
    // install; the message names the first place.
    std::string windowsOut = m_scratch.Path() + "/out/package.exe";
    // The same command runs three times and just the files around the tool change. The shared stub
    // has to be tried before the one beside the tool exists, because that one takes precedence.
    std::vector<std::string> windows{bin + "/mkpackage", "--target=windows", "-vo", windowsOut, m_source};
    ChildResult none = RunProgram(windows, m_scratch.Path(), options);
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find(bin + "/sfxstub.exe: cannot open the stub"), std::string::npos) << none.err;
    // This folder is a sibling of bin, which is why the tool reports the path through "bin/..".
    std::string share = m_scratch.Make("share/sfxstub");
    CopyFileBytes(StubPath(), share + "/sfxstub.exe");
    ChildResult shared = RunProgram(windows, m_scratch.Path(), options);
    EXPECT_EQ(shared.code, 0) << shared.err;
    naming = "stub: " + bin + "/../share/sfxstub/sfxstub.exe (";
    EXPECT_EQ(shared.out.compare(0, naming.size(), naming), 0) << shared.out;
    // The shared stub is still in place here, so this run shows which of the two wins.
    CopyFileBytes(StubPath(), bin + "/sfxstub.exe");
    ChildResult beside = RunProgram(windows, m_scratch.Path(), options);
    EXPECT_EQ(beside.code, 0) << beside.err;
    naming = "stub: " + bin + "/sfxstub.exe (";
    EXPECT_EQ(beside.out.compare(0, naming.size(), naming), 0) << beside.out;
}

TEST_F(OptionsTest, ZipSourceIsUsedByteForByte)
{
    // The spelling "Setup.exe" differs in case from the --setup value below on purpose.
    pack::ZipEntry stored = Entry("bin/Setup.exe", "program");
    stored.method = pack::kMethodStored;
    stored.unixMode = 0100755;
    std::vector<pack::ZipEntry> entries{stored, Entry("random.bin", NoiseBytes(5000, 4))};
    std::string zip = Zip("given.zip", entries);
    // The input is checked with other readers first, so a later failure points to the packing and
    // not to a bad archive.
    EXPECT_EQ(CheckWithOtherReaders(zip, ContentsOf(entries)), "");
    std::string out = m_scratch.Make("out") + "/package.exe";
    // The tail keeps the name as typed apart from the leading "./", giving "bin/setup.EXE", while
    // the summary shows the entry it matched, "bin/Setup.exe". The 5000 bytes of noise make the
    // archive overflow the first volume, which is therefore exactly 2000 bytes long.
    ChildResult result =
        Tool({"--stub", m_stub, "--setup", "./bin/setup.EXE", "--volume-size", "2000", "-o", out, zip});
    ASSERT_EQ(result.code, 0) << result.err;
    PackageLayout layout = ReadPackage(out);
    EXPECT_EQ(layout.archive, ReadFile(zip));
    EXPECT_EQ(layout.setupName, "bin/setup.EXE");
    EXPECT_EQ(layout.firstVolumeSize, 2000u);
    EXPECT_NE(result.out.find("setup program 'bin/Setup.exe'"), std::string::npos) << result.out;
}

TEST_F(OptionsTest, SummaryUnlessQuietAndProgressOnlyOnATerminal)
{
    std::string out = m_scratch.Make("out") + "/package.bin";
    std::vector<std::string> pack{"--stub", m_stub, "--volume-size", "3000", "-o", out, m_source};

    ChildResult plain = Tool(pack);
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(plain.out.find("wrote " + out + " (3000 bytes)"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("wrote " + m_scratch.Path() + "/out/package.z01"), std::string::npos) << plain.out;
    // Each progress line starts with a carriage return, so the absence of that character shows
    // that none was printed.
    EXPECT_EQ(plain.out.find('\r'), std::string::npos) << "progress on a file";

    std::vector<std::string> quiet = pack;
    quiet.insert(quiet.begin(), "--quiet");
    ChildResult silent = Tool(quiet);
    EXPECT_EQ(silent.code, 0);
    EXPECT_EQ(silent.out, "");

    RunOptions terminal;
    terminal.terminal = true;
    ChildResult shown = Tool(pack, terminal);
    EXPECT_EQ(shown.code, 0);
    EXPECT_NE(shown.out.find("\rpacking: "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\rwriting: "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("(100%)"), std::string::npos) << shown.out;
    // Quiet has to win over the terminal: neither progress nor summary may appear.
    ChildResult hidden = Tool(quiet, terminal);
    EXPECT_EQ(hidden.code, 0);
    EXPECT_EQ(hidden.out, "");
}

TEST_F(OptionsTest, ReplacesAnOlderPackageWhole)
{
    std::string out = m_scratch.Make("out") + "/package.bin";
    // With volumes of 2000 bytes the 1000-byte stub leaves less than 1000 for the archive in the
    // first one. Over 4000 bytes of noise remain, more than .z01 can hold, so .z02 exists as well.
    ChildResult split = Tool({"-q", "--stub", m_stub, "--volume-size", "2000", "-o", out, m_source});
    ASSERT_EQ(split.code, 0) << split.err;
    ASSERT_TRUE(PathExists(VolumeName(out, "z", 2)));
    EXPECT_EQ(CheckPackageArchive(out, SnapshotTree(m_source)), "");

    // One file now: the volumes of the older package go with it.
    ChildResult single = Tool({"--stub", m_stub, "-o", out, m_source});
    ASSERT_EQ(single.code, 0) << single.err;
    EXPECT_NE(single.out.find("removed " + VolumeName(out, "z", 1)), std::string::npos) << single.out;
    EXPECT_EQ(ListNames(m_scratch.Path() + "/out"), std::vector<std::string>{"package.bin"});
    EXPECT_EQ(Tool({"--verify", out}).code, 0);

    // A folder in the place of a volume: refused, the package untouched.
    std::string before = ReadFile(out);
    // The split into 2000-byte volumes needs this name again, as the first run showed, so the
    // folder is in the way.
    m_scratch.Make("out/package.z02");
    ChildResult blocked = Tool({"--stub", m_stub, "--volume-size", "2000", "-o", out, m_source});
    EXPECT_EQ(blocked.code, 1);
    EXPECT_NE(blocked.err.find("package.z02: is a folder"), std::string::npos) << blocked.err;
    EXPECT_EQ(ReadFile(out), before);
    // No .z01 may be there either: the refusal must not leave part of a new package behind.
    EXPECT_EQ(ListNames(m_scratch.Path() + "/out"), (std::vector<std::string>{"package.bin", "package.z02"}));
}

} // namespace
} // namespace tooltest
