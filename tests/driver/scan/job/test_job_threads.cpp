// The pipeline threads of a job: the order they are created in, the pipes
// of each plan, and a creation that fails half-way, whose threads the
// take-down unblocks and joins.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "driver/image/CImageProcess.h"
#include "driver/scan/job/JobResources.h"
#include "driver/scan/job/JobSizing.h"
#include "driver/scan/job/PipeLayout.h"
#include "driver/scan/job/ThreadPlan.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "tests/driver/scan/job_record.h"

namespace {

// Tests set the record's flags and front chain first, because MakePipes() derives the thread plan
// from them. UseBodies() and CreateJobThreads() come next, ReleaseJobResources() takes the job
// down, and NothingLeft() checks that the record holds no thread, pipe or chain afterwards.
class JobThreadTest : public JobRecordTest {
protected:
    // A chain of no stages stands for a front chain.
    void GiveFrontChain()
    {
        item.pImageProcess[0] = new CImageProcess();
        ASSERT_TRUE(item.pImageProcess[0]->Initialize(0, nullptr));
    }
    // Small pipes of the plan of the record's flags.
    void MakePipes()
    {
        // Application and device sides agree on 100 by 100 pixels at 8 bits, so a line is 100
        // bytes and the de-multiplexed unit is one line. The flags come from the record, which
        // keeps the computed plan in step with what JobThreadsToCreate() reads from it.
        JobSizingInput in{};
        in.ap.PixelNum = in.dev.PixelNum = 100;
        in.ap.LineNum = in.dev.LineNum = 100;
        in.ap.BytesPerLine = 100;
        in.ap.BitsPerPixel = in.dev.BitsPerPixel = 8;
        in.dwTransferSize = 0x10000;
        in.dwLineBoundary = 1;
        in.blDuplex = item.blDuplex;
        in.blDeDuplex = item.blDeDuplex;
        in.dwDeMuxUnitBytes = 100;
        in.blJpegDecodeForProcess = item.blJpegDecodeForProcess;
        in.blJpegReEncode = item.blJpegReEncode;
        in.blJpegDecodeOnly = item.blJpegDecodeOnly;
        in.blFrontChain = item.pImageProcess[0] != nullptr;
        const char *why = nullptr;
        // ASSERT macros need a void function and leave only that function, so a failure here
        // returns to the test, which then checks the plan itself.
        ASSERT_EQ(ComputeJobSizes(in, &sizes, &why), 0);
        // Both limits go into the record before CreateJobPipes(), which gets them by no other
        // argument; tests that skip MakePipes() set them by hand.
        item.PipeMemoryUsageDivider = sizes.dwUsageDivider;
        item.PipeDiskModeHardLimit = sizes.llHardLimit;
        ASSERT_TRUE(CreateJobPipes(&item, sizes, in.ap));
    }
    std::vector<JobThreadSlot> Order()
    {
        // Room for every slot, of which only the first n are filled; the returned vector is built
        // from that range.
        JobThreadSlot order[kJobThreadSlots];
        uint32_t n = JobThreadsToCreate(&item, order);
        return {order, order + n};
    }
    // Only the front slots of the read pipe, IO pipe and chain are looked at, but the thread and
    // ownership lists are walked in full, so a rear pipe still owned is noticed too.
    bool NothingLeft() const
    {
        for (const JobThread &t : item.Threads)
            if (t.hThread != 0) return false;
        for (CExtPipe *owner : item.pPipeOwners)
            if (owner != nullptr) return false;
        return item.pReadPipe[0] == nullptr && item.pIOPipe[0] == nullptr && item.pImageProcess[0] == nullptr;
    }
    JobSizes sizes{};
};

// Threads are created from the application's end of the chain back to the device, so each consumer
// exists before the thread that feeds it. IO comes last in every list and is the only thread of a
// job without flags or chain.
TEST_F(JobThreadTest, CreationOrderIsEncodeProcessDecodeDeDuplexIO)
{
    EXPECT_EQ(Order(), std::vector<JobThreadSlot>({JobThread_IO}));
    GiveFrontChain();
    item.blJpegDecodeForProcess = 1;
    EXPECT_EQ(Order(), std::vector<JobThreadSlot>(
                           {JobThread_JpegEncode, JobThread_ImageProcess, JobThread_JpegDecode, JobThread_IO}));
    item.blJpegDecodeOnly = 1;  // decoded for the application: no encoder
    EXPECT_EQ(Order(), std::vector<JobThreadSlot>({JobThread_ImageProcess, JobThread_JpegDecode, JobThread_IO}));
    // Clears the JPEG flags so that only the chain and de-duplexing shape the next two lists. The
    // flag alone is not enough for a de-duplex thread: the scanner's duplex mode has to be an
    // interleaved one as well.
    item.blJpegDecodeOnly = item.blJpegDecodeForProcess = 0;
    item.blDeDuplex = 1;
    scanner->SetDuplexMode(DuplexInterleaved);
    EXPECT_EQ(Order(), std::vector<JobThreadSlot>({JobThread_ImageProcess, JobThread_DeDuplex, JobThread_IO}));
    scanner->SetDuplexMode(DuplexTrelix);  // not an interleaved mode: no de-duplex thread
    EXPECT_EQ(Order(), std::vector<JobThreadSlot>({JobThread_ImageProcess, JobThread_IO}));
}

TEST_F(JobThreadTest, ThreadWithoutABodyFailsTheStartAndTheStartedOnesAreJoined)
{
    // Plan 33: IO -> JPEG decode -> image process -> JPEG encode -> read.
    GiveFrontChain();
    // These flags and the front chain give plan 33, which is 0x21: 0x20 for decoding ahead of
    // processing and 1 for the chain.
    item.blJpegTransfer = item.blJpegDecodeForProcess = 1;
    MakePipes();
    ASSERT_EQ(sizes.dwThreadPlan, 33u);
    // Value-initialised, so a slot without an assignment has a null body, which makes
    // CreateJobThreads() fail when it reaches that slot.
    JobThreadBodies bodies{};
    bodies.body[JobThread_JpegDecode] = ForwardJpegDecode;
    bodies.body[JobThread_ImageProcess] = ForwardImageProcess;
    bodies.body[JobThread_JpegEncode] = ForwardJpegEncode;
    UseBodies(bodies);  // no IO thread

    // IO is last in the creation order, so the encoder, image process and decoder threads are
    // already running when the failure comes. CreateJobThreads() leaves them running and records
    // the error; joining them is left to ReleaseJobResources().
    EXPECT_FALSE(CreateJobThreads(&item));
    EXPECT_EQ(item.lLastStatus, KQ_ERR_SYSTEM);
    EXPECT_TRUE(JobThreadStarted(&item, JobThread_JpegEncode));
    EXPECT_TRUE(JobThreadStarted(&item, JobThread_ImageProcess));
    EXPECT_TRUE(JobThreadStarted(&item, JobThread_JpegDecode));
    EXPECT_FALSE(JobThreadStarted(&item, JobThread_IO));

    // The decoder's upstream never started: it is sent the job's end, which
    // travels down the chain, and every thread ends.
    ReleaseJobResources(&item);
    // One job end for each of the three forwarding threads: decoder, image process, encoder.
    EXPECT_EQ(ForwardedJobEnds().load(), 3);
    EXPECT_TRUE(NothingLeft());
}

TEST_F(JobThreadTest, FailureInTheMiddleOfTheChainUnblocksWhatStarted)
{
    // Plan 161: IO -> JPEG decode -> image process -> read; the decoder
    // cannot be made after the image process thread started.
    GiveFrontChain();
    // Decode-only adds 0x80 to the plan of the test before, 0x21 + 0x80 = 161, and drops the
    // encoder, so the image process thread is now created first.
    item.blJpegTransfer = item.blJpegDecodeOnly = item.blJpegDecodeForProcess = 1;
    MakePipes();
    ASSERT_EQ(sizes.dwThreadPlan, 161u);
    JobThreadBodies bodies{};
    bodies.body[JobThread_ImageProcess] = ForwardImageProcess;
    bodies.body[JobThread_IO] = ForwardImageProcess;  // never reached
    UseBodies(bodies);
    // Creation stops at the first slot that fails: the decoder has no body, so the IO thread after
    // it is not tried even though it has one.
    EXPECT_FALSE(CreateJobThreads(&item));
    EXPECT_TRUE(JobThreadStarted(&item, JobThread_ImageProcess));
    EXPECT_FALSE(JobThreadStarted(&item, JobThread_JpegDecode));
    EXPECT_FALSE(JobThreadStarted(&item, JobThread_IO));
    ReleaseJobResources(&item);
    // The image process thread alone was started, and it gets the end although its decoder never
    // ran.
    EXPECT_EQ(ForwardedJobEnds().load(), 1);
    EXPECT_TRUE(NothingLeft());
}

// Every plan's pipes: each once in the ownership list, and one pipe in the
// slots of both threads it joins.
TEST_F(JobThreadTest, PipesOfEveryPlanFillTheirSlotsOnce)
{
    for (uint32_t plan :
         {0u, 1u, 4u, 5u, 6u, 7u, 12u, 13u, 14u, 15u, 33u, 37u, 64u, 68u, 128u, 132u, 161u, 165u, 192u, 196u}) {
        const PipeLayout &layout = PipeLayoutOf(plan);
        ASSERT_EQ(layout.dwPlan, plan);
        // Sizes of 1 are enough, since this test looks at which pipes exist and where they are,
        // not at how much they hold.
        JobSizes z{};
        z.dwThreadPlan = plan;
        z.S = z.N = z.P = z.Q = z.I = 1;
        z.dwJpegDecodeBufferSize = 64;
        item.PipeMemoryUsageDivider = 2;
        item.PipeDiskModeHardLimit = 1ll << 30;
        ASSERT_TRUE(CreateJobPipes(&item, z, SCANPARAMETER_UNION{})) << plan;
        // A set, so a pipe entered twice in the ownership list would make the count fall short of
        // dwPipeCount.
        std::set<CExtPipe *> owners;
        for (CExtPipe *owner : item.pPipeOwners)
            if (owner != nullptr) owners.insert(owner);
        EXPECT_EQ(owners.size(), layout.dwPipeCount) << plan;
        for (uint32_t i = 0; i < layout.dwPipeCount; ++i) {
            const PipeEntry &entry = layout.pipes[i];
            // Roles are single bits, walked by doubling up to PipeRole_Read. An entry with two
            // role bits is checked twice, and both slots must hold the same pipe, which is how one
            // thread's output becomes the next one's input.
            for (uint16_t role = 1; role <= PipeRole_Read; role = static_cast<uint16_t>(role << 1)) {
                if ((entry.roles & role) == 0) continue;
                EXPECT_EQ(PipeSlot(&item, static_cast<PipeRole>(role), entry.side), item.pPipeOwners[i])
                    << plan << " pipe " << i;
            }
        }
        // The IO thread always writes a pipe; the application always reads one.
        EXPECT_NE(item.pIOPipe[0], nullptr) << plan;
        EXPECT_NE(item.pReadPipe[0], nullptr) << plan;
        // A de-duplexing job reads both sides through the front IO pipe, so the rear slot is
        // filled only for duplex without de-duplexing.
        EXPECT_EQ(item.pIOPipe[1] != nullptr, (plan & JobPlan_Duplex) != 0 && (plan & JobPlan_DeDuplex) == 0) << plan;
        // Any of the three top plan bits needs the decode buffer. The encode buffer needs 0x20 or
        // 0x40 without 0x80: plan 33 (0x21) has both buffers, plan 161 (0xA1) only the decode one.
        EXPECT_EQ(item.pJpegDecodeBuffer != nullptr, (plan & 0xE0) != 0) << plan;
        EXPECT_EQ(item.pJpegEncodeBuffer != nullptr, (plan & 0x60) != 0 && (plan & 0x80) == 0) << plan;
        // The record is reused for the next plan, so it has to be emptied inside the loop.
        ReleaseJobResources(&item);
        EXPECT_TRUE(NothingLeft());
    }
    // A plan the table does not have makes no pipes.
    EXPECT_EQ(PipeLayoutOf(2).dwPipeCount, 0u);
}

TEST_F(JobThreadTest, SizingsOfThePlanTable)
{
    // Roles must match exactly, not just overlap. ADD_FAILURE is used because a fatal assertion
    // cannot stand in a lambda that returns a value; the SI returned after it only satisfies the
    // return type.
    auto sizing = [](uint32_t plan, uint16_t roles, JobSide side) {
        const PipeLayout &layout = PipeLayoutOf(plan);
        for (uint32_t i = 0; i < layout.dwPipeCount; ++i)
            if (layout.pipes[i].roles == roles && layout.pipes[i].side == side) return layout.pipes[i].sizing;
        ADD_FAILURE() << "no pipe in plan " << plan;
        return PipeSizing::SI;
    };
    EXPECT_EQ(sizing(0, PipeRole_IO | PipeRole_Read, JobSide_Front), PipeSizing::SI);
    EXPECT_EQ(sizing(4, PipeRole_IO | PipeRole_Read, JobSide_Rear), PipeSizing::NN);
    EXPECT_EQ(sizing(12, PipeRole_IO | PipeRole_Read, JobSide_Rear), PipeSizing::SI);
    EXPECT_EQ(sizing(15, PipeRole_ImageProcessOut | PipeRole_Read, JobSide_Rear), PipeSizing::PI);
    EXPECT_EQ(sizing(64, PipeRole_JpegDecodeOut | PipeRole_JpegEncodeIn, JobSide_Front), PipeSizing::PQ);

    JobSizes z{};
    // Five different values, so a mixed-up letter shows. The first letter of a sizing gives the
    // minimum and the second the maximum: PI gives P = 4 and I = 2, with no reordering although
    // the minimum is then the larger.
    z.S = 1, z.I = 2, z.N = 3, z.P = 4, z.Q = 5;
    int64_t minimum = 0, maximum = 0;
    PipeSizeOf(PipeSizing::PI, z, &minimum, &maximum);
    EXPECT_EQ(minimum, 4);
    EXPECT_EQ(maximum, 2);
    PipeSizeOf(PipeSizing::NN, z, &minimum, &maximum);
    EXPECT_EQ(minimum, 3);
    EXPECT_EQ(maximum, 3);
}

TEST_F(JobThreadTest, CacheModeOneLimitsTheFrontIOPipeToCacheSizePages)
{
    // The plan stays 0, whose front pipe runs straight from IO to the application. With CacheSize
    // 3, three counted pages bring it to high usage although no data was written.
    JobSizes z{};
    z.S = z.N = z.P = z.Q = z.I = 1;
    item.PipeMemoryUsageDivider = 2;
    item.PipeDiskModeHardLimit = 1ll << 30;
    SCANPARAMETER_UNION ap{};
    ap.CacheMode = 1;
    ap.CacheSize = 3;
    ASSERT_TRUE(CreateJobPipes(&item, z, ap));
    CExtPipe &pipe = *item.pIOPipe[0];
    for (int i = 0; i < 3; ++i) pipe.IncreasePageCount();
    EXPECT_TRUE(pipe.IsHighUsage());
}

}  // namespace
