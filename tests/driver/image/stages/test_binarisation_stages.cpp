// Threshold, ordered dither and error diffusion against hand-worked bits.
#include <gtest/gtest.h>

#include "driver/image/stages/binarise/Halftone.h"
#include "tests/driver/image/stages/stage_runner.h"

TEST(BinarisationStages, LineartThresholdAndContinuousPacking)
{
    CImageProcess_Parameter_G8ToLineart r{8, 128};
    // 128 is dark, 129 light.
    EXPECT_EQ(RunStage(kStageG8ToLineart, r, Bytes{128, 129, 0, 255, 128, 129, 0, 255}).out, Bytes{0xAA});
    // Lines of one pixel and of twelve pixels pack on across line ends;
    // pixels after the last whole byte fall away.
    r.Pixel = 1;
    EXPECT_EQ(RunStage(kStageG8ToLineart, r, Bytes{0, 255, 255, 0, 0, 0, 255, 255, 0}).out, Bytes{0x9C});
    r.Pixel = 12;
    Bytes twoLines(24, 255);
    twoLines[0] = twoLines[11] = twoLines[12] = twoLines[23] = 0;
    EXPECT_EQ(RunStage(kStageG8ToLineart, r, twoLines).out, (Bytes{0x80, 0x18, 0x01}));
}

TEST(BinarisationStages, HalftonePatternChoice)
{
    // Row 0 of pattern 0 is 7F C9 AE 93 78 2E 49 64: 0x7F is dark, 0x80 light.
    const Bytes line = {0x7F, 0xC9, 0xAE, 0x93, 0x78, 0x2E, 0x49, 0x64};
    Bytes above = line;
    for (uint8_t &b : above) ++b;
    CImageProcess_Parameter_G8ToHalftone r{};
    r.Pixel = 8;
    for (uint8_t index : {uint8_t{0}, uint8_t{16}, uint8_t{255}}) {
        r.bTableIndex = index;
        EXPECT_EQ(RunStage(kStageG8ToHalftone, r, line).out, Bytes{0xFF}) << int(index);
        EXPECT_EQ(RunStage(kStageG8ToHalftone, r, above).out, Bytes{0x00}) << int(index);
    }
    // A custom pattern wins over the index.
    r.bTableIndex = 1;
    r.blCustomHalftoneTable = 1;
    for (int i = 0; i < 64; ++i) r.bCustomTable[i] = static_cast<uint8_t>(i % 2 == 0 ? 0 : 255);
    EXPECT_EQ(RunStage(kStageG8ToHalftone, r, Bytes(8, 100)).out, Bytes{0x55});
}

TEST(BinarisationStages, HalftoneRowsFollowThePageAcrossBlocks)
{
    // A custom pattern whose row r holds r x 30 everywhere: a line of value
    // 30 x r is dark exactly in rows r and above.
    CImageProcess_Parameter_G8ToHalftone r{};
    r.Pixel = 8;
    r.blCustomHalftoneTable = 1;
    for (int i = 0; i < 64; ++i) r.bCustomTable[i] = static_cast<uint8_t>(i / 8 * 30);
    Bytes page(9 * 8, 90);  // dark in rows 3 to 7
    const Bytes expected = {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    for (uint32_t block : {0u, 3u}) EXPECT_EQ(RunStage(kStageG8ToHalftone, r, page, 8, block).out, expected) << block;
}

TEST(BinarisationStages, ErrorDiffusionOfFlatPages)
{
    CImageProcess_Parameter_Pixel r{16};
    EXPECT_EQ(RunStage(kStageG8ToErrorDiffusion, r, Bytes(64, 255)).out, Bytes(8, 0x00));
    EXPECT_EQ(RunStage(kStageG8ToErrorDiffusion, r, Bytes(64, 0)).out, Bytes(8, 0xFF));
    // A block smaller than eight pixels gives nothing.
    r.Pixel = 4;
    EXPECT_TRUE(RunStage(kStageG8ToErrorDiffusion, r, Bytes(4, 100)).out.empty());
}

TEST(BinarisationStages, ErrorDiffusionCarriesErrorsByHand)
{
    // Two lines of four pixels of 100 (inverted 155), worked by hand from
    // errors of -1: line 0 gives 1 0 1 1, line 1 gives 1 0 1 0.
    CImageProcess_Parameter_Pixel r{4};
    EXPECT_EQ(RunStage(kStageG8ToErrorDiffusion, r, Bytes(8, 100)).out, Bytes{0xBA});
}

TEST(BinarisationStages, ErrorDiffusionCarriesNoErrorIntoAnEdge)
{
    // 60 after a light pixel is light when errors flow; beside a white
    // neighbour the window's activity is far above 70 and 60 alone decides.
    CImageProcess_Parameter_Pixel r{8};
    Bytes flat(8, 100), edge = {255, 255, 255, 255, 100, 100, 100, 100};
    const Bytes flatBits = RunStage(kStageG8ToErrorDiffusion, r, flat).out;
    const Bytes edgeBits = RunStage(kStageG8ToErrorDiffusion, r, edge).out;
    ASSERT_EQ(edgeBits.size(), 1u);
    // Pixel 3 (white beside 100: activity 2 x 155 = 310) is light; pixel 4
    // (100 beside white) gets no error: 155 is dark.
    EXPECT_EQ(edgeBits[0] & 0x18, 0x08);
    EXPECT_NE(flatBits, edgeBits);
}

TEST(BinarisationStages, ResetStartsEveryStatefulStageAfresh)
{
    const Bytes page = RampPage(16, 12, 5);
    CImageProcess_Parameter_Pixel ed{16};
    CImageProcess_Parameter_G8ToHalftone ht{};
    ht.Pixel = 16;
    for (auto [id, record] : {std::pair<uint32_t, void *>{kStageG8ToErrorDiffusion, &ed}, {kStageG8ToHalftone, &ht}}) {
        CImageProcess chain;
        CImageProcess_InitializeParameter entry{id, record};
        ASSERT_TRUE(chain.Initialize(1, &entry));
        Bytes first, second;
        for (Bytes *out : {&first, &second}) {
            ASSERT_TRUE(chain.Reset());
            const uint8_t *data = nullptr;
            uint32_t size = 0;
            ASSERT_TRUE(chain.Process(page.data(), 16 * 5, &data, &size));  // a page cut short
            if (out == &second) break;
            ASSERT_TRUE(chain.Reset());
            ASSERT_TRUE(chain.Process(page.data(), static_cast<uint32_t>(page.size()), &data, &size));
            out->assign(data, data + size);
        }
        ASSERT_TRUE(chain.Reset());
        const uint8_t *data = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(chain.Process(page.data(), static_cast<uint32_t>(page.size()), &data, &size));
        second.assign(data, data + size);
        EXPECT_EQ(first, second) << id;
    }
}
