// SPDX-License-Identifier: Zlib
// mkpackage --verify and the real stub agree on every package of a corpus
// of odd archives (hostile and damaged entries, names that collide only
// once extracted, archives written by Python's zipfile, Info-ZIP zip and
// bsdtar), on both targets: both accept it and take the same setup
// program, or both refuse it with the same message. Where mkpackage is
// stricter on purpose (a name twice, which the stub takes silently, or a
// method or encryption named for what it is), the row says its message.
#include <regex>

#include "StubCase.h"
#include "harness/ChildProcess.h"
#include "harness/TestFiles.h"

namespace e2e {
namespace {

// Declared ahead because the two types need each other: a row's build takes the fixture, and the
// fixture's base is a template over the row.
class AgreementTest;

struct CorpusRow {
    // Names the row, and with it the test.
    const char* label;
    // The archive of the package.
    std::string (*build)(AgreementTest& test);
    // Null means that mkpackage and the stub have to agree. Otherwise it is a part of the text
    // expected on mkpackage's stderr, and the stub's verdict is not compared.
    const char* own = nullptr; // mkpackage's own refusal, where it is stricter than the stub
};

// The corpus rows are built by free functions and lambdas, not by members, so what they need of
// the fixture is made public here.
class AgreementTest : public TableTest<CorpusRow> {
public:
    using StubCase::Archive;
    using StubCase::ProgramEntry;

    const Target& Tgt() const { return T(); }
    Workspace& Ws() { return m_ws; }

    // The setup program first, then extra, then the sample payload.
    std::string ArchiveOf(const std::vector<pack::ZipEntry>& extra) const
    {
        std::vector<pack::ZipEntry> entries{ProgramEntry(T().SetupName())};
        entries.insert(entries.end(), extra.begin(), extra.end());
        for (const pack::ZipEntry& entry : SamplePayload())
            entries.push_back(entry);
        return Archive(entries);
    }

    // The setup program and the sample payload as files in a folder
    // outside the sealed trees, packed by an outside tool run there.
    std::string ArchiveBy(const std::vector<std::string>& command)
    {
        // The command has to write archive.zip into this folder, since that is the name read back
        // below.
        fs::path source = m_ws.Out() / "source";
        fs::create_directories(source);
        for (const pack::ZipEntry& entry : SamplePayload()) {
            // A name that ends in '/' stands for a folder and has no data to write.
            if (entry.name.back() == '/')
                fs::create_directories(source / entry.name);
            else
                WriteFile(source / entry.name, entry.data);
        }
        WriteFile(source / T().SetupName(), ReadFile(T().SetupProgram()), 0755);
        sfxtest::RunOptions options;
        options.workingFolder = source.string();
        // The logs go beside the source folder, not into it, because the tools pack "." and would
        // take them into the archive.
        options.logFolder = m_ws.Out().string();
        sfxtest::ChildResult made = sfxtest::RunProgram(command, options);
        // An ASSERT cannot be used in a function that returns a value. The failure is recorded
        // here, and the test stops on it through HasFailure() once build returns.
        EXPECT_EQ(made.code, 0) << command[0] << ": " << made.err;
        std::string archive = ReadFile(source / "archive.zip");
        fs::remove_all(source);
        return archive;
    }

    // The stub's message with its working folder and temporary archive
    // written as mkpackage writes them, and '/' for every separator.
    std::string StubMessage(const std::string& text) const
    {
        std::string work = Quote(T().HostPath(m_ws.Tmp()) + T().Separator()) + kWorkPattern;
        // The archive's path begins with the working folder's, so it has to be replaced first. The
        // other way round, its start would already read "<extraction folder>" and this pattern
        // would no longer match.
        std::string message = std::regex_replace(
            text, std::regex(work + Quote(std::string(1, T().Separator())) + kArchivePattern), "<temporary archive>");
        message = std::regex_replace(message, std::regex(work), "<extraction folder>");
        // Done last, because the patterns above look for the target's own separator. It also
        // changes backslashes that belong to an entry's name, which is why the test treats
        // mkpackage's message the same way.
        for (char& c : message)
            if (c == '\\')
                c = '/';
        return message;
    }
};

// A package that is sound but for one entry's name, so that a refusal can only be due to that
// name.
std::string EntryRow(AgreementTest& t, const std::string& name)
{
    return t.ArchiveOf({FileEntry(name, "should never be written\n")});
}

// The entry starts out sound, with 5000 bytes of data, and damage then overwrites single fields.
// The sizes claimed in the rows are to be read against those 5000 bytes.
pack::ZipEntry Damaged(const std::string& name, void (*damage)(pack::ZipEntry& entry))
{
    pack::ZipEntry entry = FileEntry(name, std::string(5000, 'd'));
    damage(entry);
    return entry;
}

// Each build gets the fixture because the archive depends on the target: the setup program and its
// name differ between them.
const CorpusRow kCorpus[] = {
    {"sample", [](AgreementTest& t) { return t.ArchiveOf({}); }},
    // Names the stub refuses.
    {"parent_folder", [](AgreementTest& t) { return EntryRow(t, "../evil.txt"); }},
    {"parent_folder_inside", [](AgreementTest& t) { return EntryRow(t, "docs/../../evil.txt"); }},
    {"parent_folder_backslash", [](AgreementTest& t) { return EntryRow(t, "docs\\..\\..\\evil.txt"); }},
    {"absolute_path", [](AgreementTest& t) { return EntryRow(t, "/tmp/evil.txt"); }},
    {"absolute_path_backslash", [](AgreementTest& t) { return EntryRow(t, "\\evil.txt"); }},
    {"drive_letter", [](AgreementTest& t) { return EntryRow(t, "C:evil.txt"); }},
    {"device_name", [](AgreementTest& t) { return EntryRow(t, "CON"); }},
    {"device_name_in_a_folder", [](AgreementTest& t) { return EntryRow(t, "docs/aux.txt"); }},
    {"trailing_dot", [](AgreementTest& t) { return EntryRow(t, "docs/name."); }},
    {"huge_entry_name_length",
     [](AgreementTest& t) {
         pack::ZipEntry entry = FileEntry("long.txt", "text");
         // The name has 8 bytes, while the length stored for it is 65535, far more than this small
         // archive can hold.
         entry.storedNameLength = 0xFFFF;
         return t.ArchiveOf({entry});
     }},
    // Damaged entries.
    {"zip_bomb_claims_4_GB",
     [](AgreementTest& t) {
         // The largest value of a 32-bit size, one byte short of 4 GiB, claimed for 5000 bytes.
         return t.ArchiveOf({Damaged("bomb.bin", [](pack::ZipEntry& e) { e.uncompressedSize = 0xFFFFFFFFu; })});
     }},
    {"size_claimed_larger",
     [](AgreementTest& t) {
         // 1000 bytes more than the data yields, so unpacking ends before the claimed size is
         // reached.
         return t.ArchiveOf({Damaged("docs/lie.txt", [](pack::ZipEntry& e) { e.uncompressedSize = 6000; })});
     }},
    {"size_claimed_smaller",
     [](AgreementTest& t) {
         // 4900 bytes fewer than the data yields, so unpacking would run past the claimed size.
         return t.ArchiveOf({Damaged("docs/lie.txt", [](pack::ZipEntry& e) { e.uncompressedSize = 100; })});
     }},
    {"wrong_crc",
     [](AgreementTest& t) {
         return t.ArchiveOf({Damaged("docs/crc.txt", [](pack::ZipEntry& e) { e.crc = 0x12345678; })});
     }},
    {"damaged_deflate_data",
     [](AgreementTest& t) {
         // The low three bits of the first 0xFF announce a last block of type 3, which deflate
         // reserves, so decoding fails at the very first block header.
         return t.ArchiveOf(
             {Damaged("docs/damaged.txt", [](pack::ZipEntry& e) { e.compressed = std::string(64, '\xFF'); })});
     }},
    {"unknown_method",
     [](AgreementTest& t) {
         // Only the method number is changed. The message expected from mkpackage names the
         // method, so this row rests on own and not on the stub's wording.
         return t.ArchiveOf({Damaged("docs/method.txt", [](pack::ZipEntry& e) { e.method = 12; })});
     },
     "entry 'docs/method.txt' is compressed with bzip2 (method 12)"},
    {"encrypted_entry",
     [](AgreementTest& t) { return t.ArchiveOf({Damaged("docs/secret.txt", [](pack::ZipEntry& e) { e.flags = 1; })}); },
     "entry 'docs/secret.txt' is encrypted"},
    {"no_entries", [](AgreementTest& t) { return t.Archive({}); },
     "matches no file of the archive: the stub would start nothing"},
    {"not_a_zip", [](AgreementTest&) { return std::string("just text, no archive\n"); }},
    // Names that collide only once extracted.
    {"file_where_a_folder_goes",
     [](AgreementTest& t) { return t.ArchiveOf({FileEntry("f", "a file\n"), FileEntry("f/inner.txt", "inner\n")}); }},
    {"file_then_folder_entry",
     [](AgreementTest& t) { return t.ArchiveOf({FileEntry("f", "a file\n"), FileEntry("f/", "")}); }},
    {"folder_entry_then_file",
     [](AgreementTest& t) { return t.ArchiveOf({FileEntry("d/", ""), FileEntry("d", "a file\n")}); }},
    {"same_name_twice",
     [](AgreementTest& t) { return t.ArchiveOf({FileEntry("twice.txt", "one\n"), FileEntry("twice.txt", "two\n")}); },
     "entry 'twice.txt' is in the archive twice"},
    {"names_that_differ_in_case",
     [](AgreementTest& t) {
         // mkpackage is expected to compare names without regard to case on both targets, and to
         // name the later of the two entries.
         return t.ArchiveOf({FileEntry("README.txt", "upper\n"), FileEntry("readme.txt", "lower\n")});
     },
     "entry 'readme.txt' is in the archive twice"},
    {"file_where_a_folder_goes_in_other_case",
     [](AgreementTest& t) { return t.ArchiveOf({FileEntry("f", "a file\n"), FileEntry("F/inner.txt", "inner\n")}); }},
    {"folder_where_a_file_goes_in_other_case",
     [](AgreementTest& t) { return t.ArchiveOf({FileEntry("D/x.txt", "x\n"), FileEntry("d", "a file\n")}); }},
    {"folders_that_differ_in_case",
     [](AgreementTest& t) {
         return t.ArchiveOf({FileEntry("Lib/a.txt", "a\n"), FileEntry("lib/b.txt", "b\n"), FileEntry("LIB/a.txt", "c\n")});
     }},
    {"setup_program_below_one_of_the_same_name",
     [](AgreementTest& t) {
         // Archive() is called directly because ArchiveOf() would put the setup program first.
         // Here the one in the subfolder comes first, and the test compares full paths, so it
         // notices if mkpackage names one program and the stub starts the other.
         std::string name = t.Tgt().SetupName();
         return t.Archive({t.ProgramEntry("3rdparty/vcredist/" + name), t.ProgramEntry(name)});
     }},
    // Archives by other writers.
    {"python_zipfile",
     [](AgreementTest& t) { return t.ArchiveBy({"python3", "-m", "zipfile", "-c", "archive.zip", "."}); }},
    {"infozip_zip", [](AgreementTest& t) { return t.ArchiveBy({"zip", "-q", "-r", "archive.zip", "."}); }},
    {"bsdtar", [](AgreementTest& t) { return t.ArchiveBy({"bsdtar", "--format", "zip", "-cf", "archive.zip", "."}); }},
};

// Packs the row's archive into a first volume, lets mkpackage judge it, then runs the stub on the
// same file. One of three checks follows: mkpackage's own refusal, acceptance by both, or refusal
// by both with one message.
TEST_P(AgreementTest, VerifyAndTheStubAgree)
{
    std::string archive = R().build(*this);
    // Stops if an outside tool failed in ArchiveBy(), as the archive read back would be no fair
    // test of either program.
    ASSERT_FALSE(HasFailure());
    WriteFirstVolume(FirstVolume(), pack::BuildTail(T().SetupName(), "z", uint32_t(archive.size()), archive));
    // A temporary folder for mkpackage alone, so that whatever it leaves behind can be told from
    // the stub's files and the logs. It is made before the workspace is sealed.
    fs::create_directories(m_ws.Out() / "verify-tmp");
    m_ws.Seal();

    sfxtest::RunOptions options;
    options.environment["TMPDIR"] = (m_ws.Out() / "verify-tmp").string();
    options.logFolder = m_ws.Out().string();
    sfxtest::ChildResult verified = sfxtest::RunProgram({SFX_E2E_NATIVE_MKPACKAGE, "--verify", FirstVolume().string()}, options);
    EXPECT_TRUE(sfxtest::ListNames((m_ws.Out() / "verify-tmp").string()).empty()) << "mkpackage left files";

    RunResult result = T().Run(Request());
    // The stub has run here too, but of its behaviour only the clean-up at the end is checked.
    if (R().own) {
        EXPECT_EQ(verified.code, 1) << verified.out;
        EXPECT_NE(verified.err.find(R().own), std::string::npos) << verified.err;
    } else if (verified.code == 0) {
        ExpectNoBox(result);
        sfxtest::SetupReport report = sfxtest::ReadSetupReport(ReportPath().string());
        ASSERT_TRUE(report.exists) << "mkpackage accepts the package, the stub runs no setup program";
        std::smatch found;
        // found keeps iterators into this string, so it has to live as long as found is read.
        std::string summary = verified.out;
        ASSERT_TRUE(std::regex_search(summary, found, std::regex("setup program '([^']*)'"))) << summary;
        // The path reported by the program that ran has to match, as a whole, the entry named by
        // mkpackage inside the working folder. The same file name in another subfolder does not
        // pass.
        EXPECT_TRUE(std::regex_match(report.program, std::regex(InWork(m_ws.Tmp(), found[1].str()))))
            << "the stub ran " << report.program << ", mkpackage names " << found[1].str();
    } else {
        const std::string refused = "the stub would refuse this package:\n";
        size_t at = verified.err.find(refused);
        // Without this line in the output, mkpackage refused for something the stub would not
        // mind, and the row would need own. It also has to hold before at is used in the sum
        // below.
        ASSERT_NE(at, std::string::npos) << "mkpackage refuses for a reason of its own: " << verified.err
                                         << "\nthe stub: " << result.Describe();
        std::string message = verified.err.substr(at + refused.size());
        // Drops just the line feed that ends the output. Line feeds inside a message of several
        // lines stay and are compared.
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        for (char& c : message)
            if (c == '\\')
                c = '/';
        EXPECT_EQ(result.exitCode, 1) << result.Describe();
        // Fatal, because boxes[0] is read next.
        ASSERT_EQ(result.boxes.size(), 1u) << "mkpackage refuses: " << message << "\nthe stub: " << result.Describe();
        // A relay trace can cut a long text short, and then there is no full message to compare.
        // The exit code, the single box and the absent report are still checked.
        if (!result.boxes[0].truncated) {
            EXPECT_EQ(StubMessage(result.boxes[0].text), message);
        }
        EXPECT_FALSE(fs::exists(ReportPath())) << "the setup program ran";
    }
    // Holds for all three outcomes: accepted or refused, the stub has to clean up after itself.
    ExpectNothingLeft();
}

// Every row runs on every target, so a row's own message has to fit both.
INSTANTIATE_TEST_SUITE_P(E2e, AgreementTest,
                         ::testing::Combine(::testing::ValuesIn(Targets()), ::testing::ValuesIn(kCorpus)),
                         TableNamer());

} // namespace
} // namespace e2e
