// Colour, depth and YCC conversion against small hand-worked pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/driver/image/stages/stage_runner.h"

namespace {

CImageProcess_Parameter_ColorToGray Gray(uint32_t pixel, uint8_t filter)
{
    return {pixel, 0.212671, 0.71516, 0.072169, filter};
}

// Weights of exact binary fractions, so every coefficient is exact:
// cR = cB = 3000, cRG = cBG = -1500.
template <class Record>
Record QuarterHalfQuarter(uint32_t pixel)
{
    Record r{};
    r.Pixel = pixel;
    r.fYCCRPart = 0.25;
    r.fYCCGPart = 0.5;
    r.fYCCBPart = 0.25;
    return r;
}

}  // namespace

TEST(ConversionStages, WideningWritesEveryByteTwice)
{
    for (uint32_t id : {uint32_t{kStageC24ToC48}, uint32_t{kStageG8ToG16}}) {
        StageRun run = RunStage(id, CImageProcess_Parameter_Pixel{1}, Bytes{0x12, 0xFF, 0x00});
        ASSERT_TRUE(run.blOk) << id;
        EXPECT_EQ(run.out, (Bytes{0x12, 0x12, 0xFF, 0xFF, 0x00, 0x00})) << id;
    }
}

TEST(ConversionStages, ColourToGrayWeighsOrPicksAChannel)
{
    const Bytes pixels = {255, 255, 255, 100, 50, 10, 1, 2, 3};
    struct Case {
        uint32_t id;
        uint8_t filter;
        Bytes expected;
    } cases[] = {
        // 2126 x 255 + 7151 x 255 + 721 x 255 = 254.9 -> 254 (weights truncated)
        {kStageC24ToG8, 0, {254, 57, 1}},
        {kStageC24ToG8, 1, {255, 100, 1}},
        {kStageC24ToG8, 2, {255, 50, 2}},
        {kStageC24ToG8, 3, {255, 10, 3}},
        {kStageC24ToG16, 0, {254, 254, 57, 57, 1, 1}},
        {kStageC24ToG16, 2, {255, 255, 50, 50, 2, 2}},
    };
    for (const Case &c : cases) {
        StageRun run = RunStage(c.id, Gray(3, c.filter), pixels);
        ASSERT_TRUE(run.blOk);
        EXPECT_EQ(run.out, c.expected) << c.id << " filter " << int(c.filter);
    }
    // One pixel; a trailing partial pixel is not converted.
    EXPECT_EQ(RunStage(kStageC24ToG8, Gray(1, 2), Bytes{9, 8, 7, 6}).out, Bytes{8});
}

TEST(ConversionStages, ColourToGrayRefusesRecordsThatCouldOverflow)
{
    CImageProcess_Parameter_ColorToGray heavy{4, 0.5, 0.5, 0.5, 0};
    EXPECT_EQ(RunStage(kStageC24ToG8, heavy, Bytes(12)).lError, -2005);
    EXPECT_EQ(RunStage(kStageC24ToG8, Gray(4, 4), Bytes(12)).lError, -2005);
}

TEST(ConversionStages, SoftwareGammaLooksUpEachChannelOfWholeLines)
{
    CImageProcess_Parameter_SWGamma one{};
    one.dwChannels = 1;
    one.dwPixelCount = 2;
    for (int i = 0; i < 256; ++i) one.bGammaTable[0][i] = static_cast<uint8_t>(255 - i), one.bGammaTable[1][i] = 7;
    // The second table is not used with one channel; the fifth byte is not a line.
    EXPECT_EQ(RunStage(kStageSWGamma, one, Bytes{0, 1, 2, 3, 4}).out, (Bytes{255, 254, 253, 252}));

    CImageProcess_Parameter_SWGamma three{};
    three.dwChannels = 3;
    three.dwPixelCount = 1;
    for (int i = 0; i < 256; ++i)
        three.bGammaTable[0][i] = 1, three.bGammaTable[1][i] = static_cast<uint8_t>(i / 2), three.bGammaTable[2][i] = 3;
    EXPECT_EQ(RunStage(kStageSWGamma, three, Bytes{10, 20, 30, 40, 50, 60}).out, (Bytes{1, 10, 3, 1, 25, 3}));
}

TEST(ConversionStages, Q7CodingOfBlackAndOfAColourBlock)
{
    // A black 2x2 block: Y 0 four times, neutral chroma.
    auto coder = QuarterHalfQuarter<CImageProcess_Parameter_C24ToQ7YCC>(2);
    EXPECT_EQ(RunStage(kStageC24ToQ7YCC, coder, Bytes(12, 0)).out, (Bytes{0, 0, 0, 0, 128, 128}));

    // (115, 100, 85): Y 100, Cr' = 15 / 1.5 - 128 = -118 (byte 138), Cb' = -138 (118).
    Bytes block;
    for (int i = 0; i < 4; ++i) block.insert(block.end(), {115, 100, 85});
    EXPECT_EQ(RunStage(kStageC24ToQ7YCC, coder, block).out, (Bytes{100, 100, 100, 100, 138, 118}));

    // Three lines: the third is dropped.
    EXPECT_EQ(RunStage(kStageC24ToQ7YCC, coder, Bytes(18, 0)).out.size(), 6u);
}

TEST(ConversionStages, Q7DecodingInIntegers)
{
    auto decoder = QuarterHalfQuarter<CImageProcess_Parameter_YCCToC24>(2);
    // Y 100, 100, 0, 255 with Cr 138, Cb 118: dR = 30000, dG = 0, dB = -30000.
    StageRun run = RunStage(kStageQ7YCCToC24, decoder, Bytes{100, 100, 0, 255, 138, 118});
    ASSERT_TRUE(run.blOk);
    // Upper line: pixel 0 from Y[0], pixel 1 from Y[2]; lower: Y[1], Y[3].
    EXPECT_EQ(run.out, (Bytes{115, 100, 85, 15, 0, 0, 115, 100, 85, 255, 255, 240}));

    // Y 255 and Cr 255 clamp to 255, and with the gamma tables R takes the
    // last entry of the R table.
    decoder.blApplyGamma = 1;
    for (int i = 0; i < 256; ++i) {
        decoder.bGammaTable[0][i] = 1;
        decoder.bGammaTable[1][i] = static_cast<uint8_t>(i == 255 ? 200 : 2);
        decoder.bGammaTable[2][i] = 3;
        decoder.bGammaTable[3][i] = 4;
    }
    run = RunStage(kStageQ7YCCToC24, decoder, Bytes{255, 255, 255, 255, 255, 128});
    ASSERT_TRUE(run.blOk);
    EXPECT_EQ(run.out[0], 200);
}

TEST(ConversionStages, Q7CodingRoundTripsAndKeepsOddWidths)
{
    // Three pixels: the last one of each line is not coded and comes back zero.
    auto coder = QuarterHalfQuarter<CImageProcess_Parameter_C24ToQ7YCC>(3);
    auto decoder = QuarterHalfQuarter<CImageProcess_Parameter_YCCToC24>(3);
    Bytes pair;
    for (int i = 0; i < 6; ++i) pair.insert(pair.end(), {115, 100, 85});
    StageRun run = RunChain({{kStageC24ToQ7YCC, &coder}, {kStageQ7YCCToC24, &decoder}}, pair, 9);
    ASSERT_TRUE(run.blOk);
    EXPECT_EQ(run.out, (Bytes{115, 100, 85, 115, 100, 85, 0, 0, 0, 115, 100, 85, 115, 100, 85, 0, 0, 0}));
}

TEST(ConversionStages, TolvaPlanesBecomeTwoColourLinesAtOddWidths)
{
    auto r = QuarterHalfQuarter<CImageProcess_Parameter_YCCToC24>(3);
    // Planes: Y line 1, Y line 2, Cb, Cr.
    const Bytes group = {100, 0, 255, 50, 50, 50, 118, 128, 128, 138, 128, 255};
    StageRun run = RunStage(kStageTolvaYCC422ToC24, r, group);
    ASSERT_TRUE(run.blOk);
    EXPECT_EQ(run.out, (Bytes{115, 100, 85, 0, 0, 0, 255, 159, 255,   // line 1
                              65, 50, 35, 50, 50, 50, 240, 0, 50}));  // line 2

    // One pixel: a group of four bytes, and nothing from fewer than two planes.
    auto one = QuarterHalfQuarter<CImageProcess_Parameter_YCCToC24>(1);
    EXPECT_EQ(RunStage(kStageTolvaYCC422ToC24, one, Bytes{100, 50, 128, 128}).out, (Bytes{100, 100, 100, 50, 50, 50}));
    EXPECT_TRUE(RunStage(kStageTolvaYCC422ToC24, one, Bytes{100}).out.empty());
}

TEST(ConversionStages, TolvaTrueGrayKeepsTheLumaPlanes)
{
    CImageProcess_Parameter_YCCToTrueGray r{};
    r.Pixel = 3;
    const Bytes groups = {1, 2, 3, 4, 5, 6, 9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6};
    EXPECT_EQ(RunStage(kStageTolvaYCC422ToTrueGray, r, groups).out, (Bytes{1, 2, 3, 4, 5, 6, 7, 7, 7, 6, 6, 6}));
    r.blApplyGamma = 1;
    for (int i = 0; i < 256; ++i) r.bGammaTable[i] = static_cast<uint8_t>(255 - i);
    EXPECT_EQ(RunStage(kStageTolvaYCC422ToTrueGray, r, Bytes(groups.begin(), groups.begin() + 12)).out,
              (Bytes{254, 253, 252, 251, 250, 249}));
}

TEST(ConversionStages, NoProcessingCopies)
{
    EXPECT_EQ(RunStage(kStageNoProcessing, CImageProcess_Parameter_Pixel{1}, Bytes{5, 6, 7}).out, (Bytes{5, 6, 7}));
}
