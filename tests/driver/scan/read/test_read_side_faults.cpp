// Faults of the read side, the page end, the job end and the JPEG decode
// thread over pipes a test fills: a two-pipe rear page stopped unread, read
// thread failures told only to the callback, the last status read while
// the read thread stores it, a page-mode cancel while the IO thread is
// busy, a decode thread whose input fails.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/scan/job/JobCancel.h"
#include "driver/scan/job/PageEvent.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/jpeg_decode/JpegDecodeThread.h"
#include "driver/scan/page/PageFlow.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/read/APReadThread.h"
#include "driver/scan/read/ReadSide.h"
#include "tests/driver/scan/read_fixture.h"

namespace {

// A connection whose unit releases and lock ends succeed.
class UnitIo : public NoDeviceIo {
public:
    bool ReleaseUnit(uint8_t) override { return true; }
    bool IoLockEnd() override { return IoObject::IoLockEnd(); }
};

class PageEndFault : public ReadPipeTest {
protected:
    void SetUp() override
    {
        ReadPipeTest::SetUp();
        item.pIoObject = &unit;
        Page(2, 8, 10, 100, 10);
    }
    // The next page of the job, as KQStartScan starts it.
    void NextPage()
    {
        StartPage(&item);
        ++item.dwPagesStarted;
    }
    // A two-pipe duplex job (mode 0): rear bytes without headers.
    void TwoPipeDuplex()
    {
        Model().Ap().ScanMethod = Model().Dev().ScanMethod = 4;
        item.blDuplex = 1;
        scanner->SetDuplexMultiFeedStyle(DuplexMultiFeedDefault);
        MakeReadPipes(true);
    }
    // One sheet into the pipes: front and rear bytes starting at `first`.
    void Sheet(uint8_t first)
    {
        Image(0, Bytes(30, first));
        Mark(0, PipePacket_EOP);
        Release(0, 1, false);
        Raw(1, Bytes(30, static_cast<uint8_t>(first + 50)));
    }
    // Reads the whole side into `into`; true when the read side gave it.
    bool ReadSide(std::vector<uint8_t> &into)
    {
        into.assign(30, 0);
        READSCAN_PARAM r{into.data(), nullptr, 30, 0, 0, 0, 0, 0, 0};
        return ReadScanInternal(&item, &r) == 1;
    }
    const Device_Features *Features() const override
    {
        static const Device_Features k[] = {static_cast<Device_Features>(60), static_cast<Device_Features>(0)};
        return k;
    }
    UnitIo unit;
};

// KQStopScan right after KQStartScan on a rear page: the read side never
// read the rear pipe, yet the next sheet's rear page gets its own bytes.
TEST_F(PageEndFault, RearPageStoppedBeforeItsFirstReadDropsItsBytes)
{
    TwoPipeDuplex();
    std::vector<uint8_t> got;
    Sheet(1);
    ASSERT_TRUE(ReadSide(got));
    ASSERT_TRUE(EndPage(&item));
    ASSERT_EQ(item.blRearPage, 1u);
    NextPage();
    EXPECT_TRUE(EndPage(&item));  // stopped without a read
    EXPECT_EQ(PipeBytes(1), 0) << "sheet 1's rear bytes are left in the rear pipe";
    NextPage();
    Sheet(100);
    ASSERT_TRUE(ReadSide(got));
    EXPECT_EQ(got, Bytes(30, 100));
    EXPECT_TRUE(EndPage(&item));
    NextPage();
    ASSERT_TRUE(ReadSide(got));
    EXPECT_EQ(got, Bytes(30, 150)) << "sheet 2's rear page got other bytes";
}

// The rear pipe fails under the drop: the page is not called good.
TEST_F(PageEndFault, RearPipeFailingUnderTheDropFailsThePage)
{
    TwoPipeDuplex();
    std::vector<uint8_t> got;
    Image(0, Bytes(30, 1));
    Mark(0, PipePacket_EOP);
    Release(0, 1, false);
    Raw(1, Bytes(10, 50));  // 20 of the side's bytes never come
    ASSERT_TRUE(ReadSide(got));
    ASSERT_TRUE(EndPage(&item));
    NextPage();
    item.pReadPipe[1]->Abort();
    EXPECT_FALSE(EndPage(&item));
    EXPECT_EQ(item.lLastStatus, KQ_ERR_UNKNOWN);
}

// What the application's callback got in its last call.
struct LastCall {
    uint32_t size = 0;
    int64_t firstCode = 0;
};
LastCall gLast;

int KeepLastCall(unsigned int, unsigned int *, uint8_t *, uint32_t size, long, long, STATUSLIST *list)
{
    gLast.size = size;
    std::memcpy(&gLast.firstCode, reinterpret_cast<const uint8_t *>(list) + offsetof(STATUSLIST, lCode),
                sizeof gLast.firstCode);
    return 0;
}

// A read thread failure the application only learns of in an error-only
// call: the page end and so KQStopScan must report it too.
enum class ReadFailure { JfifWriter, WrongCarryOver, NoBuffer };
struct ReadThreadFailure {
    const char *name;
    ReadFailure kind;
    int64_t code;  // 0: whatever the writer's failure maps to
};

void PrintTo(const ReadThreadFailure &c, std::ostream *os) { *os << c.name; }

class ErrorOnlyCallFailure : public PageEndFault, public ::testing::WithParamInterface<ReadThreadFailure> {
protected:
    void Set(ReadFailure kind)
    {
        switch (kind) {
        case ReadFailure::JfifWriter:  // gray JPEG: 200 bytes that are no strip
            Page(0x6000002, 12, 64, 48, 64);
            item.blPageSizeUnknown = 1;
            Image(0, Bytes(200, 3));
            break;
        case ReadFailure::WrongCarryOver:  // more lines than the device's page
            item.blCarryPending = 1;
            item.dwCarryLines = 1000;
            break;
        case ReadFailure::NoBuffer: JobFree(item.pAPBuffer); break;
        }
    }
};

TEST_P(ErrorOnlyCallFailure, FailsThePage)
{
    gLast = {};
    item.pCallBack = KeepLastCall;
    item.dwAPReadSize = 0;
    item.pAPBuffer = JobAllocate(1 << 20);
    item.dwAPBufferSize = 1 << 20;
    MakeReadPipes();
    Set(GetParam().kind);
    Mark(0, PipePacket_EOP);
    Release(0, 1, false);
    APReadThread(&item);
    ASSERT_EQ(gLast.size, 0xFFFFFFFFu) << "no error-only call";
    if (GetParam().code != 0) {
        EXPECT_EQ(gLast.firstCode, GetParam().code);
    }
    EXPECT_NE(gLast.firstCode, 0);
    EXPECT_EQ(item.lLastStatus, gLast.firstCode);
    EXPECT_FALSE(EndPage(&item)) << "the page end calls the failed page good";
}

INSTANTIATE_TEST_SUITE_P(Failures, ErrorOnlyCallFailure,
                         ::testing::Values(ReadThreadFailure{"JfifWriter", ReadFailure::JfifWriter, 0},
                                           ReadThreadFailure{"WrongCarryOver", ReadFailure::WrongCarryOver,
                                                             KQ_ERR_UNKNOWN},
                                           ReadThreadFailure{"NoBuffer", ReadFailure::NoBuffer, KQ_ERR_NO_MEMORY}),
                         [](const auto &param) { return std::string(param.param.name); });

// KQStopJob looks at the last status while the read thread may still
// store it (ThreadSanitizer tells the race).
TEST_F(PageEndFault, LastStatusIsReadWhileTheReadThreadStoresIt)
{
    item.pCallBack = KeepLastCall;
    MakeReadPipes();
    std::thread reader([this] { APReadThread(&item); });  // no buffer: an error-only call
    while (item.lLastStatus == 0) std::this_thread::yield();
    reader.join();
    EXPECT_EQ(item.lLastStatus, KQ_ERR_NO_MEMORY);
}

// Page mode: a cancel from the callback (on the read thread) while the IO
// thread is still scanning its page returns at once; the IO thread finds
// the cancel at its page wait.
class PageModeCancel : public PageEndFault {
protected:
    void SetUp() override
    {
        PageEndFault::SetUp();
        MakeReadPipes();
        Model().Ap().CtrlMode |= 1;
        Model().Dev().CtrlMode |= 1;
        item.dwPagesStarted = 1;
        PageEventEnable(&item);
    }
    void TearDown() override
    {
        PageEventEnded(&item);
        PageEndFault::TearDown();
    }
    // Runs `step` on a thread; true when it returned within a bound far
    // beyond any scheduling delay (the IO side's part is left undone).
    template <class Step>
    bool ReturnsWhileTheIOThreadIsBusy(Step step)
    {
        std::promise<void> done;
        auto returned = done.get_future();
        std::thread t([&] {
            step();
            done.set_value();
        });
        const bool early = returned.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        PageEventEnded(&item);
        PageEventWakeIfWaiting(&item);
        t.join();
        return early;
    }
};

TEST_F(PageModeCancel, CancelMidPageDoesNotWaitForTheIOThread)
{
    EXPECT_TRUE(ReturnsWhileTheIOThreadIsBusy([this] { DoCancel(&item); }));
    EXPECT_EQ(item.blCancel.load(), 1u);
}

TEST_F(PageModeCancel, IOThreadReachingItsWaitAfterTheCancelGoesOn)
{
    DoCancel(&item);
    EXPECT_TRUE(ReturnsWhileTheIOThreadIsBusy([this] { PageEventWait(&item); }));
}

TEST_F(PageModeCancel, CancelWakesAnIOThreadThatWaits)
{
    std::thread io([this] { PageEventWait(&item); });
    while (item.blIOWaiting.load() == 0) std::this_thread::yield();
    DoCancel(&item);
    io.join();
    EXPECT_EQ(item.blIOWoken.load(), 1u);
}

class DecodeInputFailure : public ReadPipeTest {
protected:
    void SetUp() override
    {
        ReadPipeTest::SetUp();
        Page(0x6000002, 8, 64, 48, 64);
        item.pJpegDecodeInPipe[0] = NewPipe();
        item.pJpegDecodeOutPipe[0] = NewPipe();
        item.dwJpegDecodeBufferSize = 16 * 64;
        item.pJpegDecodeBuffer = JobAllocate(item.dwJpegDecodeBufferSize);
    }
    // The last header the thread wrote on its front output.
    PipePacketHeader LastOut()
    {
        CExtPipe *out = item.pJpegDecodeOutPipe[0];
        out->Abort();  // the bytes there can still be read
        PipePacketHeader h{}, last{};
        while (out->Read(sizeof h, reinterpret_cast<uint8_t *>(&h))) {
            last = h;
            if (h.dwSize != 0 && !out->Read(h.dwSize, nullptr)) break;
        }
        return last;
    }
};

struct InputCut {
    const char *name;
    uint32_t payload;  // bytes of an image packet's payload there before the cut
    bool header;       // an image packet's header went in
    bool buffer;       // the thread has its work buffer
};

void PrintTo(const InputCut &c, std::ostream *os) { *os << c.name; }

class DecodeInputCut : public DecodeInputFailure, public ::testing::WithParamInterface<InputCut> {};

// The input aborted stands for a pipe whose temporary file failed.
TEST_P(DecodeInputCut, ForwardsAJobFinishedReleaseUnit)
{
    const InputCut &c = GetParam();
    if (!c.buffer) item.dwJpegDecodeBufferSize = 0;
    if (c.header) {
        PipePacketHeader h{};
        h.dwPacketType = PipePacket_Image;
        h.dwSize = h.dwEffectiveSize = 100;
        ASSERT_TRUE(item.pJpegDecodeInPipe[0]->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h)));
        ASSERT_TRUE(item.pJpegDecodeInPipe[0]->Write(c.payload, Bytes(c.payload).data()));
    }
    item.pJpegDecodeInPipe[0]->Abort();
    JpegDecodeThread(&item);
    const PipePacketHeader last = LastOut();
    EXPECT_EQ(last.dwPacketType, static_cast<uint32_t>(PipePacket_ReleaseUnit));
    EXPECT_EQ(static_cast<int>(last.blJobFinished), 1);
    EXPECT_EQ(last.lStatusLong, KQ_ERR_UNKNOWN);
}

INSTANTIATE_TEST_SUITE_P(Cuts, DecodeInputCut,
                         ::testing::Values(InputCut{"InTheHeader", 0, false, true},
                                           InputCut{"InThePayload", 10, true, true},
                                           InputCut{"WithoutBuffer", 0, false, false}),
                         [](const auto &param) { return std::string(param.param.name); });

// A two-sided job: the rear output is ended as well.
TEST_F(DecodeInputFailure, EndsTheRearOutputToo)
{
    item.blDuplex = 1;
    item.pJpegDecodeOutPipe[1] = NewPipe();
    item.pJpegDecodeInPipe[0]->Abort();
    JpegDecodeThread(&item);
    PipePacketHeader h{};
    ASSERT_TRUE(item.pJpegDecodeOutPipe[1]->Read(sizeof h, reinterpret_cast<uint8_t *>(&h)));
    EXPECT_EQ(h.dwPacketType, static_cast<uint32_t>(PipePacket_ReleaseUnit));
    EXPECT_EQ(static_cast<int>(h.blJobFinished), 1);
}

}  // namespace
