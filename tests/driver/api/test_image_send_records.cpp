// The image-send records before any job: the 36-byte header built from the
// application's image information, the pending data collected and dropped,
// and the calls that are refused or do nothing, none of which asks the
// device anything. The read-back itself is in tests/e2e/test_image_send.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/test_seams.h"
#include "tests/driver/api/api_fixture.h"

using ::testing::ElementsAre;

namespace {

// Fills in the version and size the driver expects and leaves the other fields zero, so a test
// changes only what it is about. The default width 100 and height 10 reappear in the header bytes
// checked below.
SENDIMAGEINFORMATION_UNION Info(uint32_t mode, uint8_t bits, uint32_t width = 100, uint32_t height = 10)
{
    SENDIMAGEINFORMATION_UNION info{};
    info.Version = 200;
    info.Size = sizeof info;
    info.ImageMode = mode;
    info.ImageWidth = width;
    info.ImageHeight = height;
    info.BitsPerPixel = bits;
    return info;
}

class ImageSendRecordTest : public DeviceApiTest {
protected:
    void SetUp() override
    {
        // These tests are plain TEST_F cases without a front parameter, so the front is named
        // here, before the base set-up and before the device is opened.
        SelectFront(FrontNamed("InProcess"));
        DeviceApiTest::SetUp();
        StartOpen();
    }
    std::vector<uint8_t> Header() const
    {
        // Returns a copy, so a header taken before a call can still be compared with the one after
        // it.
        const uint8_t *h = Item()->bSendImageHeader;
        return {h, h + 36};
    }
    std::vector<uint8_t> Pending() const
    {
        const CScannerManagerScannerItem *item = Item();
        // A null pointer and a size of zero both give an empty vector, so a test that needs the
        // pointer itself to be gone has to check pSendData as well.
        if (item->pSendData == nullptr) return {};
        return {item->pSendData, item->pSendData + item->dwSendDataSize};
    }
};

}  // namespace

TEST_F(ImageSendRecordTest, HeaderFlagsAndSizeByModeAndDepth)
{
    // Modes 0, 3, 1 and 5 appear here with 1 bit; modes 2 and 4 choose their flag by depth. A
    // depth without a flag, such as 24 bits in mode 2 or 16 bits in mode 4, gives 0 and the call
    // still succeeds.
    struct Case {
        uint32_t mode;
        uint8_t bits;
        uint32_t flags;
    } cases[] = {
        {0, 1, 1},  {3, 1, 1},  {1, 1, 2},    {5, 1, 4},    {2, 4, 8},    {2, 8, 16}, {2, 16, 32},
        {2, 24, 0}, {4, 8, 64}, {4, 24, 128}, {4, 32, 256}, {4, 48, 512}, {4, 16, 0},
    };
    for (const Case &c : cases) {
        // The header is rewritten on each pass, and the order of the cases matters: mode 2 with 24
        // bits follows the one that sets 32, so its 0 shows that old flags are replaced and not
        // added to.
        SENDIMAGEINFORMATION_UNION info = Info(c.mode, c.bits);
        ASSERT_EQ(KQSendImageInfo(0, &handle, &info), 0);
        const std::vector<uint8_t> h = Header();
        EXPECT_EQ(ReadBE32(&h[4]), c.flags) << "mode " << c.mode << ", " << int{c.bits} << " bits";
    }
    // Numbers are big-endian. Byte 3 is the header length 36, then come the flags 128, the width
    // 100, the height 10 and the data size: 100 pixels of 3 bytes on 10 lines make 3000, which is
    // 0x0BB8. The remaining 16 bytes are zero.
    SENDIMAGEINFORMATION_UNION info = Info(4, 24);
    ASSERT_EQ(KQSendImageInfo(0, &handle, &info), 0);
    EXPECT_THAT(Header(), ElementsAre(0, 0, 100, 36, 0, 0, 0, 128, 0, 0, 0, 100, 0, 0, 0, 10, 0, 0, 0x0B, 0xB8,  //
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(LogHas("======= User Send Image Info version = 200 ======="));
    EXPECT_TRUE(LogHas("AP.ImageInfo.BitsPerPixel = 24"));
    EXPECT_TRUE(LogHas("=> KQSendImageInfoHWProcess -------> HDevice = 1"));
    EXPECT_TRUE(Commands().empty());
}

// An unknown version or mode is refused and the header stays as it was.
TEST_F(ImageSendRecordTest, UnknownVersionOrModeKeepsTheHeader)
{
    // A successful call first gives the header known contents; otherwise an unchanged header would
    // prove little.
    SENDIMAGEINFORMATION_UNION good = Info(2, 8);
    ASSERT_EQ(KQSendImageInfo(0, &handle, &good), 0);
    const std::vector<uint8_t> before = Header();
    // One above 5, the highest mode in the table of accepted cases.
    SENDIMAGEINFORMATION_UNION mode6 = Info(6, 8);
    EXPECT_EQ(KQSendImageInfo(0, &handle, &mode6), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas(" APParam.ImageMode 6 is not support."));
    // The 999 by 999 size differs from the good record, so any part of it written before the
    // version check would show in the comparison.
    SENDIMAGEINFORMATION_UNION old = Info(2, 8, 999, 999);
    old.Version = 100;
    old.Size = 0xFFFF;  // the dump stays inside the record
    EXPECT_EQ(KQSendImageInfo(0, &handle, &old), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas("Not support version = 100"));
    EXPECT_EQ(KQSendImageInfo(0, &handle, nullptr), KQ_ERR_PARAMETER);
    EXPECT_EQ(Header(), before);
    EXPECT_TRUE(Commands().empty());
}

// Data sent before KQStartSend is kept, and KQStartSend drops it.
TEST_F(ImageSendRecordTest, PendingDataCollectsInOrderUntilStartSend)
{
    const uint8_t first[3] = {1, 2, 3};
    const uint8_t second[5] = {4, 5, 6, 7, 8};
    // Blocks of 3 and 5 bytes make a wrong offset visible: the second has to start at byte 3 of
    // the pending data.
    EXPECT_EQ(KQSendImageData(0, &handle, const_cast<uint8_t *>(first), 3), 0);
    EXPECT_EQ(KQSendImageData(0, &handle, const_cast<uint8_t *>(second), 5), 0);
    EXPECT_EQ(KQSendImageData(0, &handle, nullptr, 0), 0) << "nothing to add";
    EXPECT_THAT(Pending(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_EQ(KQStopSend(0, &handle), 0);
    EXPECT_THAT(Pending(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8)) << "KQStopSend changes nothing";
    EXPECT_EQ(KQStartSend(0, &handle), 0);
    EXPECT_TRUE(Pending().empty());
    // Pending() is also empty for a block of size zero, so this checks that the pointer was
    // cleared too.
    EXPECT_EQ(Item()->pSendData, nullptr);
    // A null pointer is accepted only with length 0, as above; with a length of 4 it is a
    // parameter error.
    EXPECT_EQ(KQSendImageData(0, &handle, nullptr, 4), KQ_ERR_PARAMETER);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ImageSendRecordTest, ExhaustedMemoryKeepsThePendingData)
{
    const uint8_t first[3] = {1, 2, 3};
    ASSERT_EQ(KQSendImageData(0, &handle, const_cast<uint8_t *>(first), 3), 0);
    // Set after the first call, so that the failure hits the growth of the existing data. The old
    // block has to survive until the larger one is there, or the first 3 bytes would be lost.
    kq::seams::FailNthAllocation(1);
    EXPECT_EQ(KQSendImageData(0, &handle, const_cast<uint8_t *>(first), 3), KQ_ERR_NO_MEMORY);
    EXPECT_THAT(Pending(), ElementsAre(1, 2, 3));
}

// A stop without a read ends nothing, asks the device nothing, and clears
// the read-back flags all the same.
TEST_F(ImageSendRecordTest, StopReadWithoutARead)
{
    // Both flags are set by hand, because no read is started that would set them.
    Item()->blSendRead = 1;
    Item()->blSendNoCallback = 1;
    EXPECT_EQ(KQStopRead(0, &handle), 0);
    EXPECT_EQ(Item()->blSendRead, 0);
    EXPECT_EQ(Item()->blSendNoCallback, 0);
    EXPECT_TRUE(Commands().empty());
}

// KQStartJob clears the read-back flags.
TEST_F(ImageSendRecordTest, StartJobClearsTheReadBackFlags)
{
    Item()->blSendRead = 1;
    Item()->blSendNoCallback = 1;
    EXPECT_EQ(KQStartJob(0, &handle, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Item()->blSendRead, 0);
    EXPECT_EQ(Item()->blSendNoCallback, 0);
}

TEST_F(ImageSendRecordTest, UnknownHandle)
{
    unsigned int none = 99;
    SENDIMAGEINFORMATION_UNION info = Info(2, 8);
    uint8_t data[4] = {};
    EXPECT_EQ(KQSendImageInfo(0, &none, &info), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQStartSend(0, &none), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQSendImageData(0, &none, data, 4), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQStopSend(0, &none), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQStartRead(0, &none, nullptr, 0), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQStopRead(0, &none), KQ_ERR_NO_SCANNER);
    // The refused calls must not touch the scanner that is open under the valid handle.
    EXPECT_EQ(Item()->blSendRead, 0) << "KQStartRead set nothing";
    EXPECT_FALSE(LogHas("=> KQStartScan"));
    EXPECT_TRUE(Commands().empty());
}
