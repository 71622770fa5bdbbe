// Image ids of the own codec: 64 ids, lowest first, then busy; releases.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "imagelib/codec/JPGImageId.h"

namespace {

// Ids outlive a test, and the tests here expect the first id handed out to be 1, so teardown gives
// back whatever a test still holds, even when an ASSERT ended it early.
class ImageIds : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The reset writes 0 back through its pointer, so the constant has to go in through a
        // local.
        int all = JPGAllImageIds;
        KVJPGResetJpeg(&all);
    }
};

TEST_F(ImageIds, SixtyFourIdsThenBusy)
{
    std::vector<int> ids(JPGMaxImageId, 0);
    for (int i = 0; i < JPGMaxImageId; ++i) {
        ASSERT_EQ(jpgAssignImageId(&ids[i]), JPGMsg_Ok);
        EXPECT_EQ(ids[i], i + 1);
    }
    int extra = 0;
    EXPECT_EQ(jpgAssignImageId(&extra), JPGMsg_Busy);
    EXPECT_EQ(extra, 0);
}

TEST_F(ImageIds, LowestFreeIdComesFirst)
{
    int a = 0, b = 0, c = 0;
    jpgAssignImageId(&a);
    jpgAssignImageId(&b);
    jpgAssignImageId(&c);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(KVJPGResetJpeg(&b), JPGMsg_Ok);
    EXPECT_EQ(b, 0);
    int next = 0;
    // Ids 1 and 3 are held at this point, so the gap at 2 is taken before the unused 4.
    jpgAssignImageId(&next);
    EXPECT_EQ(next, 2);
}

TEST_F(ImageIds, AssignmentReleasesTheIdHeld)
{
    int a = 0, b = 0;
    jpgAssignImageId(&a);
    jpgAssignImageId(&b);
    // The call passes in a variable that still holds id 1. Had the search for a free id come
    // before the release, the result would be 3.
    ASSERT_EQ(jpgAssignImageId(&a), JPGMsg_Ok);
    EXPECT_EQ(a, 1) << "id 1 was released first, so it is the lowest free one again";
    EXPECT_EQ(jpgAssignImageId(nullptr), JPGMsg_WrongParameters);
}

TEST_F(ImageIds, ResetOfIdsOutsideTheRangeReleasesNothing)
{
    int held = 0;
    jpgAssignImageId(&held);
    // These values lie outside 1..64. The reset still answers Ok and zeroes the variable; had one
    // of them freed slot 1, the next assignment would return 1 instead of 2.
    for (int value : {0, 70, -5}) {
        int id = value;
        EXPECT_EQ(KVJPGResetJpeg(&id), JPGMsg_Ok);
        EXPECT_EQ(id, 0);
    }
    int next = 0;
    jpgAssignImageId(&next);
    EXPECT_EQ(next, 2) << "id 1 is still held";
    int all = JPGAllImageIds;
    EXPECT_EQ(KVJPGResetJpeg(&all), JPGMsg_Ok);
    EXPECT_EQ(all, 0);
    jpgAssignImageId(&next);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(KVJPGResetJpeg(nullptr), JPGMsg_Ok);
}

TEST_F(ImageIds, ReleaseFreesTheRecordOfTheSlot)
{
    int id = 0;
    jpgAssignImageId(&id);
    JPGImageRecord *record = jpgNewRecord();
    ASSERT_NE(record, nullptr);
    jpgSetRecordOfId(id, record);
    EXPECT_EQ(jpgRecordOfId(id), record);
    // The reset zeroes the variable it is given, so a copy goes in and id keeps its number for the
    // lookup below.
    int copy = id;
    KVJPGResetJpeg(&copy);
    EXPECT_EQ(jpgRecordOfId(id), nullptr);
    EXPECT_EQ(jpgRecordOfId(0), nullptr);
    EXPECT_EQ(jpgRecordOfId(65), nullptr);
}

TEST_F(ImageIds, IdReleasedByAnotherThreadIsTaken)
{
    std::vector<int> ids(JPGMaxImageId, 0);
    for (int &id : ids) ASSERT_EQ(jpgAssignImageId(&id), JPGMsg_Ok);
    std::atomic<int> got{0};
    std::thread waiter([&] {
        // The number of tries is bounded so that a release the thread never sees ends in a failed
        // check with got at 0, not in a join that hangs.
        for (int tries = 0; tries < 1000000 && got.load() == 0; ++tries) {
            int id = 0;
            if (jpgAssignImageId(&id) == JPGMsg_Ok) got.store(id);
            std::this_thread::yield();
        }
    });
    // With all 64 ids held, the waiter can succeed only after this release. ids[16] holds 17,
    // hence the expected value.
    KVJPGResetJpeg(&ids[16]);
    waiter.join();
    EXPECT_EQ(got.load(), 17);
}

TEST_F(ImageIds, ParallelAssignmentsNeverShareAnId)
{
    constexpr int kThreads = 8;
    std::atomic<int> owner[JPGMaxImageId + 1] = {};
    std::atomic<bool> clash{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 2000; ++round) {
                int id = 0;
                if (jpgAssignImageId(&id) != JPGMsg_Ok) continue;
                // fetch_add returns the count before the addition, so anything but 0 means another
                // thread holds the same id. The count must go down before the reset: once the id
                // is free, its next owner could otherwise find a stale 1 and report a false clash.
                if (owner[id].fetch_add(1) != 0) clash.store(true);
                owner[id].fetch_sub(1);
                KVJPGResetJpeg(&id);
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_FALSE(clash.load());
}

}  // namespace
