/*
 * Checks the driver's log from configuration to file: line format, levels, buffering, save path
 * and raw dump files. Most tests write Debug.conf, start the log, print, stop it and compare the
 * lines read back. Stopping comes before reading because a buffered log holds lines in a ring that
 * a separate thread writes out. The parameterised tests run the same steps in both modes, since
 * the file must look the same either way.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver/core/log/DbgPrint.h"
#include "driver/core/log/dbg.h"
#include "tests/driver/core/log_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// "pid-thread:[h:m:s.usec] : " followed by the indent and the text.
const std::regex kLinePrefix(R"(^[0-9a-f]+-[0-9a-f]+:\[\d{1,2}:\d{1,2}:\d{1,2}\.\d{6}\] : )");

// Removes the prefix but keeps the indent, which belongs to the tested text. A line without a
// prefix comes back unchanged.
std::string TextOf(const std::string &line) { return std::regex_replace(line, kLinePrefix, ""); }

// Threads of this process that carry the log writer's name.
int WriterThreadCount()
{
    // Reads the thread names the kernel lists for this process, so threads of the test program
    // itself do not disturb the count. The name in comm ends with a newline, which the comparison
    // has to include.
    int count = 0;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::string comm = ReadWholeFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
            if (comm == std::string(CDbgPrint::kWriterThreadName) + "\n") ++count;
        }
        closedir(tasks);
    }
    return count;
}

// Plain substring search that keeps the order of the lines, so a result of size 1 also proves that
// a line was not written twice.
std::vector<std::string> LinesWith(const std::vector<std::string> &lines, const std::string &needle)
{
    std::vector<std::string> found;
    for (const std::string &line : lines)
        if (line.find(needle) != std::string::npos) found.push_back(line);
    return found;
}

}  // namespace

// The parameter is the value written for BufferedLog: 1 uses the ring and its writer thread, 0
// writes directly.
class LogModeTest : public LogDirTest, public ::testing::WithParamInterface<int> {};

TEST_P(LogModeTest, LinesCarryIdsTimeAndEndInCrLf)
{
    WriteConfig("DebugLevel 2\nBufferedLog " + std::to_string(GetParam()) + "\n");
    StartLog();
    DbgPrintf(1, "hello %d", 5);
    DbgPrintf(2, "level two");
    DbgPrintf(3, "level three");
    std::vector<std::string> lines = StopLogAndReadLines();

    // Five header lines and the two messages at or below level 2; the level 3 message is dropped.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(TextOf(lines[0]), "============Debug Start============");
    EXPECT_TRUE(std::regex_match(TextOf(lines[1]), std::regex(R"(Date: \d{4}/\d{1,2}/\d{1,2} \d\d:\d\d:\d\d)")));
    EXPECT_TRUE(std::regex_match(TextOf(lines[2]), std::regex(R"(Process ID: [0-9a-f]+)")));
    EXPECT_TRUE(std::regex_match(TextOf(lines[3]), std::regex(R"(Linux: Version .+)")));
    EXPECT_TRUE(std::regex_match(TextOf(lines[4]), std::regex(R"(Driver LLD path \(/.*/\) version = .+\..+)")));
    for (const std::string &line : lines) EXPECT_TRUE(std::regex_search(line, kLinePrefix)) << line;
    EXPECT_EQ(LinesWith(lines, "hello 5").size(), 1u);
    EXPECT_EQ(LinesWith(lines, "level two").size(), 1u);
    EXPECT_TRUE(LinesWith(lines, "level three").empty());
    // Read from the file itself because the split lines no longer show whether the last one was
    // terminated.
    EXPECT_EQ(LogText().back(), '\n');
}

TEST_P(LogModeTest, IndentFollowsTheThreadColumn)
{
    WriteConfig("DebugLevel 1\nBufferedLog " + std::to_string(GetParam()) + "\n");
    StartLog();
    // Columns belong to threads, so the test uses threads of its own. The inner one starts while
    // the outer still holds column 1 and therefore gets column 2. Each gives its column back
    // before it ends.
    std::thread([] {
        DbgPrintf(1, "no column");
        DbgNewThread(GetCurrentKqThreadId());  // column 1
        DbgPrintf(1, "column one");
        std::thread([] {
            DbgNewThread(GetCurrentKqThreadId());  // column 2
            DbgPrintf(1, "column two");
            DbgDelThread(GetCurrentKqThreadId());
        }).join();
        DbgDelThread(GetCurrentKqThreadId());
    }).join();
    std::vector<std::string> lines = StopLogAndReadLines();
    ASSERT_EQ(LinesWith(lines, "column").size(), 3u);
    EXPECT_EQ(TextOf(LinesWith(lines, "no column")[0]), "no column");
    // Each column indents by four spaces: column 1 by four, column 2 by eight.
    EXPECT_EQ(TextOf(LinesWith(lines, "column one")[0]), "    column one");
    EXPECT_EQ(TextOf(LinesWith(lines, "column two")[0]), "        column two");
}

TEST_P(LogModeTest, OverLongLineIsCutAndTheNextLineStaysWhole)
{
    WriteConfig("DebugLevel 1\nBufferedLog " + std::to_string(GetParam()) + "\n");
    StartLog();
    std::string huge(5000, 'x');
    DbgPrintf(1, "%s", huge.c_str());
    DbgPrintf(1, "after");
    TerminateDbg();
    std::string text = LogText();
    std::vector<std::string> lines = SplitCrLf(text);
    std::vector<std::string> cut = LinesWith(lines, "xxxx");
    ASSERT_EQ(cut.size(), 1u);
    // The two bytes added are the CR LF that the split removed. The limit therefore covers the
    // whole line, with prefix and line end, and a cut line is still terminated properly.
    EXPECT_EQ(cut[0].size() + 2, CDbgPrint::kMaxLineBytes);
    EXPECT_EQ(TextOf(lines.back()), "after");
}

TEST_P(LogModeTest, WriterOfItsOwnPrintsTextAndFormatsUpToItsLevel)
{
    const std::string file = dir.File("own.txt");
    const uint32_t flags = CDbgPrint::kTimeStamp | CDbgPrint::kProcessThreadId |
                           (GetParam() ? static_cast<uint32_t>(CDbgPrint::kBuffered) : 0u);
    {
        // The inner block ends the writer's life before the file is read; its destructor has to
        // write out what a buffered writer still holds.
        CDbgPrint writer(file.c_str(), flags, 2);
        ASSERT_TRUE(writer.IsValid());
        // Print takes the text as it is, so %d must appear in the file unchanged, while Printf
        // replaces it.
        EXPECT_GT(writer.Print(1, "plain %d text"), 0);
        EXPECT_GT(writer.Printf(2, "formatted %d", 42), 0);
        // Zero means nothing was written because the level is above the writer's own limit of 2.
        EXPECT_EQ(writer.Printf(3, "above the writer's level"), 0);
    }
    std::vector<std::string> lines = SplitCrLf(ReadWholeFile(file));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(TextOf(lines[0]), "plain %d text");
    EXPECT_EQ(TextOf(lines[1]), "formatted 42");
}

INSTANTIATE_TEST_SUITE_P(BufferedAndUnbuffered, LogModeTest, ::testing::Values(1, 0),
                         [](const auto &p) { return p.param ? "Buffered" : "Unbuffered"; });

TEST_F(LogDirTest, LevelZeroWritesNothingAndStartsNoThread)
{
    WriteConfig("DebugLevel 0\n");
    StartLog();
    EXPECT_EQ(WriterThreadCount(), 0);
    EXPECT_EQ(DbgPrintf(1, "nothing"), 0);
    TerminateDbg();
    // At level 0 the file is not even created, which is more than leaving it empty.
    EXPECT_FALSE(dir.Exists("KQDrv.txt"));
}

TEST_F(LogDirTest, BufferedModeRunsOneWriterThread)
{
    WriteConfig("DebugLevel 1\n");  // BufferedLog defaults to 1
    StartLog();
    EXPECT_EQ(WriterThreadCount(), 1);
    TerminateDbg();
    // The stop waits for the writer thread to end, so the count is already back to zero when the
    // call returns.
    EXPECT_EQ(WriterThreadCount(), 0);
}

TEST_F(LogDirTest, UnbufferedLinesReachTheFileAtOnce)
{
    WriteConfig("DebugLevel 1\nBufferedLog 0\n");
    StartLog();
    DbgPrintf(1, "immediate");
    // Reads the file directly because LogText would flush first and hide a line that was held
    // back.
    EXPECT_THAT(dir.Read("KQDrv.txt"), HasSubstr("immediate\r\n"));  // before any stop or flush
}

// Tests read the log while the driver runs: the fixture's text must hold a
// line the writer thread has not written yet (it gathers lines first).
TEST_F(LogDirTest, LogTextHoldsLinesStillInTheRing)
{
    WriteConfig("DebugLevel 1\nBufferedLog 1\n");
    StartLog();
    DbgPrintf(1, "just logged");
    // No wait is needed: LogText flushes the ring before it reads, however busy the writer thread
    // is.
    EXPECT_THAT(LogText(), HasSubstr("just logged\r\n"));
}

// Many threads log across many wraps of the ring: no line may be lost, torn
// or reordered within its thread.
TEST_F(LogDirTest, ManyThreadsAcrossRingWrapsLoseNothing)
{
    WriteConfig("DebugLevel 1\nBufferedLog 1\n");
    StartLog();
    constexpr int kThreads = 8;
    constexpr int kLines = 12000;  // about 8 MiB in all: sixteen times the ring
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) DbgPrintf(1, "T%d #%d %s", t, i, "payload-payload-payload-payload");
        });
    }
    for (auto &thread : threads) thread.join();
    std::vector<std::string> lines = StopLogAndReadLines();

    // Holds the number each thread's next line must carry. A lost, repeated or reordered line
    // breaks the sequence of its thread, while lines of different threads may mix freely.
    std::vector<int> next(kThreads, 0);
    const std::regex body(R"(T(\d) #(\d+) payload-payload-payload-payload)");
    int counted = 0;
    for (const std::string &line : lines) {
        std::string text = TextOf(line);
        // Skips the header, whose lines do not start with T. A damaged line skipped here still
        // leaves a gap in its thread's numbers or in the final count.
        if (text.empty() || text[0] != 'T') continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, body)) << "torn line: " << line;
        int t = std::stoi(m[1]);
        ASSERT_EQ(std::stoi(m[2]), next[t]) << "thread " << t << " out of order";
        ++next[t];
        ++counted;
    }
    // 8 threads with 12000 lines each make 96000; this also catches lines missing at the end of a
    // thread, where no later number would show the gap.
    EXPECT_EQ(counted, kThreads * kLines);
}

TEST_F(LogDirTest, StopDrainsTheRing)
{
    WriteConfig("DebugLevel 1\n");
    StartLog();
    for (int i = 0; i < 20000; ++i) DbgPrintf(1, "line %d", i);
    std::vector<std::string> lines = StopLogAndReadLines();
    // The last message is also the last line in the file, so the stop writes everything pending
    // and adds nothing after it.
    EXPECT_EQ(TextOf(lines.back()), "line 19999");
    EXPECT_EQ(LinesWith(lines, "line ").size(), 20000u);
}

TEST_F(LogDirTest, SavePathGetsATrailingSlash)
{
    TempDir other;
    // The path is written without a slash at the end; file names are appended to the stored path,
    // so one has to be added.
    WriteConfig("DebugLevel 1\nSavePath " + other.path() + "\n");
    StartLog();
    char path[256];
    GetDbgSavePath(path, sizeof path);
    EXPECT_EQ(std::string(path), other.path() + "/");
    DbgPrintf(1, "elsewhere");
    TerminateDbg();
    EXPECT_THAT(other.Read("KQDrv.txt"), HasSubstr("elsewhere"));
    EXPECT_FALSE(dir.Exists("KQDrv.txt"));
}

TEST_F(LogDirTest, OverLongSavePathsKeepTheCurrentOne)
{
    // With 300 characters after the directory the path cannot fit the 256 byte buffer. It is
    // refused whole, since a shortened path would name a different directory.
    std::string longPath = dir.path() + "/" + std::string(300, 'p');
    WriteConfig("DebugLevel 1\nSavePath " + longPath + "\n");
    StartLog();
    char path[256];
    GetDbgSavePath(path, sizeof path);
    EXPECT_EQ(std::string(path), dir.path() + "/");

    SetDbgInf(1, longPath.c_str());
    GetDbgSavePath(path, sizeof path);
    EXPECT_EQ(std::string(path), dir.path() + "/");

    // The length comes to 201 characters whatever the directory is called: its own length, the
    // slash and 200 minus that length. This works as long as the directory's path has at most 200
    // characters.
    std::string fits = dir.path() + "/" + std::string(200 - dir.path().size(), 'q');
    SetDbgInf(1, fits.c_str());
    GetDbgSavePath(path, sizeof path);
    EXPECT_EQ(std::string(path), fits + "/");
    // The lines written at the start are in the first directory, which was the save path at that
    // time.
    EXPECT_THAT(StopLogAndReadLines(), Not(::testing::IsEmpty()));
}

TEST_F(LogDirTest, SymlinkedLogFileIsNotFollowed)
{
    dir.Write("target", "untouched");
    // The link takes the log file's name before the log starts, so opening the file by that name
    // meets the link.
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("KQDrv.txt").c_str()), 0);
    WriteConfig("DebugLevel 1\nBufferedLog 0\n");
    StartLog();
    DbgPrintf(1, "must not land in the target");
    TerminateDbg();
    EXPECT_EQ(dir.Read("target"), "untouched");
}

TEST_F(LogDirTest, ConfigWritableByOthersIsIgnored)
{
    // Mode 0666 lets any user change the file, so its level 3 must not be taken over and the level
    // stays at the 0 set by SetUp.
    WriteConfig("DebugLevel 3\n", 0666);
    StartLog();
    EXPECT_EQ(gdwDebugLevel.load(), 0u);
}

TEST_F(LogDirTest, RaisingTheLevelAfterStartKeepsTheWriterLevel)
{
    WriteConfig("DebugLevel 1\n");
    StartLog();
    // Two levels apply to a line. This call raises the global one to 3, but the writer keeps the
    // level 1 it was started with, so a level 2 message passes the first check and is dropped by
    // the second.
    SetDbgInf(3, dir.path().c_str());
    DbgPrintf(2, "level two after raise");
    EXPECT_TRUE(DbgLevelOn(3));  // raw dumps of the scan engine follow the new level
    EXPECT_TRUE(LinesWith(StopLogAndReadLines(), "after raise").empty());
}

TEST_F(LogDirTest, DumpWritesSixteenBytesPerLine)
{
    WriteConfig("DebugLevel 1\n");
    StartLog();
    unsigned char bytes[20];
    // Multiples of 17 give 00, 11, 22 up to ff for the first 16 bytes. From 16 on the value wraps:
    // 16 * 17 = 272 is stored as 0x10, and 19 * 17 = 323 as 0x43.
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(i * 17);
    DbgDump(1, bytes, sizeof bytes);
    // A length of zero prints no line, not even an offset, so the total stays at two.
    DbgDump(1, bytes, 0);
    // The line prefix contains the same characters, so this keeps header lines too; the pattern of
    // four hex digits below picks out the dump.
    std::vector<std::string> lines = LinesWith(StopLogAndReadLines(), " : ");
    std::vector<std::string> dump;
    for (const std::string &line : lines)
        if (std::regex_search(TextOf(line), std::regex("^[0-9a-f]{4} : "))) dump.push_back(TextOf(line));
    ASSERT_EQ(dump.size(), 2u);
    EXPECT_EQ(dump[0], "0000 : 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff ");
    // The offset is hexadecimal, so the second line starts at 0010, byte 16, and a short line is
    // not filled up.
    EXPECT_EQ(dump[1], "0010 : 10 21 32 43 ");
}

TEST_F(LogDirTest, RawDumpFilesAppendAndRefuseOtherDirectories)
{
    // Raw files need only a level and a save path, so no writer is started here.
    SetDbgInf(3, dir.path().c_str());
    ASSERT_TRUE(AppendDebugRawFile("page.raw", "abc", 3));
    ASSERT_TRUE(AppendDebugRawFile("page.raw", "def", 3));
    EXPECT_EQ(dir.Read("page.raw"), "abcdef");
    struct stat st;
    ASSERT_EQ(stat(dir.File("page.raw").c_str(), &st), 0);
    // Only the owner may read or write the file, as it can hold scanned data.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A name with a slash is refused whether it leads up or down, so raw files stay directly in
    // the save path.
    EXPECT_FALSE(AppendDebugRawFile("../escape.raw", "x", 1));
    EXPECT_FALSE(AppendDebugRawFile("sub/escape.raw", "x", 1));
    EXPECT_TRUE(DeleteDebugRawFile("page.raw"));
    EXPECT_FALSE(dir.Exists("page.raw"));
}

TEST_F(LogDirTest, WithoutAWriterLinesAreAppendedDirectly)
{
    // Sets level and path without starting the log. The line is then appended on its own, with no
    // prefix and with a bare LF where a started log writes CR LF.
    SetDbgInf(1, dir.path().c_str());
    DbgPrintf(1, "direct %s", "line");
    EXPECT_EQ(LogText(), "direct line\n");
}

TEST(LibraryDirectory, IsTheFolderOfTheCodeThatAsks)
{
    char path[256];
    // The driver code is linked into the test program here, so the folder of the asking code is
    // the folder of the executable.
    ASSERT_EQ(GetLLDFilePathLinux(path, sizeof path), 1);
    char exe[512] = {};
    // readlink does not add a terminating zero; the zeroed buffer and the one byte held back
    // provide it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string exeDir(exe);
    // Cuts after the last slash and keeps it, because the returned folder ends in a slash as well.
    exeDir.erase(exeDir.rfind('/') + 1);
    EXPECT_EQ(std::string(path), exeDir);
}
