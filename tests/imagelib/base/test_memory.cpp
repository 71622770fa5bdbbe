// The memory layer: accounting with peaks, zero fill, caller hooks, the
// self-test and the allocation-failure seam.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemory.h"
#include "imagelib/base/KVMemoryUsage.h"
#include "tests/support/temp_dir.h"

namespace {

// Hooks, the failure seam, the usage table and the debug level are shared by the whole process.
// TearDown resets all four, so that a test which ends early does not change the next one.
class MemoryLayer : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
        KVTestFailAllocationAfter(-1);
        MemoryUsage_Reset();
        nDebugLevel.store(0);
    }
    // Replaces the whole level value, so accounting runs while the message level is 0.
    static void AccountingOn() { nDebugLevel.store(KVLevelAccounting); }
};

TEST_F(MemoryLayer, GrowingChargesTheDifferenceAndShrinkingNothing)
{
    AccountingOn();
    uchar *p = AllocateMemory(nullptr, 100, 0);
    ASSERT_NE(p, nullptr);
    // Each tracked buffer is charged 24 bytes on top of its size: 100 + 24 = 124.
    EXPECT_EQ(MemoryUsage_Current(), 124u);
    p = AllocateMemory(p, 300, 0);
    ASSERT_NE(p, nullptr);
    // Growth adds 300 - 100 = 200 and does not charge the 24 bytes again.
    EXPECT_EQ(MemoryUsage_Current(), 324u) << "124, then 200 more";
    p = AllocateMemory(p, 50, 0);
    EXPECT_EQ(MemoryUsage_Current(), 324u);
    EXPECT_EQ(MemoryUsageInternal_Current(), 0u);
    uchar *q = AllocateMemoryInternal(nullptr, 1000, 0);
    EXPECT_EQ(MemoryUsageInternal_Current(), 1024u);
    // Internal buffers count in the overall total as well: 324 + 1024 = 1348.
    EXPECT_EQ(MemoryUsage_Current(), 1348u);
    FreeMemoryInternal(q);
    FreeMemory(p);
    EXPECT_EQ(MemoryUsage_Current(), 0u);
    // The peaks outlast the frees.
    EXPECT_EQ(MemoryUsage_Max(), 1348u);
    EXPECT_EQ(MemoryUsageInternal_Max(), 1024u);
}

// The table is only updated while accounting is on. The buffer is released here, but its entry of
// 10 + 24 = 34 bytes stays until the reset in TearDown.
TEST_F(MemoryLayer, FreeWithAccountingOffLeavesTheEntry)
{
    AccountingOn();
    uchar *p = AllocateMemory(nullptr, 10, 0);
    nDebugLevel.store(0);
    FreeMemory(p);
    AccountingOn();
    EXPECT_EQ(MemoryUsage_Current(), 34u);
}

TEST_F(MemoryLayer, ListShowsEveryTrackedBuffer)
{
    TempDir dir;
    // Both parts are needed: the accounting bit to track the buffers, and level 1 to have the list
    // written to the log.
    DebugVarInitilize(1 | KVLevelAccounting, dir.path().c_str());
    uchar *caller = AllocateMemory(nullptr, 10, 0);
    uchar *internal = AllocateMemoryInternal(nullptr, 20, 0);
    MemoryUsage_CurrentList();
    std::string log = dir.Read("KVJPGDebugLog.Log");
    EXPECT_NE(log.find("MemoryUsage->unSize=34, MemoryUsage->nIsForInternal=0"), std::string::npos) << log;
    EXPECT_NE(log.find("MemoryUsage->unSize=44, MemoryUsage->nIsForInternal=1"), std::string::npos) << log;
    EXPECT_LT(log.find("unSize=34"), log.find("unSize=44")) << "in the order they were tracked";
    FreeMemory(caller);
    FreeMemoryInternal(internal);
}

// Zero fill covers the old contents too, not just the part gained by growing.
TEST_F(MemoryLayer, ZeroFilledReallocationZeroesTheWholeBuffer)
{
    uchar *p = AllocateMemory(nullptr, 64, 0);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 64);
    p = AllocateMemory(p, 4096, KVMemZeroFill);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0xCD, 16);
    // Asking for less returns the same buffer, yet the fill still applies: the first byte goes
    // from 0xCD to 0.
    uchar *same = AllocateMemory(p, 8, KVMemZeroFill);
    EXPECT_EQ(same, p) << "a buffer already large enough is kept";
    EXPECT_EQ(p[0], 0);
    FreeMemory(p);
}

// Counting hooks over the C heap. They show which calls reach the caller's functions.
int gHookAllocs = 0, gHookFrees = 0, gHookReallocs = 0;
void *HookAlloc(size_t n)
{
    ++gHookAllocs;
    return std::malloc(n);
}
void HookFree(void *p)
{
    ++gHookFrees;
    std::free(p);
}
void *HookRealloc(void *p, size_t n)
{
    ++gHookReallocs;
    return std::realloc(p, n);
}
// Reports what the heap block can really hold, which may be more than was asked for. The other two
// arguments are not needed for that.
size_t HookSize(void *p, size_t, u32) { return malloc_usable_size(p); }

TEST_F(MemoryLayer, CompleteHooksServeCallerBuffersOnly)
{
    gHookAllocs = gHookFrees = gHookReallocs = 0;
    EXPECT_EQ(SetAllocFunctions(HookAlloc, HookFree, HookRealloc, HookSize), 1);
    uchar *p = AllocateMemory(nullptr, 32, KVMemZeroFill);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[31], 0);
    // Far more than a block of 32 bytes holds, so the realloc hook has to be called.
    p = AllocateMemory(p, 100000, 0);
    ASSERT_NE(p, nullptr);
    uchar *internal = AllocateMemoryInternal(nullptr, 32, 0);
    FreeMemoryInternal(internal);
    FreeMemory(p);
    FreeMemory(nullptr);
    // Each count stays at 1: the internal buffer bypasses the hooks, and freeing null does not
    // reach the free hook.
    EXPECT_EQ(gHookAllocs, 1);
    EXPECT_EQ(gHookReallocs, 1);
    EXPECT_EQ(gHookFrees, 1);
}

TEST_F(MemoryLayer, IncompleteHooksAllocateAndFreeNothing)
{
    // Allocated before the hooks are set, so that there is a buffer to free while the set is
    // incomplete.
    uchar *heap = AllocateMemory(nullptr, 16, 0);
    gHookAllocs = gHookFrees = 0;
    EXPECT_EQ(SetAllocFunctions(HookAlloc, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(AllocateMemory(nullptr, 16, 0), nullptr);
    FreeMemory(heap);  // frees nothing while the set is incomplete
    EXPECT_EQ(gHookAllocs, 0);
    // Clearing the set brings the default functions back, so the FreeMemory below is the one that
    // releases the buffer.
    SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
    FreeMemory(heap);
}

// At level 5 the test allocates nothing, so the armed failure is not used up. It strikes the first
// call at level 9, and the call after that succeeds.
TEST_F(MemoryLayer, SelfTestRunsOnlyAboveLevelFive)
{
    long status = 7;
    KVTestFailAllocationAfter(0);
    nDebugLevel.store(5);
    EXPECT_EQ(MemoryAllocationTest(nullptr, 1, 1, &status), 0);
    EXPECT_EQ(status, 0);
    nDebugLevel.store(9);
    uchar buffer[64] = {1};
    EXPECT_EQ(MemoryAllocationTest(buffer, 8, 8, &status), -4004) << "the seam fails the test allocation";
    EXPECT_EQ(status, -1011);
    EXPECT_EQ(MemoryAllocationTest(buffer, 8, 8, &status), 0);
    EXPECT_EQ(status, 0);
}

// The argument is the number of allocations to let through. With 1 the second fails and the third
// works again. Internal and caller allocations share the one count.
TEST_F(MemoryLayer, SeamFailsExactlyTheChosenAllocation)
{
    KVTestFailAllocationAfter(1);
    uchar *first = AllocateMemoryInternal(nullptr, 8, 0);
    uchar *second = AllocateMemory(nullptr, 8, 0);
    uchar *third = AllocateMemory(nullptr, 8, 0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    FreeMemoryInternal(first);
    FreeMemory(third);
}

// A failed growth returns null and the caller still owns the old buffer, so the result must not
// overwrite the only pointer to it.
TEST_F(MemoryLayer, FailedGrowthKeepsTheOldBuffer)
{
    uchar *p = AllocateMemory(nullptr, 16, 0);
    std::memcpy(p, "kept", 5);
    KVTestFailAllocationAfter(0);
    EXPECT_EQ(AllocateMemory(p, 1 << 20, 0), nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(p), "kept");
    FreeMemory(p);
}

}  // namespace
