// The zero rest of the application buffer: the read side zeroes only what
// was written since it last zeroed, and the buffer must read the same, byte
// for byte and after every callback, as when every read zeroes its whole
// rest. Each case runs the same pages twice, the second time with every read
// zeroing its whole rest (the seam kq::seams::zeroWholeReadRest), and
// compares the whole buffer as each callback found it.
//
// The packets come one per callback: a whole-page read takes what is there
// and returns (its later header reads do not wait), as it does while the IO
// thread is still reading the page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/test_seams.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/page/PageFlow.h"
#include "driver/scan/read/APReadThread.h"
#include "driver/scan/read/ReadSide.h"
#include "tests/driver/scan/read_fixture.h"

namespace {

constexpr uint32_t kLine = 10;  // bytes of a line; pages of 10 lines
constexpr uint32_t kLines = 10;
constexpr uint32_t kPage = kLine * kLines;

struct ZeroCase {
    const char *name;
    uint32_t dwBlock;               // the application's block size; 0: whole pages
    uint32_t dwBuffer;              // bytes of the application buffer
    std::vector<uint32_t> packets;  // image packets of a page, in bytes (turned by one for each later page)
    uint32_t dwMark;                // the page's end mark
    bool blUnknownSize;             // the page has no line count
    bool blApplicationWrites;       // the callback writes over what it got
    bool blUntrackedGarbage;        // the buffer starts full of other bytes, not known to be zero
    int iPages;                     // pages read one after the other into the same buffer
};

// clang-format off
const ZeroCase kCases[] = {
    {"WholePageComplete",          0,   kPage, {13, 40, 5, 27, 15},   PipePacket_EOP, false, false, false, 2},
    {"WholePageShortPadded",       0,   kPage, {30, 2, 21},           PipePacket_EOP, false, false, false, 2},
    {"WholePageFirstPacketLargest", 0,  kPage, {60, 10, 30},         PipePacket_EOP, false, false, false, 2},
    {"WholePageGrowingPackets",    0,   kPage, {1, 3, 9, 27, 60},     PipePacket_EOP, false, false, false, 1},
    {"WholePageEndOfFileShort",    0,   kPage, {25, 25},              PipePacket_EOF, false, false, false, 2},
    {"WholePageBufferLargerThanPage", 0, 160,  {50, 10, 40},          PipePacket_EOP, false, false, false, 2},
    {"WholePageApplicationWrites", 0,   kPage, {44, 6, 30, 20},       PipePacket_EOP, false, true,  false, 2},
    {"WholePageUntrackedBuffer",   0,   kPage, {20, 30, 50},          PipePacket_EOP, false, false, true,  1},
    {"UnknownSizeZeroedAtMark",    0,   kPage, {35, 15, 20},          PipePacket_EOP, true,  false, false, 2},
    {"BlocksShortLastBlock",       30,  30,    {13, 40, 5, 12},       PipePacket_EOP, false, false, false, 2},
    {"BlocksApplicationWrites",    30,  30,    {17, 33, 20},          PipePacket_EOP, false, true,  false, 2},
    {"BlocksLargerThanPackets",    64,  64,    {7, 7, 7, 50},         PipePacket_EOP, false, false, false, 2},
    {"BlocksUnknownSize",          40,  40,    {45, 10},              PipePacket_EOP, true,  false, false, 2},
    {"BlocksUnknownSizeApplicationWrites", 40, 40, {5},               PipePacket_EOP, true,  true,  false, 2},
};
// clang-format on

// What the buffer held at each callback, in order, over every page.
std::vector<std::vector<uint8_t>> *gSnapshots = nullptr;
const ZeroCase *gCase = nullptr;
class ZeroFillTest;
ZeroFillTest *gTest = nullptr;

class ZeroFillTest : public ReadPipeTest, public ::testing::WithParamInterface<ZeroCase> {
public:
    // The next packet of the page (with the page's end after the last): one
    // per callback.
    void FeedNext();
    CScannerManagerScannerItem &Item() { return item; }

protected:
    void TearDown() override
    {
        ReadPipeTest::TearDown();
        kq::seams::zeroWholeReadRest.store(false);
        gSnapshots = nullptr;
        gTest = nullptr;
    }

    // The case's pages, read by the application read thread.
    std::vector<std::vector<uint8_t>> Run(bool literal);

private:
    void StartFeed(int page)
    {
        next_ = 0;
        turn_ = static_cast<size_t>(page);
        ended_ = false;
        // Block reads wait for the bytes of a whole block: the page is there
        // before the first read.
        if (GetParam().dwBlock != 0)
            while (!ended_) FeedNext();
        else
            FeedNext();
    }

    size_t next_ = 0;
    size_t turn_ = 0;
    bool ended_ = false;
    uint8_t first_ = 1;  // the first byte of the next packet
};

void ZeroFillTest::FeedNext()
{
    const ZeroCase &c = GetParam();
    if (ended_) return;
    const uint32_t size = c.packets[(next_ + turn_) % c.packets.size()];
    Image(0, Bytes(size, first_));
    first_ = static_cast<uint8_t>(first_ + size);
    // The mark comes with the last packet: a page whole by its size reads
    // on to its mark before its last callback.
    if (++next_ < c.packets.size()) return;
    Mark(0, c.dwMark);
    ended_ = true;
}

int Snapshot(unsigned int, unsigned int *, uint8_t *data, uint32_t size, long, long, STATUSLIST *)
{
    CScannerManagerScannerItem &item = gTest->Item();
    gSnapshots->emplace_back(item.pAPBuffer, item.pAPBuffer + item.dwAPBufferSize);
    if (gCase->blApplicationWrites && data != nullptr && size != 0xFFFFFFFF) std::memset(data, 0xEE, size);
    gTest->FeedNext();
    return 0;
}

std::vector<std::vector<uint8_t>> ZeroFillTest::Run(bool literal)
{
    const ZeroCase &c = GetParam();
    std::vector<std::vector<uint8_t>> snapshots;
    gSnapshots = &snapshots;
    gCase = &c;
    gTest = this;
    kq::seams::zeroWholeReadRest.store(literal);
    first_ = 1;

    Page(2, 8, kLine, c.blUnknownSize ? 0xFFFFFFFF : kLines, kLine);
    item.bPaddingValue[0] = 0x9B;
    item.dwAPReadSize = c.dwBlock;
    item.pAPBuffer = JobAllocate(c.dwBuffer);
    item.dwAPBufferSize = c.dwBuffer;
    if (c.blUntrackedGarbage)
        std::memset(item.pAPBuffer, 0x77, c.dwBuffer);
    else
        TrackZeroedBuffer(&item, item.pAPBuffer);  // as the job start does with its new buffer
    item.pCallBack = Snapshot;
    MakeReadPipes();
    for (int page = 0; page < c.iPages; ++page) {
        if (page != 0) {
            ++item.dwPagesStarted;
            StartPage(&item);
        }
        StartFeed(page);
        APReadThread(&item);
    }
    return snapshots;
}

TEST_P(ZeroFillTest, BufferReadsAsTheWholeRestZeroedAfterEveryCallback)
{
    const std::vector<std::vector<uint8_t>> tracked = Run(false);
    TearDown();
    SetUp();
    const std::vector<std::vector<uint8_t>> literal = Run(true);

    ASSERT_FALSE(literal.empty());
    ASSERT_EQ(tracked.size(), literal.size());
    for (size_t i = 0; i < literal.size(); ++i) EXPECT_EQ(tracked[i], literal[i]) << "callback " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ZeroFillTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ZeroCase> &row) { return std::string(row.param.name); });

}  // namespace
