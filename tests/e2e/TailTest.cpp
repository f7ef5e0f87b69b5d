// SPDX-License-Identifier: Zlib
// First volumes whose tail does not hold together, on both targets: each is
// refused before anything is created, with "File <first volume> is bad or
// corrupted.", and the run ends with exit code 1.
#include "StubCase.h"

namespace e2e {
namespace {

// The four low bytes of value, lowest first. The unsigned conversion keeps a negative number's
// two's complement bits, so -16 becomes F0 FF FF FF. A value wider than 32 bits would lose its
// upper half.
std::string Int32(int64_t value)
{
    uint32_t bits = uint32_t(value);
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += char((bits >> (8 * i)) & 0xFF);
    return out;
}

// The fields of a tail, each settable to a lie.
struct RawTail {
    std::string name = "setup";
    std::string prefix = "z";
    std::string piece;
    int64_t nameLength = -1;   // -1: name.size()
    int64_t prefixLength = -1; // -1: prefix.size()
    int64_t total = -1;        // -1: piece.size()
    int64_t tailLength = -1;   // -1: the bytes written
    // Needed because -1 doubles as the mark for an honest length. It acts on all four numbers at
    // once, so a row that sets it has to fill in the honest ones by hand.
    bool lengthsAsGiven = false; // use the values above even when -1

    // Lays the tail out as name length, name, total, prefix length, prefix, piece and tail length.
    // Honest values are taken from the strings at the time of the call, so a row may change name
    // or prefix at any point before it.
    std::string Bytes() const
    {
        auto pick = [&](int64_t value, size_t actual) { return lengthsAsGiven || value != -1 ? value : int64_t(actual); };
        std::string tail = Int32(pick(nameLength, name.size())) + name + Int32(pick(total, piece.size())) +
                           Int32(pick(prefixLength, prefix.size())) + prefix + piece;
        // The tail length counts its own four bytes. With "setup", "z" and a piece of 100 bytes, 4
        // + 5 + 4 + 4 + 1 + 100 gives 118, and 122 is written.
        return tail + Int32(pick(tailLength, tail.size() + 4));
    }
};

// make is a plain function pointer, so its lambdas can capture nothing. What depends on the target
// or the payload reaches them through the two arguments.
struct TailRow {
    const char* label;
    // The bytes after the stub; stubSize is the stub's length, archive a
    // whole, valid archive.
    std::string (*make)(size_t stubSize, const std::string& archive);
};

// An honest tail around the archive. The lengths stay at -1, and Bytes() works them out.
RawTail Valid(const std::string& archive)
{
    RawTail tail;
    tail.piece = archive;
    return tail;
}

const TailRow kTailRows[] = {
    {"no_package_at_all", [](size_t, const std::string&) { return std::string(); }},
    {"tail_length_zero",
     [](size_t, const std::string& a) {
         RawTail t = Valid(a);
         t.tailLength = 0;
         return t.Bytes();
     }},
    {"tail_length_below_16",
     [](size_t, const std::string&) {
         // With name, prefix and piece empty, only the four numbers are left, 16 bytes in all. The
         // 15 is therefore one less than the smallest tail this layout can have.
         RawTail t;
         t.name = "";
         t.prefix = "";
         t.tailLength = 15;
         return t.Bytes();
     }},
    {"tail_length_past_the_file",
     [](size_t stubSize, const std::string& a) {
         RawTail t = Valid(a);
         // The inner Bytes() still writes the honest length, but its size is already final, as the
         // number takes four bytes whatever its value. The sum is the size of the whole file, and
         // one more puts the start of the tail before the file's first byte.
         t.tailLength = int64_t(stubSize + t.Bytes().size() + 1);
         return t.Bytes();
     }},
    {"tail_length_negative",
     [](size_t, const std::string& a) {
         RawTail t = Valid(a);
         t.tailLength = -16;
         t.lengthsAsGiven = true;
         // The flag turns off the derived lengths, so the honest ones are given here: 5 for
         // "setup", 1 for "z" and the archive's size. Only the tail length is a lie.
         t.nameLength = 5;
         t.prefixLength = 1;
         t.total = int64_t(a.size());
         return t.Bytes();
     }},
    {"name_length_past_the_tail",
     [](size_t, const std::string& a) {
         RawTail t = Valid(a);
         t.nameLength = int64_t(a.size() + 100);
         return t.Bytes();
     }},
    {"name_length_negative",
     [](size_t, const std::string& a) {
         RawTail t = Valid(a);
         t.lengthsAsGiven = true;
         t.nameLength = -5;
         t.prefixLength = 1;
         t.total = int64_t(a.size());
         return t.Bytes();
     }},
    {"total_negative",
     [](size_t, const std::string& a) {
         RawTail t = Valid(a);
         t.lengthsAsGiven = true;
         t.nameLength = 5;
         t.prefixLength = 1;
         t.total = -100;
         return t.Bytes();
     }},
    {"prefix_length_past_the_tail",
     [](size_t, const std::string& a) {
         RawTail t = Valid(a);
         // Behind the prefix length come one byte of prefix, the archive and the four bytes of the
         // tail length, a.size() + 5 in all. A prefix this long would swallow the tail length too.
         t.prefixLength = int64_t(a.size() + 5);
         return t.Bytes();
     }},
    {"prefix_length_negative",
     [](size_t, const std::string& a) {
         RawTail t = Valid(a);
         t.lengthsAsGiven = true;
         t.nameLength = 5;
         t.prefixLength = -1;
         t.total = int64_t(a.size());
         return t.Bytes();
     }},
    {"no_room_for_the_total",
     [](size_t, const std::string&) {
         RawTail t;
         t.name = "abcdefgh"; // 4 + 8 + the tail length: 16 bytes, and no total
         return Int32(8) + t.name + Int32(16);
     }},
    {"no_room_for_the_prefix_length",
     [](size_t, const std::string&) { return Int32(4) + "abcd" + Int32(0) + Int32(16); }},
    {"zero_byte_in_the_name",
     [](size_t, const std::string& a) {
         RawTail t = Valid(a);
         // The explicit size keeps the bytes behind the zero, where a plain literal would end at
         // "set". The name length written is an honest 6, so the zero byte is all that is wrong.
         t.name = std::string("set\0up", 6);
         return t.Bytes();
     }},
    {"zero_byte_in_the_prefix",
     [](size_t, const std::string& a) {
         RawTail t = Valid(a);
         t.prefix = std::string("z\0", 2);
         return t.Bytes();
     }},
};

using TailTest = TableTest<TailRow>;

TEST_P(TailTest, IsRefusedBeforeAnythingIsCreated)
{
    // The program is packed under RawTail's default name on both targets, so a row that leaves the
    // name alone names an entry that exists.
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(ProgramEntry("setup"));
    WriteFirstVolume(FirstVolume(), R().make(StubBytes().size(), Archive(entries)));
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectBox(result, Quote("File " + T().HostPath(FirstVolume()) + " is bad or corrupted."));
    // No report means that the setup program was never started.
    EXPECT_FALSE(fs::exists(ReportPath()));
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, TailTest, ::testing::Combine(::testing::ValuesIn(Targets()), ::testing::ValuesIn(kTailRows)),
                         TableNamer());

// The same tail with honest fields is accepted: the table's package is
// valid but for the lie of each row.
using HonestTailTest = TargetTest;

// Guards the table above: if RawTail's layout were itself wrong, its rows would be refused for
// that and prove nothing about their lies.
TEST_P(HonestTailTest, Installs)
{
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(ProgramEntry(T().SetupName()));
    RawTail tail = Valid(Archive(entries));
    // Set after Valid() but before Bytes(), so the name length follows the new name.
    tail.name = T().SetupName();
    WriteFirstVolume(FirstVolume(), tail.Bytes());
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, HonestTailTest, ::testing::ValuesIn(Targets()), TargetNamer());

} // namespace
} // namespace e2e
