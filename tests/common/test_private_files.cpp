// The private-file helpers that the driver's log and dumps and the image
// library's log share: links refused, modes private, folders made with their
// parents, trust only in the user's own unwritable files, bounded names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/private_files.h"
#include "tests/support/temp_dir.h"

namespace {

// lstat reports on a link itself, not on its target. A failed lookup gives 0xFFFF, which no real
// result can equal because the mask keeps modes at or below 0xFFF.
unsigned ModeOf(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
}

}  // namespace

TEST(PrivateFiles, NewFileIsPrivateAndTakesEveryByte)
{
    TempDir dir;
    const std::string path = dir.File("log.txt");
    int fd = kq::files::OpenPrivate(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    std::string data(3u << 20, 'x');
    // The repeating alphabet makes a lost or misplaced stretch of the 3 MiB visible in the
    // comparison, which a buffer of equal bytes would show only by its length.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    EXPECT_TRUE(kq::files::WriteAll(fd, data.data(), data.size()));
    close(fd);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(dir.Read("log.txt"), data);
    fd = kq::files::OpenPrivate(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The caller passed only O_RDONLY, so the close-on-exec flag has to come from OpenPrivate
    // itself.
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    close(fd);
}

TEST(PrivateFiles, LinkIsNeverFollowed)
{
    TempDir dir;
    dir.Write("target", "keep");
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("link").c_str()), 0);
    // O_TRUNC would empty the target if the link were followed, so the unchanged "keep" below
    // shows that the refusal came before any effect.
    EXPECT_EQ(kq::files::OpenPrivate(dir.File("link").c_str(), O_WRONLY | O_TRUNC | O_CREAT, 3), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(dir.Read("target"), "keep");
}

TEST(PrivateFiles, EmptyOrMissingPathOpensNothing)
{
    EXPECT_EQ(kq::files::OpenPrivate(nullptr, O_RDONLY), -1);
    EXPECT_EQ(kq::files::OpenPrivate("", O_RDONLY), -1);
}

TEST(PrivateFiles, FoldersAreMadeWithTheirParentsAndPrivate)
{
    TempDir dir;
    // The trailing slash leaves an empty last part, which must neither fail nor keep c from being
    // made.
    const std::string deep = dir.File("a/b/c/");
    EXPECT_TRUE(kq::files::MakePrivateFolders(deep.c_str()));
    EXPECT_EQ(ModeOf(dir.File("a")), 0700u);
    EXPECT_EQ(ModeOf(dir.File("a/b/c")), 0700u);
    EXPECT_TRUE(kq::files::MakePrivateFolders(deep.c_str()));  // already there
    EXPECT_TRUE(kq::files::MakePrivateFolder(dir.File("a").c_str()));
    EXPECT_TRUE(kq::files::MakePrivateFolder(dir.File("single").c_str()));
    EXPECT_EQ(ModeOf(dir.File("single")), 0700u);
}

TEST(PrivateFiles, FolderWhereAFileOrNothingStandsFails)
{
    TempDir dir;
    dir.Write("file", "x");
    EXPECT_FALSE(kq::files::MakePrivateFolder(dir.File("file").c_str()));
    EXPECT_FALSE(kq::files::MakePrivateFolders(dir.File("file/below").c_str()));
    EXPECT_FALSE(kq::files::MakePrivateFolder(""));
    EXPECT_FALSE(kq::files::MakePrivateFolders(nullptr));
    // A 300-character name exceeds the 255-byte limit that common Linux file systems set for one
    // path component.
    EXPECT_FALSE(kq::files::MakePrivateFolders((dir.path() + "/" + std::string(300, 'n')).c_str()));
}

// The name becomes the suffix of the generated test's name, so it must be unique and hold only
// letters, digits or underscores.
struct TrustCase {
    const char *name;
    unsigned mode;
    bool trusted;
};

class TrustTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustTest, OnlyTheUsersOwnUnwritableFile)
{
    TempDir dir;
    dir.Write("Debug.conf", "DebugLevel 1\n", GetParam().mode);
    // A mode given at creation is cut by the umask: under 022, 0620 would become 0600 and the
    // GroupWritable case would test a private file. chmod ignores the umask.
    ASSERT_EQ(chmod(dir.File("Debug.conf").c_str(), GetParam().mode), 0);
    int fd = open(dir.File("Debug.conf").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kq::files::IsTrustedFile(fd), GetParam().trusted);
    close(fd);
}

// Reading by others does not cost trust, as 0644 shows; 0620 and 0602 each add a single foreign
// write bit, so either bit alone must be enough to refuse.
INSTANTIATE_TEST_SUITE_P(Modes, TrustTest,
                         ::testing::Values(TrustCase{"Private", 0600, true}, TrustCase{"ReadableByAll", 0644, true},
                                           TrustCase{"GroupWritable", 0620, false},
                                           TrustCase{"WorldWritable", 0602, false}),
                         [](const ::testing::TestParamInfo<TrustCase> &p) { return std::string(p.param.name); });

TEST(PrivateFiles, FolderIsNoTrustedFile)
{
    TempDir dir;
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(kq::files::IsTrustedFile(fd));
    close(fd);
}

TEST(PrivateFiles, NamePartKeepsOnlySafeCharactersWithinItsBound)
{
    char out[8];
    // Slashes, colon, dots and the space are dropped. The seven characters kept fill the buffer up
    // to its terminator, so the final x is cut by the bound.
    kq::files::SafeNamePart("S/N:../A-b_9 x", out, sizeof out);
    EXPECT_STREQ(out, "SNA-b_9");
    // A bound of 4 counts the terminator, leaving room for three characters.
    kq::files::SafeNamePart("ABCDEFGHIJ", out, 4);
    EXPECT_STREQ(out, "ABC");
    kq::files::SafeNamePart(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST(PrivateFiles, JoinedPathIsBoundedAndTakesNoFolderInTheName)
{
    char out[16];
    EXPECT_TRUE(kq::files::JoinPath("/tmp", "a.log", out, sizeof out));
    EXPECT_STREQ(out, "/tmp/a.log");
    // An empty folder adds no slash; otherwise the relative name would turn into a path at the
    // root.
    EXPECT_TRUE(kq::files::JoinPath("", "a.log", out, sizeof out));
    EXPECT_STREQ(out, "a.log");
    EXPECT_FALSE(kq::files::JoinPath("/tmp", "../a", out, sizeof out));
    EXPECT_FALSE(kq::files::JoinPath("/tmp", "", out, sizeof out));
    // The folder has 16 characters, so with the slash, the name and the terminator the result
    // needs 22 bytes. It is refused rather than shortened.
    EXPECT_FALSE(kq::files::JoinPath("/tmp/long-folder", "name", out, sizeof out));
}
