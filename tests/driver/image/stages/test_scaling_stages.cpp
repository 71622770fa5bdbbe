// Nearest, bilinear and high-quality scaling against hand-worked pixels.
#include <gtest/gtest.h>

#include "tests/driver/image/stages/stage_runner.h"

namespace {

CImageProcess_Parameter_Scale Scale(uint32_t sw, uint32_t sl, uint32_t dw, uint32_t dl, uint32_t bpp)
{
    CImageProcess_Parameter_Scale r{};
    r.dwSrcWidth = sw;
    r.dwSrcLength = sl;
    r.dwDestWidth = dw;
    r.dwDestLength = dl;
    r.dwBitsPerPixel = bpp;
    return r;
}

CImageProcess_Parameter_Scale Fraction(uint32_t sw, uint32_t dw, uint32_t num, uint32_t den, uint32_t bpp)
{
    CImageProcess_Parameter_Scale r = Scale(sw, 0, dw, 0, bpp);
    r.blYRateFraction = 1;
    r.dwYRateFraction[0] = num;
    r.dwYRateFraction[1] = den;
    return r;
}

// Gray lines whose pixel (x, y) is 10 y + x.
Bytes Grid(uint32_t width, uint32_t lines)
{
    Bytes page;
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < width; ++x) page.push_back(static_cast<uint8_t>(10 * y + x));
    return page;
}

}  // namespace

TEST(ScalingStages, NearestHalvesAGrayGrid)
{
    EXPECT_EQ(RunStage(kStageNearestScale, Scale(4, 4, 2, 2, 8), Grid(4, 4)).out, (Bytes{0, 2, 20, 22}));
}

TEST(ScalingStages, NearestWithTheResolutionFractionTakesLinesZeroAndTwo)
{
    EXPECT_EQ(RunStage(kStageNearestScale, Fraction(1, 1, 200, 300, 8), Grid(1, 3)).out, (Bytes{0, 20}));
}

TEST(ScalingStages, NearestAtOneBitKeepsLinesOnBytes)
{
    // Eight source bits to sixteen: positions 0,1,1,2,2,...,7,7, the last
    // one rounded past the line and held at its last pixel.
    const Bytes line = {0xB0};
    EXPECT_EQ(RunStage(kStageNearestScale, Scale(8, 1, 16, 1, 1), line).out, (Bytes{0x9E, 0x00}));
    // Repeated lines stay byte-aligned: two lines to four.
    EXPECT_EQ(RunStage(kStageNearestScale, Scale(8, 2, 8, 4, 1), Bytes{0xF0, 0x0F}).out,
              (Bytes{0xF0, 0xF0, 0x0F, 0x0F}));
}

TEST(ScalingStages, NearestColourMovesWholePixels)
{
    const Bytes line = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(RunStage(kStageNearestScale, Scale(2, 1, 4, 1, 24), line).out,
              (Bytes{1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6}));
}

TEST(ScalingStages, BilinearTruncatedWeightsMayLoseOne)
{
    // Width 4 to 3: positions 0, 4/3, 8/3; the truncated weights of the two
    // inner positions sum to 2^23 - 1, so 255 gives 254.
    EXPECT_EQ(RunStage(kStageBiLinearScale, Scale(4, 1, 3, 1, 8), Bytes(4, 255)).out, (Bytes{255, 254, 254}));
}

TEST(ScalingStages, BilinearEnlargingRepeatsTheLastPixelsOwnChannels)
{
    const Bytes line = {10, 20, 30, 110, 120, 130};
    EXPECT_EQ(RunStage(kStageBiLinearScale, Scale(2, 1, 4, 1, 24), line).out,
              (Bytes{10, 20, 30, 60, 70, 80, 110, 120, 130, 110, 120, 130}));
}

TEST(ScalingStages, BilinearInterpolatesLines)
{
    // Three lines to five: positions 0, 0.5, 1, 1.5, 2.
    EXPECT_EQ(RunStage(kStageBiLinearScale, Scale(1, 3, 1, 5, 8), Bytes{0, 100, 200}).out,
              (Bytes{0, 50, 100, 150, 200}));
    // And down: five to three, positions 0, 2, 4.
    EXPECT_EQ(RunStage(kStageBiLinearScale, Scale(1, 5, 1, 3, 8), Bytes{0, 50, 100, 150, 200}).out,
              (Bytes{0, 100, 200}));
}

TEST(ScalingStages, HighQualityRepeatsLinesAndPixels)
{
    EXPECT_EQ(RunStage(kStageHighQualityScaleUp, Scale(1, 3, 1, 6, 8), Bytes{7, 8, 9}).out, (Bytes{7, 7, 8, 8, 9, 9}));
    EXPECT_EQ(RunStage(kStageHighQualityScaleUp, Scale(2, 1, 3, 1, 24), Bytes{1, 2, 3, 4, 5, 6}).out,
              (Bytes{1, 2, 3, 1, 2, 3, 4, 5, 6}));
}

TEST(ScalingStages, AnyLineGivesAtLeastOneOutputLine)
{
    // 1 source line of a page of 10 that shrinks to 3.
    for (uint32_t id : {uint32_t{kStageNearestScale}, uint32_t{kStageBiLinearScale}})
        EXPECT_EQ(RunStage(id, Scale(2, 10, 2, 3, 8), Bytes{4, 5}).out, (Bytes{4, 5})) << id;
}

TEST(ScalingStages, RecordsThatCannotBeRunAreRefused)
{
    const CImageProcess_Parameter_Scale bad[] = {
        Scale(0, 1, 1, 1, 8),  Scale(1, 0, 1, 1, 8),      Scale(1, 1, 0, 1, 8),
        Scale(1, 1, 1, 1, 16), Fraction(1, 1, 0, 300, 8), Scale(100000000, 1, 1, 1, 24),
    };
    for (const auto &r : bad)
        for (uint32_t id :
             {uint32_t{kStageNearestScale}, uint32_t{kStageBiLinearScale}, uint32_t{kStageHighQualityScaleUp}})
            EXPECT_EQ(RunStage(id, r, Bytes(3)).lError, -2005) << id;
    // Bilinear and high quality take no 1-bit lines.
    EXPECT_EQ(RunStage(kStageBiLinearScale, Scale(8, 1, 8, 1, 1), Bytes(1)).lError, -2005);
    EXPECT_TRUE(RunStage(kStageNearestScale, Scale(8, 1, 8, 1, 1), Bytes(1)).blOk);
}
