// The de-duplex thread between pipes the test fills in place of the IO
// thread and reads in place of the read side: how each interleaved packet
// splits in the three modes, the short last chunk and the gap, the rear
// pipe that cannot grow, a cancel, a packet that does not split, and the
// packets it forwards.
#include <gtest/gtest.h>

#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/models/CScanner.h"
#include "driver/scan/de_duplex/DeDuplexThread.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "tests/driver/scan/read_fixture.h"

namespace {

constexpr uint32_t kUnit = 8;  // bytes of one side's chunk

struct Packet {
    PipePacketHeader header;
    std::vector<uint8_t> payload;
};

PipePacketHeader Header(uint32_t type, uint32_t size = 0, uint32_t effective = 0)
{
    PipePacketHeader h{};
    h.dwPacketType = type;
    h.bADFStatus = 1;
    h.dwSize = size;
    h.dwEffectiveSize = effective;
    return h;
}

// A stream of units whose front bytes count up from 1 and rear bytes from
// 101 (so each side's bytes are their own), laid out as the device sends
// them: front chunk, gap (0xEE), rear chunk; `lastChunk` bytes in the last
// unit (the whole unit when 0), with the gap of mode 3 after a short one.
struct Stream {
    std::vector<uint8_t> bytes, front, rear;
};
Stream Interleaved(uint32_t units, uint32_t lastChunk = 0, bool gap = false, uint32_t pad = 0)
{
    Stream s;
    uint8_t f = 1, r = 101;
    for (uint32_t u = 0; u < units; ++u) {
        const bool last = u + 1 == units;
        const uint32_t chunk = last && lastChunk != 0 ? lastChunk : kUnit;
        for (uint32_t i = 0; i < chunk; ++i) s.front.push_back(f), s.bytes.push_back(f++);
        if (gap) s.bytes.insert(s.bytes.end(), kUnit - chunk, 0xEE);
        for (uint32_t i = 0; i < chunk; ++i) s.rear.push_back(r), s.bytes.push_back(r++);
    }
    s.bytes.insert(s.bytes.end(), pad, 0xA5);  // a whole block's filler past the data
    return s;
}

class DeDuplexThreadTest : public ReadPipeTest {
protected:
    void Job(uint32_t mode, uint32_t lines = 4)
    {
        Page(2, 8, 8, lines, 8, 4);
        item.blDuplex = item.blDeDuplex = 1;
        item.dwDuplexTransferMode = mode;
        item.dwDeMuxUnitBytes = kUnit;
        item.dwTransferSize = 64;
        item.pBlockBuffer = JobAllocate(16 * item.dwTransferSize);  // freed with the job
        item.pIOBuffer = item.pBlockBuffer;
        item.pIOBuffer2 = item.pBlockBuffer + 4 * item.dwTransferSize;
        item.pImageBuffer = item.pBlockBuffer + 8 * item.dwTransferSize;
        item.pIOPipe[JobSide_Front] = NewPipe();
        item.pDeDuplexOutPipe[JobSide_Front] = NewPipe();
        if (item.pDeDuplexOutPipe[JobSide_Rear] == nullptr) item.pDeDuplexOutPipe[JobSide_Rear] = NewPipe();
    }
    void In(const PipePacketHeader &h, const std::vector<uint8_t> &payload = {})
    {
        CExtPipe *in = item.pIOPipe[JobSide_Front];
        ASSERT_TRUE(in->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h)));
        if (!payload.empty()) {
            ASSERT_TRUE(in->Write(static_cast<uint32_t>(payload.size()), payload.data()));
        }
    }
    void Image(const Stream &s, bool last, uint32_t effective = 0, int32_t status = 0, int32_t message = 0)
    {
        PipePacketHeader h = Header(PipePacket_Image, static_cast<uint32_t>(s.bytes.size()),
                                    effective != 0 ? effective : static_cast<uint32_t>(2 * s.front.size()));
        h.blLastImagePacket = last ? 1 : 0;
        h.lStatusLong = status;
        h.lMessageStatusLong = message;
        In(h, s.bytes);
    }
    // The page's closing packets as the IO thread writes them.
    void EndOfPage(bool finished)
    {
        const std::vector<uint8_t> info(sizeof(PipeImageInfo), 0x11);
        In(Header(PipePacket_ImageInfo, sizeof(PipeImageInfo)), info);
        In(Header(PipePacket_EOP));
        item.pIOPipe[JobSide_Front]->IncreasePageCount();
        PipePacketHeader release = Header(PipePacket_ReleaseUnit);
        release.blJobFinished = finished ? 1 : 0;
        In(release);
    }
    void Run() { DeDuplexThread(&item); }

    // Every packet on the front output, up to the job-finished release unit.
    std::vector<Packet> FrontOut()
    {
        std::vector<Packet> packets;
        CExtPipe *out = item.pDeDuplexOutPipe[JobSide_Front];
        for (;;) {
            Packet p{};
            if (!out->Read(sizeof p.header, reinterpret_cast<uint8_t *>(&p.header))) {
                ADD_FAILURE() << "front output ended before the job-finished release unit";
                return packets;
            }
            p.payload.resize(p.header.dwSize);
            if (p.header.dwSize != 0) {
                EXPECT_TRUE(out->Read(p.header.dwSize, p.payload.data()));
            }
            packets.push_back(p);
            if (p.header.dwPacketType == PipePacket_ReleaseUnit && p.header.blJobFinished) return packets;
        }
    }
    std::vector<uint8_t> RearOut()
    {
        CExtPipe *rear = item.pDeDuplexOutPipe[JobSide_Rear];
        std::vector<uint8_t> bytes(static_cast<size_t>(rear->DataSize()));
        if (!bytes.empty()) {
            EXPECT_TRUE(rear->Read(static_cast<uint32_t>(bytes.size()), bytes.data()));
        }
        return bytes;
    }
    static std::vector<Packet> ImagesOf(const std::vector<Packet> &packets)
    {
        std::vector<Packet> images;
        for (const Packet &p : packets)
            if (p.header.dwPacketType == PipePacket_Image) images.push_back(p);
        return images;
    }
    static std::vector<uint32_t> Types(const std::vector<Packet> &packets)
    {
        std::vector<uint32_t> types;
        for (const Packet &p : packets) types.push_back(p.header.dwPacketType);
        return types;
    }
};

const std::vector<uint32_t> kOnePage = {PipePacket_Image, PipePacket_ImageInfo, PipePacket_EOP, PipePacket_ReleaseUnit};

// One last packet of a page in each mode: the front half after the header,
// the rear half bare, each side's bytes in order.
struct SplitCase {
    const char *name;
    uint32_t mode;
    uint32_t units;
    uint32_t lastChunk;  // bytes in the last unit, 0 for a whole one
    bool gap;            // the device leaves the rest of a short unit empty
    uint32_t pad;        // filler past the data in the packet
};

const SplitCase kSplits[] = {
    {"Mode1ThreeWholeUnits", 1, 3, 0, false, 0},
    {"Mode2ThreeWholeUnits", 2, 3, 0, false, 0},
    {"Mode3ThreeWholeUnits", 3, 3, 0, false, 0},
    // The half of the last packet is half a unit: mode 3 skips the gap that
    // fills the unit, mode 2 takes the rear right after the front.
    {"Mode3HalfUnitSkipsTheGap", 3, 1, kUnit / 2, true, 0},
    {"Mode2HalfUnitHasNoGap", 2, 1, kUnit / 2, false, 0},
    {"Mode3ShortTailAfterWholeUnits", 3, 3, 3, true, 0},
    // A whole block at the page end: the filler past the effective size is
    // not image data.
    {"Mode2ShortTailInAWholeBlock", 2, 2, 5, false, 20},
    {"Mode3ShortTailInAWholeBlock", 3, 2, 5, true, 17},
};

void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class DeDuplexSplitTest : public DeDuplexThreadTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(DeDuplexSplitTest, FrontHalfWithTheHeaderRearHalfBare)
{
    const SplitCase &c = GetParam();
    Job(c.mode);
    const Stream s = Interleaved(c.units, c.lastChunk, c.gap, c.pad);
    Image(s, true);
    EndOfPage(true);
    Run();
    const std::vector<Packet> out = FrontOut();
    ASSERT_EQ(Types(out), kOnePage);
    EXPECT_EQ(out[0].header.dwSize, s.front.size());
    EXPECT_EQ(out[0].header.dwEffectiveSize, s.front.size());
    EXPECT_EQ(out[0].header.blLastImagePacket, 1);
    EXPECT_EQ(out[0].payload, s.front);
    EXPECT_EQ(RearOut(), s.rear);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeDuplexSplitTest, ::testing::ValuesIn(kSplits),
                         [](const ::testing::TestParamInfo<SplitCase> &i) { return std::string(i.param.name); });

// A short last chunk changes only its own packet: the next page's packets
// split in whole units again, and so do the packets before it.
TEST_F(DeDuplexThreadTest, ShortChunkEndsWithItsPage)
{
    Job(3);
    const Stream first = Interleaved(2), tail = Interleaved(1, 3, true), next = Interleaved(2);
    Image(first, false);
    Image(tail, true);
    EndOfPage(false);
    Image(next, true);
    EndOfPage(true);
    Run();
    const std::vector<Packet> images = ImagesOf(FrontOut());
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].payload, first.front);
    EXPECT_EQ(images[1].payload, tail.front);
    EXPECT_EQ(images[2].payload, next.front);
    std::vector<uint8_t> rear = first.rear;
    rear.insert(rear.end(), tail.rear.begin(), tail.rear.end());
    rear.insert(rear.end(), next.rear.begin(), next.rear.end());
    EXPECT_EQ(RearOut(), rear);
}

// The split keeps what the header says: the packet's status and message go
// on with its front half.
TEST_F(DeDuplexThreadTest, StatusAndMessageGoOnWithTheFrontHalf)
{
    Job(1);
    const Stream s = Interleaved(2);
    Image(s, false, 0, 0, KQ_ERR_SKEW);
    Image(s, true, 0, KQ_ERR_MULTIFEED, 0);
    EndOfPage(true);
    Run();
    const std::vector<Packet> images = ImagesOf(FrontOut());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].header.lMessageStatusLong, KQ_ERR_SKEW);
    EXPECT_EQ(images[1].header.lStatusLong, KQ_ERR_MULTIFEED);
    EXPECT_EQ(images[1].payload, s.front);
}

// A half that is not a whole number of chunks outside the short last chunk
// of modes 2 and 3 has no split: the packet is refused with -2005 and no
// more image data goes on, while the pages still close.
struct RefusedCase {
    const char *name;
    uint32_t mode;
    bool last;
    uint32_t effective;  // of a two-unit packet
};

const RefusedCase kRefused[] = {
    {"Mode1LastPacket", 1, true, 2 * kUnit + 6},
    {"Mode2NotTheLastPacket", 2, false, 2 * kUnit + 6},
    {"Mode3NotTheLastPacket", 3, false, 2 * kUnit + 6},
    // The gap of a short chunk would reach past the packet's bytes.
    {"Mode3GapPastThePacket", 3, true, 2 * kUnit + 2 * 6},
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class DeDuplexRefusedTest : public DeDuplexThreadTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DeDuplexRefusedTest, PacketIsRefusedAndTheJobDrains)
{
    const RefusedCase &c = GetParam();
    Job(c.mode);
    Stream s = Interleaved(1);
    if (c.mode == 3 && c.last) s = Interleaved(2, 6, false);  // the rear chunk needs the gap it lacks
    Image(s, c.last, c.effective);
    EndOfPage(false);
    Image(Interleaved(2), true);
    EndOfPage(true);
    Run();
    const std::vector<Packet> out = FrontOut();
    ASSERT_EQ(Types(out),
              std::vector<uint32_t>({PipePacket_Image, PipePacket_ImageInfo, PipePacket_EOP, PipePacket_ReleaseUnit,
                                     PipePacket_ImageInfo, PipePacket_EOP, PipePacket_ReleaseUnit}));
    EXPECT_EQ(out[0].header.lStatusLong, KQ_ERR_PARAMETER);
    EXPECT_EQ(out[0].header.dwSize, 0u);
    EXPECT_TRUE(RearOut().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeDuplexRefusedTest, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase> &i) { return std::string(i.param.name); });

// A page of unknown length keeps its whole rear in the rear pipe until the
// read side gets to it; a rear pipe that cannot grow (a file ring) marks
// the packet with -2006, and from then on only front data goes on.
TEST_F(DeDuplexThreadTest, RearPipeThatCannotGrowGivesNoMemoryAndFrontOnly)
{
    constexpr int64_t kRing = 2 * 1024 * 1024;
    auto *rear = new CExtPipe({2, 1024 * 1024}, kRing, kRing);  // above the memory limit: a file ring
    ASSERT_TRUE(rear->IsDiskMode());
    for (CExtPipe *&owner : item.pPipeOwners)
        if (owner == nullptr) {
            owner = rear;
            break;
        }
    item.pDeDuplexOutPipe[JobSide_Rear] = rear;
    Job(2, 0xFFFFFFFF);
    // A rear page the read side has not taken yet.
    const std::vector<uint8_t> held(static_cast<size_t>(rear->TotalBufferSize() - 10), 0x33);
    ASSERT_TRUE(rear->Write(static_cast<uint32_t>(held.size()), held.data()));
    const Stream first = Interleaved(2), second = Interleaved(2);
    Image(first, false);
    Image(second, true);
    EndOfPage(true);
    Run();
    const std::vector<Packet> images = ImagesOf(FrontOut());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].header.lStatusLong, KQ_ERR_NO_MEMORY);
    EXPECT_EQ(images[0].payload, first.front);
    EXPECT_EQ(images[1].header.lStatusLong, 0);
    EXPECT_EQ(images[1].payload, second.front);
    EXPECT_EQ(RearOut(), held) << "no rear byte after the pipe was full";
}

// The same page of unknown length in a memory ring: the rear pipe grows for
// every packet, however long the page, and no byte is lost.
TEST_F(DeDuplexThreadTest, RearPipeGrowsForAPageOfUnknownLength)
{
    auto *rear = new CExtPipe({2, 128ll * 1024 * 1024}, 0, 0);
    for (CExtPipe *&owner : item.pPipeOwners)
        if (owner == nullptr) {
            owner = rear;
            break;
        }
    item.pDeDuplexOutPipe[JobSide_Rear] = rear;
    Job(1, 0xFFFFFFFF);
    const int64_t ring = rear->TotalBufferSize();
    const std::vector<uint8_t> held(static_cast<size_t>(ring - 10), 0x33);
    ASSERT_TRUE(rear->Write(static_cast<uint32_t>(held.size()), held.data()));
    const Stream s = Interleaved(3);
    Image(s, true);
    EndOfPage(true);
    Run();
    const std::vector<Packet> images = ImagesOf(FrontOut());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].header.lStatusLong, 0);
    std::vector<uint8_t> expected = held;
    expected.insert(expected.end(), s.rear.begin(), s.rear.end());
    EXPECT_EQ(RearOut(), expected);
}

// A cancelled job: the thread sees the flag at the next release unit, then
// drops image data and keeps forwarding control packets to the job end.
TEST_F(DeDuplexThreadTest, CancelDropsImageDataAndForwardsControlPackets)
{
    Job(1);
    const Stream s = Interleaved(2);
    Image(s, true);
    EndOfPage(false);
    item.blCancel.store(1);
    Image(s, true);
    PipePacketHeader cancelled = Header(PipePacket_Image);
    cancelled.lStatusLong = KQ_ERR_READ_ABORT;
    In(cancelled);
    EndOfPage(true);
    Run();
    const std::vector<Packet> out = FrontOut();
    ASSERT_EQ(Types(out),
              std::vector<uint32_t>({PipePacket_Image, PipePacket_ImageInfo, PipePacket_EOP, PipePacket_ReleaseUnit,
                                     PipePacket_Image, PipePacket_ImageInfo, PipePacket_EOP, PipePacket_ReleaseUnit}));
    EXPECT_EQ(out[0].payload, s.front) << "read before the cancel was seen";
    EXPECT_EQ(out[4].header.lStatusLong, KQ_ERR_READ_ABORT);
    EXPECT_EQ(out[4].header.dwSize, 0u);
    EXPECT_EQ(RearOut(), s.rear);
}

// The job-finished release unit goes on before the thread ends; the
// thread reads nothing after it. Every page mark after the page's facts
// moves a page from the input to the front output.
TEST_F(DeDuplexThreadTest, JobFinishedIsForwardedAndPagesAreCounted)
{
    Job(2);
    Image(Interleaved(2), true);
    EndOfPage(false);
    Image(Interleaved(2), true);
    EndOfPage(true);
    In(Header(PipePacket_EOP));  // after the job's end: not the thread's to read
    Run();
    const std::vector<Packet> out = FrontOut();
    EXPECT_EQ(out.back().header.dwPacketType, PipePacket_ReleaseUnit);
    EXPECT_EQ(out.back().header.blJobFinished, 1);
    EXPECT_EQ(item.pIOPipe[JobSide_Front]->DataSize(), int64_t{sizeof(PipePacketHeader)});
    EXPECT_EQ(item.pIOPipe[JobSide_Front]->CurrentPageCount(), 0u);
    EXPECT_EQ(item.pDeDuplexOutPipe[JobSide_Front]->CurrentPageCount(), 2u);
}

// Only a page mark right after the page's facts moves a page: a mark that
// follows image data (a page the IO thread closed without its facts) stays
// counted on the input.
TEST_F(DeDuplexThreadTest, PageMarkWithoutTheFactsBeforeItMovesNoPage)
{
    Job(2);
    Image(Interleaved(2), true);
    EndOfPage(false);
    Image(Interleaved(2), true);
    In(Header(PipePacket_EOP));
    item.pIOPipe[JobSide_Front]->IncreasePageCount();
    PipePacketHeader release = Header(PipePacket_ReleaseUnit);
    release.blJobFinished = 1;
    In(release);
    Run();
    const std::vector<Packet> out = FrontOut();
    ASSERT_EQ(Types(out),
              std::vector<uint32_t>({PipePacket_Image, PipePacket_ImageInfo, PipePacket_EOP, PipePacket_ReleaseUnit,
                                     PipePacket_Image, PipePacket_EOP, PipePacket_ReleaseUnit}));
    EXPECT_EQ(item.pIOPipe[JobSide_Front]->CurrentPageCount(), 1u);
    EXPECT_EQ(item.pDeDuplexOutPipe[JobSide_Front]->CurrentPageCount(), 1u);
}

// An input that fails (its writer gone) still gives the output a
// job-finished release unit, so the read side and the job end.
TEST_F(DeDuplexThreadTest, FailedInputForwardsTheJobEnd)
{
    Job(1);
    Image(Interleaved(2), false);
    item.pIOPipe[JobSide_Front]->Abort();
    Run();
    const std::vector<Packet> out = FrontOut();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().header.blJobFinished, 1);
    EXPECT_NE(out.back().header.lStatusLong, 0);
}

}  // namespace
