// The companion program's command line: its option table makes both the
// parser and --help.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/companion/companion_options.h"
#include "sim/scanner_profile.h"

namespace {

using kqsim::CompanionCommand;
using kqsim::CompanionProgramSettings;

// Collects what a print function writes, using a FILE that lives in memory, so the help and the
// profile list can be checked without touching stdout.
std::string HelpText(void (*print)(FILE *))
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    print(out);
    // Closing comes before text and size are read: open_memstream brings both up to date only on a
    // flush or a close. The buffer outlives the stream and belongs to the caller, hence the free
    // below.
    std::fclose(out);
    std::string help(text, size);
    std::free(text);
    return help;
}

// Runs the parser on a command line given as strings. args is taken by value because the parser
// gets writable char pointers into it, and the copy stays alive until the parser has returned.
CompanionCommand Parse(std::vector<std::string> args, CompanionProgramSettings *settings, std::string *error)
{
    // The program name takes the place of argv[0]. It must go in before the pointers are gathered,
    // since an insertion moves the strings and would leave earlier pointers dangling.
    args.insert(args.begin(), "kqsim_companion");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    return kqsim::ParseCompanionArguments(static_cast<int>(argv.size()), argv.data(), settings, error);
}

// Every option of the table, with its argument and the start of its help
// text, is in --help, lines within 80 columns; and the parser takes each.
TEST(CompanionOptions, HelpListsEveryOptionOfTheTable)
{
    const std::string help = HelpText(kqsim::PrintCompanionHelp);
    for (uint32_t i = 0; i < kqsim::kCompanionOptionCount; ++i) {
        const kqsim::CompanionOption &o = kqsim::kCompanionOptions[i];
        SCOPED_TRACE(o.szName);
        ASSERT_NE(o.szHelp, nullptr);
        // More than ten characters are required because the first ten are searched for below.
        ASSERT_GT(std::string(o.szHelp).size(), 10u) << "an option without help text";
        // The newline and the two spaces tie the match to the start of a help line, so an option
        // merely mentioned inside another one's text doesn't count.
        std::string head = std::string("\n  ") + o.szName;
        if (o.szArgument != nullptr) head += std::string(" ") + o.szArgument;
        EXPECT_NE(help.find(head), std::string::npos) << help;
        // Only the first ten characters are looked for, so a help text broken over several lines
        // further on still matches.
        const std::string start = std::string(o.szHelp).substr(0, 10);
        EXPECT_NE(help.find(start), std::string::npos);
    }
    // Walks the help line by line; end - from is the width without the newline. The assertion on
    // npos also keeps the loop finite: npos + 1 wraps to 0 and the walk would start over.
    for (size_t from = 0, end; from < help.size(); from = end + 1) {
        end = help.find('\n', from);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - from, 80u) << help.substr(from, end - from);
    }
}

// Gives the options to the parser one at a time, so a table entry that the parser doesn't handle
// fails under its own name.
TEST(CompanionOptions, EveryOptionOfTheTableIsAccepted)
{
    for (uint32_t i = 0; i < kqsim::kCompanionOptionCount; ++i) {
        const kqsim::CompanionOption &o = kqsim::kCompanionOptions[i];
        SCOPED_TRACE(o.szName);
        // A value every option with an argument takes.
        std::string value = "1";
        // These options refuse "1": three take a word from a fixed set, and a strip height has to
        // be whole MCU rows, which 16 is.
        if (std::string(o.szName) == "--greeting") value = "busy";
        if (std::string(o.szName) == "--profile") value = "raw-only";
        if (std::string(o.szName) == "--fault") value = "jam";
        if (std::string(o.szName) == "--jpeg-strip-height") value = "16";
        // The home leads the line because a command line without one is refused, which would hide
        // the result for the option under test.
        std::vector<std::string> args = {"--home", "/nonexistent", o.szName};
        if (o.szArgument != nullptr) args.push_back(value);
        CompanionProgramSettings settings;
        std::string error;
        const CompanionCommand command = Parse(args, &settings, &error);
        const std::string name = o.szName;
        // Two options ask for a printout instead of a run; with the others the command stays
        // Serve.
        const CompanionCommand expected = name == "--help"            ? CompanionCommand::Help
                                          : name == "--list-profiles" ? CompanionCommand::ListProfiles
                                                                      : CompanionCommand::Serve;
        EXPECT_EQ(command, expected) << error;
    }
}

// One long command line, then the settings it must leave behind, including a repeated option and a
// list that is shorter than the page count.
TEST(CompanionOptions, SetWhatTheySay)
{
    CompanionProgramSettings s;
    std::string error;
    ASSERT_EQ(Parse({"--home", "/h", "--pages", "3", "--duplex", "--duplex-mode", "7", "--profile", "raw-only",
                     "--paper", "a4,letter", "--jpeg-strip-height", "32", "--fault", "jam", "--fault",
                     "drop,page=2:rear:100", "--transcript", "/t.txt"},
                    &s, &error),
              CompanionCommand::Serve)
        << error;
    EXPECT_EQ(s.service.home, "/h");
    EXPECT_EQ(s.profile, "raw-only");
    // Mode 7 is taken, while 8 is among the refused lines further down.
    EXPECT_EQ(s.pages.bDuplexTransferMode, 7);
    EXPECT_EQ(s.pages.jpeg.dwStripLines, 32u);
    EXPECT_EQ(s.transcriptPath, "/t.txt");
    // The faults keep the order of the command line, so index 1 is the dropped connection and
    // index 0 the jam.
    ASSERT_EQ(s.faults.size(), 2u) << "--fault may be repeated";
    EXPECT_EQ(s.faults[1].what.kind, kqsim::FaultKind::DropConnection);
    // The paper sizes are taken in turn.
    std::vector<kqsim::PaperSheet> sheets = s.Sheets();
    // Three pages over two sizes give A4, letter and A4 again. In 1/300 inch, A4 is 297 / 25.4 *
    // 300 = 3508 long and letter 11 * 300 = 3300.
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].dwLength, 3508u);
    EXPECT_EQ(sheets[1].dwLength, 3300u);
    EXPECT_EQ(sheets[2].dwLength, 3508u);
    EXPECT_TRUE(sheets[2].blTwoSided);
}

TEST(CompanionOptions, RefusesWrongCommandLinesWithTheReason)
{
    // Apart from the empty line, the entries carry a valid home, so the refusal has to come from
    // the one mistake that follows it.
    const std::vector<std::vector<std::string>> kBad = {
        {},                                      // no home
        {"--home", "/h", "--bogus"},             // no such option
        {"--home", "/h", "--pages"},             // a value missing
        {"--home", "/h", "--pages", "x"},        // not a number
        {"--home", "/h", "--duplex-mode", "8"},  // no such mode
        {"--home", "/h", "--port", "65536"},
        {"--home", "/h", "--profile", "flatbed"},
        {"--home", "/h", "--paper", "a3"},
        {"--home", "/h", "--paper", "a4,"},
        {"--home", "/h", "--jpeg-strip-height", "20"},  // not whole MCU rows
        {"--home", "/h", "--fault", "jam,page=0"},
        {"--home", "/h", "--greeting", "hello"},
        {"--home", "/h", "--demux-lines", "0"},
        {"--home", "/h", "--transcript", ""},
    };
    for (const std::vector<std::string> &args : kBad) {
        std::string line;
        for (const std::string &a : args) line += a + " ";
        SCOPED_TRACE(line);
        CompanionProgramSettings s;
        // Settings and error start fresh for each line, so a reason left by an earlier refusal
        // can't satisfy the check below.
        std::string error;
        EXPECT_EQ(Parse(args, &s, &error), CompanionCommand::UsageError);
        EXPECT_FALSE(error.empty());
    }
}

TEST(CompanionOptions, ListsEveryProfileByName)
{
    const std::string list = HelpText(kqsim::PrintCompanionProfiles);
    // The name is searched with two spaces before it and one after, so a profile whose name merely
    // begins with another's doesn't stand in for it.
    for (uint32_t i = 0; i < kqsim::kNamedProfileCount; ++i)
        EXPECT_NE(list.find(std::string("  ") + kqsim::kNamedProfiles[i].szName + " "), std::string::npos)
            << kqsim::kNamedProfiles[i].szName;
}

}  // namespace
