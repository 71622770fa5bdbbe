/*
 * Exercises the wrappers for mutexes, critical sections, conditions, threads, named semaphores and
 * lock files. Most tests follow one record from creation through use to destruction and check
 * whether it counts as valid. The lock file tests need a second process to hold the lock, so a
 * fixture forks a child and talks to it over two pipes. Others check that a lock file is private
 * to its owner and is an ordinary file.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "driver/core/KQDrvThreadType.h"
#include "tests/support/temp_dir.h"

// A record marked invalid may be destroyed without having been created, which lets cleanup code
// run over partly built state. Destroying a live record marks it invalid again.
TEST(OsLayer, DestroyingInvalidRecordsDoesNothing)
{
    mutex_Info m;
    crit_Info c;
    cond_Info k;
    InitialInvalidKqMutex(&m);
    InitialInvalidKqCriticalSection(&c);
    InitialInvalidKqCondition(&k);
    DestroyKqMutex(&m);
    DestroyKqCriticalSection(&c);
    DestroyKqCondition(&k);
    EXPECT_FALSE(IsValidKqMutex(&m));
    EXPECT_FALSE(IsValidKqCriticalSection(&c));
    EXPECT_FALSE(IsValidKqCondition(&k));
    ASSERT_TRUE(CreateKqMutex(&m));
    EXPECT_TRUE(IsValidKqMutex(&m));
    DestroyKqMutex(&m);
    EXPECT_FALSE(IsValidKqMutex(&m));
}

TEST(OsLayer, ThreadRunsAndIdStaysZero)
{
    uint64_t thread = 0;
    // Starts at 77 so that the 0 checked below must have been written by the create call.
    uint64_t id = 77;
    std::atomic<int> ran{0};
    auto body = [](void *arg) -> void * {
        static_cast<std::atomic<int> *>(arg)->store(1);
        return nullptr;
    };
    ASSERT_TRUE(CreateKqThread(&thread, body, &ran, &id));
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(IsValidKqThread(&thread));
    // The wait must finish before `ran` is read, and before it goes out of scope, since the thread
    // writes to it.
    EXPECT_TRUE(WaitKqThread(&thread));
    EXPECT_EQ(ran.load(), 1);
    DestroyKqThread(&thread);
    EXPECT_FALSE(IsValidKqThread(&thread));
}

TEST(OsLayer, TimedWaitTimesOutWithANormalisedDeadline)
{
    mutex_Info m;
    cond_Info c;
    ASSERT_TRUE(CreateKqMutex(&m));
    ASSERT_TRUE(CreateKqCondition(&c));
    // The mutex must be held on entry to the wait. For the deadline, a clock at 0.300 s past the
    // second plus 995 ms gives 1.295 s, which has to become one more second and 295,000,000 ns.
    LockKqMutex(&m);
    // 995 ms plus the current microseconds almost always carries past one
    // second of nanoseconds: an unnormalised deadline would give EINVAL.
    EXPECT_EQ(TimedWaitKqCondition(&c, &m, 995), ETIMEDOUT);
    UnlockKqMutex(&m);
    DestroyKqCondition(&c);
    DestroyKqMutex(&m);
}

TEST(OsLayer, TimedWaitReturnsZeroWhenSignalled)
{
    mutex_Info m;
    cond_Info c;
    ASSERT_TRUE(CreateKqMutex(&m));
    ASSERT_TRUE(CreateKqCondition(&c));
    bool flag = false;
    std::thread signaller([&] {
        // The flag changes under the same mutex that the waiter holds while testing it, so the
        // signal cannot slip in between the test and the wait.
        LockKqMutex(&m);
        flag = true;
        SignalKqCondition(&c);
        UnlockKqMutex(&m);
    });
    LockKqMutex(&m);
    // The loop tests the flag before waiting, so it does not wait at all if the signaller ran
    // first. A wake without the flag goes round again, and a timeout ends the loop through `rc`.
    int rc = 0;
    while (!flag && rc == 0) rc = TimedWaitKqCondition(&c, &m, 60000);
    UnlockKqMutex(&m);
    signaller.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(flag);
    DestroyKqCondition(&c);
    DestroyKqMutex(&m);
}

TEST(OsLayer, NamedSemaphoreCountsAndUnlinks)
{
    // The process id keeps test runs going on at the same time from sharing one semaphore.
    std::string name = "/kqtest-sem-" + std::to_string(getpid());
    sem_Info s;
    ASSERT_TRUE(CreateKqSemaphore(&s, name.c_str(), 2));
    EXPECT_TRUE(s.createdHere);
    sem_Info again;
    ASSERT_TRUE(CreateKqSemaphore(&again, name.c_str(), 5));  // opens the existing one
    EXPECT_FALSE(again.createdHere);
    // The 5 given at the second open has no effect: the count starts at 2, two takes through
    // different records bring it to 0, and the third is refused. One post allows exactly one more
    // take.
    EXPECT_TRUE(TryWaitKqSemaphore(&s));
    EXPECT_TRUE(TryWaitKqSemaphore(&again));
    EXPECT_FALSE(TryWaitKqSemaphore(&s));
    EXPECT_TRUE(PostKqSemaphore(&again));
    EXPECT_TRUE(TryWaitKqSemaphore(&s));
    DestroyKqSemaphore(&again);
    DestroyKqSemaphore(&s);
    EXPECT_FALSE(IsValidKqSemaphore(&s));
    sem_Info fresh;
    ASSERT_TRUE(CreateKqSemaphore(&fresh, name.c_str(), 0));
    EXPECT_TRUE(fresh.createdHere);  // the name was unlinked
    DestroyKqSemaphore(&fresh);
}

// A child process holds the lock until told to let go.
class HeldLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.File("lock");
        // `release` carries the parent's word to let go; `held` carries the child's word that it
        // has the lock.
        ASSERT_EQ(pipe(release), 0);
        ASSERT_EQ(pipe(held), 0);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            lockf_Info l;
            InitialInvalidKqLockf(&l);
            // The child leaves by _exit, so it does not run the parent's destructors or test
            // teardown, which would remove the shared folder.
            if (!CreateKqLockf(&l, path.c_str()) || !LockKqLockf(&l, 0, false)) _exit(1);
            char c = 'x';
            if (write(held[1], &c, 1) != 1) _exit(1);
            if (read(release[0], &c, 1) < 0) _exit(1);
            _exit(0);
        }
        char c;
        // Blocks until the child reports the lock taken; without this the test could get the lock
        // first.
        ASSERT_EQ(read(held[0], &c, 1), 1);
        InitialInvalidKqLockf(&lock);
        ASSERT_TRUE(CreateKqLockf(&lock, path.c_str()));
    }
    void TearDown() override
    {
        LetGo();
        DestroyKqLockf(&lock);
    }
    void LetGo()
    {
        // Tests call this themselves and TearDown calls it again, so the cleared child id makes
        // the second call do nothing.
        if (child <= 0) return;
        char c = 'x';
        EXPECT_EQ(write(release[1], &c, 1), 1);
        int status = 0;
        // Once the child has been waited for, its lock is surely gone and the next attempt cannot
        // race with its exit.
        waitpid(child, &status, 0);
        child = 0;
    }

    TempDir dir;
    std::string path;
    int release[2];
    int held[2];
    pid_t child = 0;
    lockf_Info lock;
};

TEST_F(HeldLockTest, RetryFormGivesUp)
{
    EXPECT_FALSE(LockKqLockf(&lock, 1, false));
    LetGo();
    EXPECT_TRUE(LockKqLockf(&lock, 1, false));
    EXPECT_TRUE(UnlockKqLockf(&lock));
}

TEST_F(HeldLockTest, AlarmFormGivesUp)
{
    EXPECT_FALSE(LockKqLockf(&lock, 1, true));
    LetGo();
    EXPECT_TRUE(LockKqLockf(&lock, 1, true));
}

TEST(LockFile, IsMadePrivateAndNeverThroughALink)
{
    TempDir dir;
    lockf_Info lock;
    InitialInvalidKqLockf(&lock);
    ASSERT_TRUE(CreateKqLockf(&lock, dir.File("made").c_str()));
    struct stat st;
    ASSERT_EQ(stat(dir.File("made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    DestroyKqLockf(&lock);

    // A link in the lock file's place is refused, and its target untouched.
    dir.Write("target", "keep");
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("link").c_str()), 0);
    EXPECT_FALSE(CreateKqLockf(&lock, dir.File("link").c_str()));
    // A refused create must leave the record invalid, so that it can be used again for the next
    // attempt.
    EXPECT_FALSE(IsValidKqLockf(&lock));
    EXPECT_EQ(dir.Read("target"), "keep");
    // So is anything that is not a regular file.
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(CreateKqLockf(&lock, dir.File("fifo").c_str()));
}

TEST(LockFile, OneOfAnotherUserIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "only a privileged test can give a file to another user";
    TempDir dir;
    dir.Write("theirs", "");
    // The test runs as user 0 here, so any other owner will do.
    ASSERT_EQ(chown(dir.File("theirs").c_str(), 65534, 65534), 0);
    lockf_Info lock;
    InitialInvalidKqLockf(&lock);
    EXPECT_FALSE(CreateKqLockf(&lock, dir.File("theirs").c_str()));
}
