// The transcript of a short scan (--transcript FILE): one line per command,
// every command the scanner received, in order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/companion/companion_options.h"
#include "sim/companion/companion_program.h"
#include "sim/transcript.h"
#include "tests/examples/program_run.h"

namespace {

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first line at or after `from` that begins with `start`; the line count
// when none does.
size_t Find(const std::vector<std::string> &lines, const std::string &start, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(start) != std::string::npos) return i;
    return lines.size();
}

TEST(Transcript, AShortScanNamesEveryCommandInOrder)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("home").c_str(), 0700), 0);
    const std::string file = dir.File("transcript.txt");
    std::vector<std::string> args = {"kqsim_companion", "--home", dir.File("home"), "--pages", "1",
                                     "--transcript",    file};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    kqsim::CompanionProgramSettings settings;
    std::string error;
    ASSERT_EQ(kqsim::ParseCompanionArguments(static_cast<int>(argv.size()), argv.data(), &settings, &error),
              kqsim::CompanionCommand::Serve)
        << error;
    kqsim::CompanionProgram program(settings);
    // The model keeps its own transcript too, to hold the file against.
    program.Model().SetTranscriptEnabled(true);
    ASSERT_TRUE(program.Start(&error)) << error;
    const ProgramResult r = RunProgram({KQ_SCAN_PAGES_PROGRAM, "-r", "75", "-o", dir.File("pages")},
                                       {"HOME=" + dir.File("home"), "KQDRV_LOG_DIR=" + dir.path()});
    program.Stop();
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::vector<std::string> lines = Lines(ReadWholeFile(file));
    const std::vector<kqsim::TranscriptEntry> commands = program.Model().Transcript();
    ASSERT_EQ(lines.size(), commands.size()) << "one line per command";
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_TRUE(lines[i].starts_with("#" + std::to_string(i) + " ")) << "in the order received";
        EXPECT_EQ(lines[i], kqsim::DescribeTranscriptEntry(commands[i]));
        EXPECT_EQ(lines[i].find("unknown"), std::string::npos);
    }
    // The scan as the driver runs it: the inquiry first, the unit reserved
    // and the window set before the page is read to its end, which the
    // sense record tells, and the unit released last.
    ASSERT_GT(lines.size(), 6u);
    EXPECT_TRUE(lines[0].starts_with("#0 inquiry page 0, ")) << lines[0];
    const size_t reserve = Find(lines, " reserve unit ");
    const size_t window = Find(lines, " set window, 96 bytes out -> good", reserve);
    const size_t image = Find(lines, " read 0x00 (image data), ", window);
    const size_t end = Find(lines, "-> check condition: end of page, ", image);
    const size_t sense = Find(lines, " request sense, 44 bytes in -> good: end of page, ", end);
    ASSERT_LT(sense, lines.size()) << ReadWholeFile(file);
    EXPECT_LT(reserve, window);
    EXPECT_EQ(sense, end + 1) << "the sense record is read right after the check condition";
    EXPECT_NE(lines.back().find(" release unit "), std::string::npos) << lines.back();
}

}  // namespace
