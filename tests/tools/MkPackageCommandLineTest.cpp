// SPDX-License-Identifier: Zlib
// mkpackage's command line as getopt_long reads one: bundled short options,
// attached values, long options with '=' and shortened, operands between
// options, "--" ending the options; and what it refuses, with which message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Options.h"

namespace {

using mkpackage::Mode;
using mkpackage::Options;
using mkpackage::UsageError;

// Runs the parser on args as main would, with the program name put in front. The third argument
// takes the place of the SOURCE_DATE_EPOCH variable, so a test doesn't depend on the real
// environment; null means it is not set.
Options Parse(std::vector<std::string> args, const char* sourceDateEpoch = nullptr)
{
    // Must come before the pointers are taken, since inserting moves the strings.
    args.insert(args.begin(), "mkpackage");
    // The pointers lead into args, which is this function's own copy, so the parser gets writable
    // text and the caller's table stays as it was. An empty argument still yields a valid pointer,
    // to its terminator.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    // Closes the array as the C convention for argv demands; the count passed below is that of
    // args and leaves this null out.
    argv.push_back(nullptr);
    return mkpackage::ParseOptions(int(args.size()), argv.data(), sourceDateEpoch);
}

// The options that decide a pack run, as one comparable line.
std::string Describe(const Options& o)
{
    // The flags come out in this fixed order, not that of the command line, so expected lines must
    // follow it too. A title is shown whenever progress is on, which tells an empty title ("
    // progress=") from no progress at all. Mode, target and verifyDir are not part of the line and
    // need checks of their own.
    return "out=" + o.output + " src=" + o.source + " stub=" + o.stub + " setup=" + o.setupName +
           " prefix=" + o.volumePrefix + " size=" + std::to_string(o.volumeSize) + " level=" +
           std::to_string(o.level) + " mtime=" + (o.mtime ? std::to_string(*o.mtime) : "-") +
           (o.quiet ? " quiet" : "") + (o.verbose ? " verbose" : "") + (o.list ? " list" : "") +
           (o.progress ? " progress=" + o.progressTitle : "") + (o.passArguments ? " pass-arguments" : "") +
           (o.exitCode ? " exit-code" : "") + (o.unattended ? " unattended" : "");
}

// What a run with only an output and a source gives: prefix z, no volume size, level 6 and no
// time. Rows append the flags they expect, so a changed default shows up in nearly the whole
// table.
const std::string kPlain = "out=OUT src=SRC stub= setup= prefix=z size=0 level=6 mtime=-";

// args leaves out the program name, which Parse adds; expected is the full line from Describe.
struct FormCase {
    std::vector<std::string> args;
    std::string expected;
};

TEST(CommandLineTest, AcceptsTheConventionalForms)
{
    // A short option that needs a value takes the rest of its word, or else the next word whatever
    // it looks like: "-qoOUT" is -q and then -o with "OUT", while "-o -q SRC" names the output
    // "-q". Where options repeat or contradict each other the later one wins, so "-vq" ends quiet
    // and "-qv" verbose. Size suffixes are binary: 650M is 650 * 1048576 = 681574400.
    const FormCase cases[] = {
        {{"-o", "OUT", "SRC"}, kPlain},
        {{"-oOUT", "SRC"}, kPlain},
        {{"--output", "OUT", "SRC"}, kPlain},
        {{"--output=OUT", "SRC"}, kPlain},
        {{"--out=OUT", "SRC"}, kPlain},
        {{"SRC", "-o", "OUT"}, kPlain},
        {{"-qo", "OUT", "SRC"}, kPlain + " quiet"},
        {{"-qoOUT", "SRC"}, kPlain + " quiet"},
        {{"-vq", "-o", "OUT", "SRC"}, kPlain + " quiet"},
        {{"-qv", "-o", "OUT", "SRC"}, kPlain + " verbose"},
        {{"--verbose", "-o", "OUT", "SRC"}, kPlain + " verbose"},
        {{"-q", "-o", "OUT", "--", "SRC"}, kPlain + " quiet"},
        {{"-o", "OUT", "--", "-q"}, "out=OUT src=-q stub= setup= prefix=z size=0 level=6 mtime=-"},
        {{"-o", "OUT", "-"}, "out=OUT src=- stub= setup= prefix=z size=0 level=6 mtime=-"},
        {{"-o", "-q", "SRC"}, "out=-q src=SRC stub= setup= prefix=z size=0 level=6 mtime=-"},
        {{"-o", "--", "SRC"}, "out=-- src=SRC stub= setup= prefix=z size=0 level=6 mtime=-"},
        {{"--stub=S", "--setup", "x=y", "--prefix=p", "--volume-size=2K", "--level", "9", "--mtime=5", "-oOUT",
          "SRC"},
         "out=OUT src=SRC stub=S setup=x=y prefix=p size=2048 level=9 mtime=5"},
        {{"--vol", "650M", "--lev=0", "-o", "OUT", "SRC"},
         "out=OUT src=SRC stub= setup= prefix=z size=681574400 level=0 mtime=-"},
        {{"--stub=", "-o", "OUT", "SRC"}, kPlain},
        {{"-o", "A", "-o", "OUT", "SRC"}, kPlain},
        {{"--level=12", "-o", "OUT", "SRC"}, "out=OUT src=SRC stub= setup= prefix=z size=0 level=12 mtime=-"},
        {{"--level", "10", "-o", "OUT", "SRC"}, "out=OUT src=SRC stub= setup= prefix=z size=0 level=10 mtime=-"},
        // The stub's options; a title only after '=' (a word after a
        // space is an operand).
        {{"--progress", "-o", "OUT", "SRC"}, kPlain + " progress="},
        {{"--progress=", "-o", "OUT", "SRC"}, kPlain + " progress="},
        {{"--progress=Example Setup 2.1", "-o", "OUT", "SRC"}, kPlain + " progress=Example Setup 2.1"},
        {{"--prog=\xCE\x95\xCE\xB3\xCE\xBA\xCE\xB1\xCF\x84\xCE\xAC\xCF\x83\xCF\x84\xCE\xB1\xCF\x83\xCE\xB7 \xF0\x9F\x93\xA6",
          "-o", "OUT", "SRC"},
         kPlain + " progress=\xCE\x95\xCE\xB3\xCE\xBA\xCE\xB1\xCF\x84\xCE\xAC\xCF\x83\xCF\x84\xCE\xB1\xCF\x83\xCE\xB7 \xF0\x9F\x93\xA6"},
        {{"--progress=" + std::string(256, 'x'), "-o", "OUT", "SRC"}, kPlain + " progress=" + std::string(256, 'x')},
        {{"--progress=a", "--progress=b", "-o", "OUT", "SRC"}, kPlain + " progress=b"},
        {{"--pass-arguments", "--exit-code", "--unattended", "-o", "OUT", "SRC"},
         kPlain + " pass-arguments exit-code unattended"},
        {{"--pass", "--exit", "--un", "--progress", "-o", "OUT", "SRC"},
         kPlain + " progress= pass-arguments exit-code unattended"},
    };
    for (const FormCase& test : cases) {
        std::string line;
        for (const std::string& arg : test.args)
            line += " " + arg;
        SCOPED_TRACE(line);
        // Catching the refusal inside the loop turns it into a failure of this row, and the
        // remaining rows still run.
        try {
            Options options = Parse(test.args);
            EXPECT_EQ(options.mode, Mode::Pack);
            EXPECT_EQ(Describe(options), test.expected);
        } catch (const UsageError& error) {
            ADD_FAILURE() << "refused: " << error.what();
        }
    }
}

// Help is settled before "--bogus" could be refused. "--verify" counts as an exact name although
// it also begins "--verify-dir", whereas "--verify-d" is a shortening that only the longer name
// fits.
TEST(CommandLineTest, ModesAndTheTimeFromTheEnvironment)
{
    EXPECT_EQ(Parse({"--help", "--bogus"}).mode, Mode::Help);
    EXPECT_EQ(Parse({"-h"}).mode, Mode::Help);
    EXPECT_EQ(Parse({"-qh"}).mode, Mode::Help);
    EXPECT_EQ(Parse({"--version"}).mode, Mode::Version);
    EXPECT_EQ(Parse({"--verify-d=T", "--verify", "PKG"}).verifyDir, "T");
    EXPECT_EQ(Parse({"--list", "PKG"}).mode, Mode::Verify); // --list alone lists a package

    Options verify = Parse({"--list", "PKG", "--verify", "-q"});
    EXPECT_EQ(verify.mode, Mode::Verify);
    // In verify mode the operand is stored in output, not in source.
    EXPECT_EQ(verify.output, "PKG");
    EXPECT_TRUE(verify.list && verify.quiet);
    EXPECT_EQ(Parse({"--verify", "--", "-PKG"}).output, "-PKG");

    // An explicit --mtime beats the environment's time, and an empty variable counts as unset.
    EXPECT_EQ(*Parse({"-o", "OUT", "SRC"}, "1700000000").mtime, 1700000000);
    EXPECT_EQ(*Parse({"--mtime", "7", "-o", "OUT", "SRC"}, "1700000000").mtime, 7);
    EXPECT_FALSE(Parse({"-o", "OUT", "SRC"}, "").mtime);

    EXPECT_EQ(Parse({"--target=windows", "-o", "OUT", "SRC"}).target, mkpackage::Target::Windows);
    EXPECT_EQ(Parse({"--target", "native", "-o", "OUT", "SRC"}).target, mkpackage::Target::Native);
}

// message need only be the beginning of the error text, so a row can stop before the advice that
// follows.
struct RefusalCase {
    std::vector<std::string> args;
    std::string message;
};

TEST(CommandLineTest, RefusesWithTheReason)
{
    // Errors name the option in full even if it was shortened ("--out" is reported as --output),
    // but an ambiguous word is quoted as typed, with its candidates. After "--" even "--help" is
    // an operand, so that row fails for want of an output. The title rows sit at the edges: 257
    // characters against the 256 accepted above, a control character beyond ASCII (C2 85), an
    // overlong form (C0 AF) and an encoded surrogate (ED A0 80).
    const RefusalCase cases[] = {
        {{}, "no output named: give -o OUT"},
        {{"-o", "OUT"}, "no source named: give a folder or a ZIP file"},
        {{"-o", "OUT", "A", "B"}, "more than one source given: pack one folder or ZIP file"},
        {{"-o", "OUT", "--", "A", "B"}, "more than one source given: pack one folder or ZIP file"},
        {{"SRC", "-o"}, "option -o needs a value"},
        {{"SRC", "-qo"}, "option -o needs a value"},
        {{"SRC", "--output"}, "option --output needs a value"},
        {{"SRC", "--out"}, "option --output needs a value"},
        {{"-qx", "-o", "OUT", "SRC"}, "unknown option -x"},
        {{"-O", "OUT", "SRC"}, "unknown option -O"},
        {{"--bogus", "-o", "OUT", "SRC"}, "unknown option --bogus"},
        {{"--bogus=1", "-o", "OUT", "SRC"}, "unknown option --bogus"},
        {{"--outputs=OUT", "SRC"}, "unknown option --outputs"},
        {{"--quiet=yes", "-o", "OUT", "SRC"}, "option --quiet takes no value"},
        {{"--qu=yes", "-o", "OUT", "SRC"}, "option --quiet takes no value"},
        {{"--ver", "PKG"}, "option --ver is ambiguous: --version, --verify, --verbose, --version-info"},
        {{"--vers", "PKG"}, "option --vers is ambiguous: --version, --version-info"},
        {{"--", "--help"}, "no output named: give -o OUT"},
        {{"-o", "", "SRC"}, "the output name is empty"},
        {{"--output=", "SRC"}, "the output name is empty"},
        {{"--level", "13", "-o", "OUT", "SRC"}, "invalid compression level '13': give 0 (store) to 12 (smallest)"},
        {{"--level", "012", "-o", "OUT", "SRC"}, "invalid compression level '012'"},
        {{"--level", "06", "-o", "OUT", "SRC"}, "invalid compression level '06'"},
        {{"--level", "", "-o", "OUT", "SRC"}, "invalid compression level ''"},
        {{"--level", "-1", "-o", "OUT", "SRC"}, "invalid compression level '-1'"},
        {{"--progress=a\tb", "-o", "OUT", "SRC"}, "invalid --progress title: it holds a control character"},
        {{"--progress=\x1B[31m", "-o", "OUT", "SRC"}, "invalid --progress title: it holds a control character"},
        {{"--progress=next\xC2\x85line", "-o", "OUT", "SRC"}, "invalid --progress title: it holds a control character"},
        {{"--progress=caf\xE9", "-o", "OUT", "SRC"}, "invalid --progress title: it is not valid UTF-8"},
        {{"--progress=\xC0\xAF", "-o", "OUT", "SRC"}, "invalid --progress title: it is not valid UTF-8"},
        {{"--progress=\xED\xA0\x80", "-o", "OUT", "SRC"}, "invalid --progress title: it is not valid UTF-8"},
        {{"--progress=" + std::string(257, 'x'), "-o", "OUT", "SRC"},
         "invalid --progress title: it is longer than 256 characters"},
        {{"--pass-arguments=yes", "-o", "OUT", "SRC"}, "option --pass-arguments takes no value"},
        {{"--exit-code=0", "-o", "OUT", "SRC"}, "option --exit-code takes no value"},
        {{"--pr", "-o", "OUT", "SRC"}, "option --pr is ambiguous: --prefix, --progress"},
        {{"--verify", "--progress", "PKG"}, "--verify takes only --list, --quiet, --verbose, --verify-dir and the package"},
        {{"--verify", "--unattended", "PKG"}, "--verify takes only --list, --quiet, --verbose, --verify-dir and the package"},
        {{"--volume-size=1.5M", "-o", "OUT", "SRC"}, "invalid volume size '1.5M'"},
        {{"--mtime=-1", "-o", "OUT", "SRC"}, "invalid --mtime '-1'"},
        {{"--prefix=a:b", "-o", "OUT", "SRC"}, "invalid volume prefix 'a:b'"},
        {{"--list", "-o", "OUT", "SRC"}, "--list lists a package: it goes with no option of packing"},
        {{"--verif", "PKG"}, "option --verif is ambiguous: --verify, --verify-dir"},
        {{"--target=mac", "-o", "OUT", "SRC"}, "invalid target 'mac': give native or windows"},
        {{"--verify", "-o", "OUT", "PKG"}, "--verify takes only --list, --quiet, --verbose, --verify-dir and the package"},
        {{"--verify"}, "--verify needs the package to check"},
        {{"--verify", "A", "B"}, "--verify checks one package"},
    };
    for (const RefusalCase& test : cases) {
        std::string line;
        for (const std::string& arg : test.args)
            line += " " + arg;
        SCOPED_TRACE(line);
        try {
            Parse(test.args);
            // Reached only when Parse returns normally, which means the row was wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            // compare looks at the first message.size() characters, so the text must start with
            // message; a shorter error text fails as well.
            EXPECT_EQ(std::string(error.what()).compare(0, test.message.size(), test.message), 0) << error.what();
        }
    }
    // Kept out of the table because its rows can't pass an environment value. The search accepts
    // the phrase anywhere in the error text, not just at its start.
    try {
        Parse({"-o", "OUT", "SRC"}, "soon");
        ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
        EXPECT_NE(std::string(error.what()).find("invalid SOURCE_DATE_EPOCH 'soon'"), std::string::npos);
    }
}

} // namespace
