// The --help of both programs, made from their option tables: every option
// either program accepts is listed with its argument and help text, so an
// option added without help fails here. A wrong command line ends with the
// usage status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_options.h"
#include "sim/companion/companion_options.h"
#include "tests/examples/program_run.h"

namespace {

// Runs the help once, then looks in its output for the text built from each table row. The order
// of the rows is not compared.
TEST(ProgramHelp, TheScanProgramListsEveryOptionOfItsTable)
{
    const ProgramResult r = RunProgram({KQ_SCAN_PAGES_PROGRAM, "--help"}, {});
    ASSERT_TRUE(r.blExited) << r.err;
    EXPECT_EQ(r.status, SCAN_EXIT_OK);
    for (unsigned i = 0; i < kScanOptionCount; ++i) {
        const ScanOption &o = kScanOptions[i];
        SCOPED_TRACE(o.longName);
        ASSERT_NE(o.help, nullptr);
        // An ASSERT, like the null check before it, because the lines below build strings from
        // this text.
        ASSERT_GT(std::string(o.help).size(), 10u) << "an option without help text";
        // The leading newline ties the match to the start of a line. The row for help gives "\n
        // -h, --help", with the argument's name after a space when the option takes one.
        std::string head = std::string("\n  -") + o.shortName + ", --" + o.longName;
        if (o.argument != nullptr) head += std::string(" ") + o.argument;
        EXPECT_NE(r.out.find(head), std::string::npos) << r.out;
        // Only the first 12 characters are compared, so a help text may be wrapped further on.
        EXPECT_NE(r.out.find(std::string(o.help).substr(0, 12)), std::string::npos);
    }
    for (const char *status : {"0 every page", "1 the scanner", "2 the command line", "3 a page could not"})
        EXPECT_NE(r.out.find(status), std::string::npos) << "exit status " << status;
    // The short form must print the same text, byte for byte.
    EXPECT_EQ(RunProgram({KQ_SCAN_PAGES_PROGRAM, "-h"}, {}).out, r.out);
}

// The names in this table carry their own dashes, so none are added here. The help texts
// themselves are not compared.
TEST(ProgramHelp, TheCompanionListsEveryOptionOfItsTable)
{
    const ProgramResult r = RunProgram({KQ_COMPANION_PROGRAM, "--help"}, {});
    ASSERT_TRUE(r.blExited) << r.err;
    EXPECT_EQ(r.status, 0);
    for (uint32_t i = 0; i < kqsim::kCompanionOptionCount; ++i) {
        const kqsim::CompanionOption &o = kqsim::kCompanionOptions[i];
        SCOPED_TRACE(o.szName);
        std::string head = std::string("\n  ") + o.szName;
        if (o.szArgument != nullptr) head += std::string(" ") + o.szArgument;
        EXPECT_NE(r.out.find(head), std::string::npos) << r.out;
    }
    // The fault forms and every named profile are told too.
    EXPECT_NE(r.out.find("FAULT is WHAT[,WHEN][,times=N]"), std::string::npos);
    // One profile name, with the spaces around it, is looked for to show that the list is printed.
    const ProgramResult profiles = RunProgram({KQ_COMPANION_PROGRAM, "--list-profiles"}, {});
    EXPECT_EQ(profiles.status, 0);
    EXPECT_NE(profiles.out.find("  raw-only "), std::string::npos) << profiles.out;
}

// Each option of the scan program's table is taken in its short and its
// long form (the help option ends the parse).
TEST(ProgramHelp, TheScanProgramTakesEveryOptionOfItsTable)
{
    // Calls the parser in this process, so the command it returns can be compared directly.
    for (unsigned i = 0; i < kScanOptionCount; ++i) {
        const ScanOption &o = kScanOptions[i];
        // "1" must be acceptable to each option that takes an argument, apart from the two below.
        // A new option that refuses "1" needs a value of its own here.
        std::string value = "1";
        if (std::string(o.longName) == "mode") value = "color";
        if (std::string(o.longName) == "resolution") value = "150";
        for (const std::string &name : {std::string("-") + o.shortName, std::string("--") + o.longName}) {
            SCOPED_TRACE(name);
            std::vector<std::string> args = {"kq_scan_pages", name};
            if (o.argument != nullptr) args.push_back(value);
            std::vector<char *> argv;
            // The pointers lead into the strings of args, so args must be complete before this
            // loop: a later push_back could move them.
            for (std::string &a : args) argv.push_back(a.data());
            ScanSettings settings;
            char error[256] = "";
            const ScanCommand command = ParseScanOptions(static_cast<int>(argv.size()), argv.data(), &settings, error,
                                                         sizeof error);
            EXPECT_EQ(command, std::string(o.longName) == "help" ? SCAN_HELP : SCAN_RUN) << error;
        }
    }
}

TEST(ProgramHelp, AWrongCommandLineEndsWithTheUsageStatus)
{
    // Each row is wrong in its own way: an unknown name, a refused number, a missing argument, an
    // unknown mode, a negative count, an empty name, and a value given to a flag.
    const std::vector<std::vector<std::string>> kBad = {
        {"--bogus"}, {"-r", "10"}, {"-r"}, {"-m", "sepia"}, {"--sheets", "-1"}, {"-o", ""}, {"--duplex=1"},
    };
    // Taken by value because the program's path is put in front. The trace is set before that, so
    // it names the option.
    for (std::vector<std::string> args : kBad) {
        SCOPED_TRACE(args[0]);
        args.insert(args.begin(), KQ_SCAN_PAGES_PROGRAM);
        const ProgramResult r = RunProgram(args, {});
        EXPECT_EQ(r.status, SCAN_EXIT_USAGE);
        EXPECT_NE(r.err.find("Try 'kq_scan_pages --help'"), std::string::npos) << r.err;
    }
    // The home does not exist either, but the message must be the one about the fault.
    const ProgramResult r = RunProgram({KQ_COMPANION_PROGRAM, "--home", "/nonexistent", "--fault", "fire"}, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no such fault: 'fire'"), std::string::npos) << r.err;
}

}  // namespace
