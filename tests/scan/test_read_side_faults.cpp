// Faults of the read side, the page end, the job end and the JPEG decode
// thread over pipes a test fills: a decode thread whose input fails still
// ends the job downstream.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/scan/CExtPipe.h"
#include "driver/scan/JpegDecodeThread.h"
#include "driver/scan/job_buffer.h"
#include "tests/scan/read_fixture.h"

namespace {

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
                         [](const auto &info) { return std::string(info.param.name); });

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
