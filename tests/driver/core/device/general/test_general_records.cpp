// The records of the general operation that have a structure of their own:
// element sizes, the 16-bit value block, the nested list and the lengths
// worked out from the inquiry data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/device/general/general_records.h"
#include "driver/models/InquiryData.h"

using ::testing::ElementsAre;

TEST(GeneralRecords, ElementSizesAndLengthsIn64Bits)
{
    const uint32_t sizes[] = {1, 2, 4, 8, 1, 2, 4, 1, 1, 2, 4, 8, 4, 8};
    for (DDS_DATA_TYPE t = DDS_TYPE_INT8; t <= DDS_TYPE_DOUBLE; ++t) EXPECT_EQ(DdsElementSize(t), sizes[t - 2]) << t;
    for (DDS_DATA_TYPE t : {0, 1, 16, 99, -1, INT32_MAX}) EXPECT_EQ(DdsElementSize(t), 0u) << t;
    // 2 x 0x80000001 wraps to 2 in 32 bits.
    EXPECT_EQ(DdsDataLength(DDS_TYPE_UINT16, 0x80000001u), 0x100000002ull);
    EXPECT_EQ(DdsDataLength(DDS_TYPE_DOUBLE, UINT32_MAX), 8ull * UINT32_MAX);
}

TEST(GeneralRecords, ValueBlockTurnsItsIdentifierAndOnlyTheValuesItCounts)
{
    std::vector<uint8_t> block(kValueBlockSize, 0xEE);
    WriteBE16(&block[0], 0x1234);
    block[2] = 1;
    block[3] = 5;  // two values: 5 / 2
    block[4] = 0xA1;
    block[5] = 0xA2;
    WriteBE16(&block[6], 0x1122);
    WriteBE16(&block[8], 0x3344);
    SwapValueBlock(block.data(), block.size());
    EXPECT_THAT(std::vector<uint8_t>(block.begin(), block.begin() + 12),
                ElementsAre(0x34, 0x12, 1, 5, 0xA1, 0xA2, 0x22, 0x11, 0x44, 0x33, 0xEE, 0xEE));

    // Another format turns the identifier only.
    block[2] = 2;
    SwapValueBlock(block.data(), block.size());
    EXPECT_THAT(std::vector<uint8_t>(block.begin(), block.begin() + 8),
                ElementsAre(0x12, 0x34, 2, 5, 0xA1, 0xA2, 0x22, 0x11));

    // The most values a block can count stay inside it; a shorter size cuts
    // them off.
    std::vector<uint8_t> full(kValueBlockSize + 2, 0);
    full[2] = 1;
    full[3] = 255;
    WriteBE16(&full[258], 0xABCD);
    WriteBE16(&full[260], 0x5566);
    SwapValueBlock(full.data(), kValueBlockSize);
    EXPECT_THAT(std::vector<uint8_t>(full.begin() + 258, full.end()), ElementsAre(0xCD, 0xAB, 0x55, 0x66));
    std::vector<uint8_t> cut(10, 0);
    cut[2] = 1;
    cut[3] = 255;
    WriteBE16(&cut[8], 0x0102);
    SwapValueBlock(cut.data(), 9);
    EXPECT_THAT(std::vector<uint8_t>(cut.begin() + 6, cut.end()), ElementsAre(0, 0, 0x01, 0x02));
}

TEST(GeneralRecords, NestedListIsTurnedOnlyWhenItFits)
{
    // Two groups: one list of one pair and an empty list; one list of two pairs.
    std::vector<uint8_t> list = {2, 2, 1};
    for (uint32_t v : {0x01020304u, 0x05060708u}) {
        uint8_t be[4];
        WriteBE32(be, v);
        list.insert(list.end(), be, be + 4);
    }
    list.push_back(0);
    list.push_back(1);
    list.push_back(2);
    for (uint32_t v : {0x11u, 0x22u, 0x33u, 0x44u}) {
        uint8_t be[4];
        WriteBE32(be, v);
        list.insert(list.end(), be, be + 4);
    }
    EXPECT_TRUE(NestedListFits(list.data(), list.size()));
    for (size_t cut = 0; cut < list.size(); ++cut) EXPECT_FALSE(NestedListFits(list.data(), cut)) << cut;

    std::vector<uint8_t> shortList(list.begin(), list.end() - 1);
    const std::vector<uint8_t> before = shortList;
    EXPECT_FALSE(SwapNestedList(shortList.data(), shortList.size()));
    EXPECT_EQ(shortList, before) << "a list that does not fit is left as it is";

    ASSERT_TRUE(SwapNestedList(list.data(), list.size()));
    uint32_t first, last;
    std::memcpy(&first, &list[3], 4);
    std::memcpy(&last, &list[list.size() - 4], 4);
    EXPECT_EQ(first, 0x01020304u);
    EXPECT_EQ(last, 0x44u);
    EXPECT_THAT(std::vector<uint8_t>(list.begin(), list.begin() + 3), ElementsAre(2, 2, 1));
}

TEST(GeneralRecords, LengthsFromTheInquiryByUnitAndTag)
{
    uint8_t data[kInquirySize] = {};
    data[inquiry::kVersion] = 2;
    WriteBE16(data + inquiry::kLength, kInquirySize);
    WriteBE16(data + 80, 0x4000 | 100);  // unit 1
    WriteBE16(data + 82, 0x0000 | 100);  // unit 0
    WriteBE16(data + 84, 0x8000 | 100);  // unit 2
    WriteBE16(data + 58, 300);
    WriteBE16(data + 16, 600);
    InquiryRecord inquiry;
    ASSERT_TRUE(inquiry.Store(data));
    EXPECT_EQ(InquiryLength(inquiry, 1), 50);
    EXPECT_EQ(InquiryLength(inquiry, 2), 50);
    EXPECT_EQ(InquiryLength(inquiry, 3), 50) << "unit 0 counts on the odd tag";
    EXPECT_EQ(InquiryLength(inquiry, 4), 0) << "and not on the even one";
    EXPECT_EQ(InquiryLength(inquiry, 5), 0) << "unit 2 counts on neither";
    EXPECT_EQ(InquiryLength(inquiry, 6), 0);
    // Truncated; a device without a base resolution gives 0, not a fault.
    WriteBE16(data + 80, 0x4000 | 0x3FFF);
    WriteBE16(data + 58, 7);
    WriteBE16(data + 16, 3);
    ASSERT_TRUE(inquiry.Store(data));
    EXPECT_EQ(InquiryLength(inquiry, 1), 0x3FFF * 7 / 3);
    WriteBE16(data + 16, 0);
    ASSERT_TRUE(inquiry.Store(data));
    EXPECT_EQ(InquiryLength(inquiry, 1), 0);
}
