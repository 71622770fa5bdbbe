// The library's debug log: level test, file, start header, size cap, raw
// dumps, folder handling and the version text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "imagelib/base/KVDebugLog.h"
#include "tests/support/temp_dir.h"

namespace {

// The debug level and folder are shared by the whole process. SetUp points the log at this test's
// own folder with level 0, so each test raises the level itself, and TearDown silences it again
// for the tests that follow.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override { DebugVarInitilize(0, dir.path().c_str()); }
    void TearDown() override { nDebugLevel.store(0); }
    std::string Log() const { return dir.Read("KVJPGDebugLog.Log"); }
    TempDir dir;
};

// The level is an upper bound: at 3, the messages of levels 1 and 3 are written and the one of
// level 6 is dropped.
TEST_F(DebugLog, LevelThreeWritesUpToThree)
{
    nDebugLevel.store(3);
    KVLOG(1, "first %d\n", 1);
    KVLOG(3, "third\n");
    KVLOG(6, "id trace\n");
    std::string log = Log();
    EXPECT_NE(log.find("Start time:\t"), std::string::npos);
    EXPECT_NE(log.find("first 1\n"), std::string::npos);
    EXPECT_NE(log.find("third\n"), std::string::npos);
    EXPECT_EQ(log.find("id trace"), std::string::npos);
    EXPECT_NE(log.find(" => [" __FILE__ ":"), std::string::npos) << "time mark, then file, line and function";
    EXPECT_NE(log.find("TestBody first 1"), std::string::npos);
    // The second search starts one character past the first hit, so it finds only a repeated
    // header.
    EXPECT_EQ(log.find("Start time:", log.find("Start time:") + 1), std::string::npos) << "one header";
}

// The stored value is the mark bit alone. A KVLOG message then passes even at level 15, while a
// plain MDBG line is dropped even at level 1.
TEST_F(DebugLog, BitThirtyOneWritesEveryMarkedMessage)
{
    nDebugLevel.store(KVLevelTimeMark);
    KVLOG(15, "deep\n");
    MDBG(1, "", "", "unmarked line\n");
    std::string log = Log();
    EXPECT_NE(log.find("deep\n"), std::string::npos);
    EXPECT_EQ(log.find("unmarked line"), std::string::npos);
}

// SetUp left the level at 0. The file must not even be created.
TEST_F(DebugLog, LevelZeroWritesNothing)
{
    KVLOG(1, "nothing\n");
    EXPECT_FALSE(dir.Exists("KVJPGDebugLog.Log"));
}

TEST_F(DebugLog, OversizedLogIsEmptiedAtTheFirstMessage)
{
    int fd = open(dir.File("KVJPGDebugLog.Log").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Gives the file a length of 70 MiB without writing the data.
    ASSERT_EQ(ftruncate(fd, 70 << 20), 0);
    close(fd);
    nDebugLevel.store(1);
    KVLOG(1, "after the cap\n");
    std::string log = Log();
    // rfind with position 0 tests the beginning of the text: the notice comes first, then a new
    // start header.
    EXPECT_EQ(log.rfind("Delete the previous log data.\n\nStart time:\t", 0), 0u);
    EXPECT_NE(log.find("after the cap"), std::string::npos);
    // The old length must be gone, not merely followed by the new message.
    EXPECT_LT(log.size(), 4096u);
}

TEST_F(DebugLog, LinksAreNotFollowedAndFilesArePrivate)
{
    dir.Write("target", "untouched");
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("KVJPGDebugLog.Log").c_str()), 0);
    nDebugLevel.store(1);
    KVLOG(1, "through a link\n");
    EXPECT_EQ(dir.Read("target"), "untouched");
    // Removes the link and not its target, so the next message has to create a regular file.
    unlink(dir.File("KVJPGDebugLog.Log").c_str());
    KVLOG(1, "plain\n");
    struct stat st;
    ASSERT_EQ(stat(dir.File("KVJPGDebugLog.Log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A dump needs both the raw-dump bit and a level no higher than the set one. Level 1 without the
// bit writes nothing, and neither does level 4 with the bit and level 3.
TEST_F(DebugLog, RawDumpsNeedBitThirty)
{
    const uchar data[4] = {1, 2, 3, 4};
    nDebugLevel.store(3);
    MDBG_RAWLv(1, data, 4, "dump.bin");
    EXPECT_FALSE(dir.Exists("dump.bin"));
    nDebugLevel.store(3 | KVLevelRawDumps);
    MDBG_RAWLv(4, data, 4, "dump.bin");
    EXPECT_FALSE(dir.Exists("dump.bin")) << "level 4 is above the set level";
    MDBG_RAWLv(1, data, 4, "dump.bin");
    EXPECT_EQ(dir.Read("dump.bin"), std::string("\x01\x02\x03\x04", 4));
    MDBG_RAWLv(1, data, 2, "dump.bin");
    EXPECT_EQ(dir.Read("dump.bin").size(), 2u) << "a dump replaces the file";
    // A name that leads out of the folder must write nothing.
    MDBG_RAWLv(1, data, 2, "../escape.bin");
    EXPECT_FALSE(dir.Exists("../escape.bin"));
}

// The current directory belongs to the whole process, so it is saved first and put back at the
// end.
TEST_F(DebugLog, EmptyFolderMeansTheCurrentDirectory)
{
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    DebugVarInitilize(1, "");
    EXPECT_STREQ(KVDebugPath(), "");
    KVLOG(1, "here\n");
    EXPECT_NE(dir.Read("KVJPGDebugLog.Log").find("here"), std::string::npos);
    ASSERT_EQ(chdir(previous), 0);
}

// The folder does not exist before the call. Masking with 0777 leaves just the permission bits to
// compare.
TEST_F(DebugLog, FolderIsMadePrivately)
{
    std::string folder = dir.File("logs");
    DebugVarInitilize(1, folder.c_str());
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    KVLOG(1, "in the folder\n");
    EXPECT_NE(dir.Read("logs/KVJPGDebugLog.Log").find("in the folder"), std::string::npos);
}

// Without the variable the folder is "/tmp/". With it, the value comes back as it was set, with no
// slash added.
TEST_F(DebugLog, DefaultFolderFollowsTheEnvironment)
{
    unsetenv("KVJPG_LOG_DIR");
    EXPECT_STREQ(KVDefaultDebugFolder(), "/tmp/");
    setenv("KVJPG_LOG_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(KVDefaultDebugFolder(), dir.path());
}

// The result is the number of characters written, without the terminator: 4 of the 7 when the
// length is 4, all 7 when it is 16, and 0 for a zero length or a null buffer.
TEST(LibVersion, WritesAtMostTheLength)
{
    char text[16];
    // The filling shows where writing stopped: after a length of 4, the fifth byte must still be
    // 'x'.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(GetLibVersion(4, text), 4);
    EXPECT_EQ(std::string(text, 5), "1.3.x") << "no terminator when the text fills the buffer";
    EXPECT_EQ(GetLibVersion(16, text), 7);
    EXPECT_STREQ(text, "1.3.7.0");
    EXPECT_EQ(GetLibVersion(0, text), 0);
    EXPECT_EQ(GetLibVersion(8, nullptr), 0);
}

}  // namespace
