// The per-device record: its defaults, its JPEG tables and its release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <set>

#include "driver/core/CScannerManager.h"
#include "driver/io/CImprinter.h"

namespace {

// Sets up a fresh record for each test and releases it afterwards, so the tests below only look at
// its contents.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CScannerManager::InternalInitializeItem(&item)); }
    void TearDown() override { CScannerManager::InternalDeleteItem(&item); }

    CScannerManagerScannerItem item;
};

// A JPEG Huffman table is a canonical prefix code: the counts may not
// over-fill any code length, and the values are distinct.
void ExpectValidHuffmanTable(const uint8_t *table, unsigned expectedValues)
{
    // Counts the codes left at each length. Every unused code of one length becomes two at the
    // next: with counts 0, 1 and 5 the numbers left are 2, then 4 - 1 = 3, then 6 - 5 = 1. A count
    // above what is left cannot be a prefix code.
    unsigned values = 0;
    uint32_t codes = 1;  // codes available at the current length
    for (int length = 0; length < 16; ++length) {
        codes *= 2;
        // A failure here leaves only this helper, so the caller goes on to check the remaining
        // tables.
        ASSERT_LE(table[length], codes) << "length " << length + 1;
        codes -= table[length];
        values += table[length];
    }
    EXPECT_EQ(values, expectedValues);
    // The first 16 bytes are the counts per code length and the values follow from offset 16. A
    // repeated value makes the set smaller than the count.
    std::set<uint8_t> distinct(table + 16, table + 16 + values);
    EXPECT_EQ(distinct.size(), values);
    // Bytes behind the last value must be zero, so a table with fewer values carries no leftovers.
    for (unsigned i = 16 + values; i < kHuffTableBytes; ++i) EXPECT_EQ(table[i], 0) << i;
}

}  // namespace

TEST_F(RecordTest, NewRecordHoldsTheDefaults)
{
    EXPECT_EQ(item.pIoObject, nullptr);
    EXPECT_EQ(item.pScanner, nullptr);
    EXPECT_EQ(item.pNextItem, nullptr);
    EXPECT_EQ(item.pGammaTable, nullptr);
    EXPECT_EQ(item.pImprinter, nullptr);
    EXPECT_EQ(item.blDeviceOpened, 0);
    EXPECT_EQ(item.wGammaSectionSize, 0);
    EXPECT_EQ(item.blDeviceImageProcess, 0);
    EXPECT_EQ(item.dwPagesStarted, 0u);
    EXPECT_EQ(item.lLastStatus, 0);
    EXPECT_EQ(item.lLastMessage, 0);
    EXPECT_EQ(item.DeviceInfo.DeviceName[0], '\0');
    EXPECT_THAT(item.bPaddingValue, ::testing::ElementsAre(220, 220, 220, 220, 0, 0));
    // The weights of red, green and blue in luma, which add up to 1; they are compared exactly,
    // without a tolerance.
    EXPECT_THAT(item.dYCCWeight, ::testing::ElementsAre(0.299, 0.587, 0.114));
    EXPECT_THAT(item.lBackgroundCacheKey, ::testing::Each(-1));
    // These five objects are made by the initialisation and have to be released again even if no
    // device was ever opened.
    EXPECT_TRUE(IsValidKqMutex(&item.mBackgroundMutex));
    EXPECT_TRUE(IsValidKqCondition(&item.cBackgroundEvent));
    EXPECT_TRUE(IsValidKqCriticalSection(&item.csJob));
    EXPECT_TRUE(IsValidKqMutex(&item.mPageMutex));
    EXPECT_TRUE(IsValidKqCondition(&item.cPageEvent));
}

TEST_F(RecordTest, QuantisationTablesAreAnnexKWithTheChrominanceChange)
{
    const uint8_t lumaFirstRow[8] = {16, 11, 10, 16, 24, 40, 51, 61};
    EXPECT_EQ(std::memcmp(item.bQuantTableY, lumaFirstRow, 8), 0);
    EXPECT_EQ(item.bQuantTableY[63], 99);
    // Row 6, column 5. The tables are stored row by row, not in the zigzag order a JPEG file uses,
    // and this entry would differ if they were.
    EXPECT_EQ(item.bQuantTableY[8 * 6 + 5], 121);
    // Row 3 has 46 where Annex K has 47, which is the change the test is named for; the other rows
    // follow the standard.
    const uint8_t chromaColumnZero[8] = {17, 18, 24, 46, 99, 99, 99, 99};
    for (int row = 0; row < 8; ++row) EXPECT_EQ(item.bQuantTableC[row * 8], chromaColumnZero[row]) << row;
    EXPECT_EQ(item.bQuantTableC[3], 47);  // the standard's 47 stays in the first row
    EXPECT_EQ(item.bQuantTableC[9], 21);
}

TEST_F(RecordTest, HuffmanTablesAreCompleteAnnexKCodes)
{
    // DC tables hold the 12 size categories 0 to 11. AC tables hold 16 runs times 10 sizes plus
    // two special codes, which makes 162.
    ExpectValidHuffmanTable(item.bHuffTableYDC, 12);
    ExpectValidHuffmanTable(item.bHuffTableCDC, 12);
    ExpectValidHuffmanTable(item.bHuffTableYAC, 162);
    ExpectValidHuffmanTable(item.bHuffTableCAC, 162);
    // The AC tables hold every run/size pair of baseline coding, EOB and ZRL.
    for (const uint8_t *table : {item.bHuffTableYAC, item.bHuffTableCAC}) {
        std::set<uint8_t> values(table + 16, table + 16 + 162);
        // 0x00 is EOB and 0xF0 is ZRL. They have size 0, so the loop below, which starts at size
        // 1, does not cover them.
        EXPECT_TRUE(values.count(0x00) && values.count(0xF0));
        for (int run = 0; run < 16; ++run)
            for (int size = 1; size <= 10; ++size) EXPECT_TRUE(values.count(static_cast<uint8_t>(run << 4 | size)));
    }
    // The first value differs between luminance and chrominance, so this catches two tables that
    // are valid but swapped.
    EXPECT_EQ(item.bHuffTableYAC[16], 0x01);
    EXPECT_EQ(item.bHuffTableCAC[16], 0x00);
    EXPECT_EQ(item.bHuffTableCAC[16 + 4], 0x11);
}

TEST(RecordRelease, FreesWhatItOwnsAndClearsIt)
{
    // Made without the fixture because the test looks at the record after its release.
    CScannerManagerScannerItem item;
    ASSERT_TRUE(CScannerManager::InternalInitializeItem(&item));
    item.pGammaTable = new uint8_t[4096];
    item.pImprinter = new CImprinter(nullptr);
    // This block belongs to the imprinter, not directly to the record, so it is freed only if the
    // release really deletes the imprinter.
    item.pImprinter->GlyphBlock.pData = std::make_unique<uint8_t[]>(100);
    item.pImprinter->GlyphBlock.dwSize = 100;
    CScannerManager::InternalDeleteItem(&item);
    // Leak checking shows the blocks were freed; the record keeps no pointer.
    EXPECT_EQ(item.pGammaTable, nullptr);
    EXPECT_EQ(item.pImprinter, nullptr);
    // The synchronisation objects are marked invalid as well, which is what lets a second release
    // recognise them as gone.
    EXPECT_FALSE(IsValidKqMutex(&item.mBackgroundMutex));
    EXPECT_FALSE(IsValidKqCondition(&item.cPageEvent));
    EXPECT_FALSE(IsValidKqCriticalSection(&item.csJob));
}

TEST(RecordRelease, NeverOpenedRecordReleasesOnlyItsSynchronisation)
{
    CScannerManagerScannerItem item;
    ASSERT_TRUE(CScannerManager::InternalInitializeItem(&item));
    CScannerManager::InternalDeleteItem(&item);
    EXPECT_FALSE(IsValidKqMutex(&item.mPageMutex));
    // A second release finds nothing left.
    CScannerManager::InternalDeleteItem(&item);
}

TEST(Imprinter, ClearAllDataFreesEveryBlock)
{
    CImprinter imprinter(nullptr);
    for (CImprinter::DataBlock *block :
         {&imprinter.MultiPageBlock, &imprinter.GlyphBlock, &imprinter.PrintImageBlock, &imprinter.DateTimeBlock}) {
        // Each block gets its own memory and a size, so a block left out by ClearAllData fails by
        // name of neither but by its values.
        block->pData = std::make_unique<uint8_t[]>(8);
        block->dwSize = 8;
    }
    imprinter.ClearAllData();
    for (const CImprinter::DataBlock *block :
         {&imprinter.MultiPageBlock, &imprinter.GlyphBlock, &imprinter.PrintImageBlock, &imprinter.DateTimeBlock}) {
        EXPECT_EQ(block->pData, nullptr);
        EXPECT_EQ(block->dwSize, 0u);
    }
}
