// Cutting, line alignment, sensor packing and padding against hand-worked
// bytes.
#include <gtest/gtest.h>

#include "tests/driver/image/stages/stage_runner.h"

namespace {

Bytes Counting(size_t n, uint8_t from = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
    return b;
}

}  // namespace

TEST(CuttingStages, CutDropsTheTopOverBlocks)
{
    CImageProcess_Parameter_CutImage r{0, 0, 4, 1, 1, 10};
    const Bytes page = Counting(12 * 4);
    // Blocks of four lines: nothing from the first two, two lines from the third.
    StageRun run = RunStage(kStageCutImage, r, page, 4, 4);
    ASSERT_TRUE(run.blOk);
    EXPECT_EQ(run.out, (Bytes{41, 42, 45, 46}));
}

TEST(CuttingStages, CutInColourCutsThreeBytesPerPixel)
{
    CImageProcess_Parameter_CutImage r{1, 0, 3, 1, 1, 0};
    EXPECT_EQ(RunStage(kStageCutImage, r, Counting(9)).out, (Bytes{3, 4, 5}));
    CImageProcess_Parameter_CutImage tooWide{0, 0, 3, 2, 1, 0};
    EXPECT_EQ(RunStage(kStageCutImage, tooWide, Counting(9)).lError, -2005);
}

TEST(CuttingStages, DelayedCutHoldsTheTopLinesBack)
{
    // One-pixel lines 0..5, delayed by 2: 0, 1, 2, 3 come out; 4 and 5 stay.
    CImageProcess_Parameter_CutImage r{0, 1, 1, 0, 0, 2};
    EXPECT_EQ(RunStage(kStageCutImage, r, Counting(6), 1, 1).out, (Bytes{0, 1, 2, 3}));
}

TEST(CuttingStages, LineDifferenceRealignsChannels)
{
    // Pixel 1: line y is (y, 100 + y, 200 + y).
    Bytes page;
    for (uint8_t y = 0; y < 12; ++y) page.insert(page.end(), {y, uint8_t(100 + y), uint8_t(200 + y)});
    CImageProcess_Parameter_LineDifference r{1, {0, 4, 8}};
    StageRun run = RunStage(kStageLineDifference, r, page, 3, 5);
    ASSERT_TRUE(run.blOk);
    EXPECT_EQ(run.out, (Bytes{0, 104, 208, 1, 105, 209, 2, 106, 210, 3, 107, 211}));
    CImageProcess_Parameter_LineDifference none{1, {0, 0, 0}};
    EXPECT_EQ(RunStage(kStageLineDifference, none, page).out, page);
}

TEST(CuttingStages, ColourPlanesPackAndUnpack)
{
    const Bytes planar = {1, 2, 10, 20, 100, 200}, interleaved = {1, 10, 100, 2, 20, 200};
    EXPECT_EQ(RunStage(kStageSorvoColorPack, CImageProcess_Parameter_Pixel{2}, planar).out, interleaved);
    EXPECT_EQ(RunStage(kStageBackgroundColorUnpack, CImageProcess_Parameter_Pixel{2}, interleaved).out, planar);
}

TEST(CuttingStages, TolvaSensorSegmentsInPixelOrder)
{
    // Slot 3g + s holds pixel g of segment s; a slot's byte is its index mod 256.
    Bytes line(2580);
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i);
    CImageProcess_Parameter_TolvaCisPack r{};
    r.dwResolution = 300;
    r.dwPixelSize = 1;
    r.dwPixels = 3;
    EXPECT_EQ(RunStage(kStageTolvaCisPack, r, line).out, (Bytes{0, 3, 6}));
    r.dwLeft = 859;  // the last pixel of segment 0, then segment 1
    EXPECT_EQ(RunStage(kStageTolvaCisPack, r, line).out, (Bytes{uint8_t(2577), 1, 4}));
    // Reversed: output pixel 0 is segment 2's last pixel (slot 2579).
    r.dwLeft = 0;
    r.blReverse = 1;
    EXPECT_EQ(RunStage(kStageTolvaCisPack, r, line).out, (Bytes{uint8_t(2579), uint8_t(2576), uint8_t(2573)}));
    r.dwLeft = 2579;
    EXPECT_EQ(RunStage(kStageTolvaCisPack, r, line).lError, -2005);
}

TEST(CuttingStages, DremlaSectionsCutReorderedAndPaddedWhite)
{
    // Four sections of 2 pixels, 1 byte: pixel j of section g at 4j + g.
    CImageProcess_Parameter_DremlaRgbCisPack r{};
    r.dwPixelsPerSection = 2;
    r.dwBytesPerPixel = 1;
    r.dwPixels = 8;
    r.blNotReorderSection = 1;
    r.blNotCutUnUsedPixels = 1;
    const Bytes line = {10, 20, 30, 40, 11, 21, 31, 41};
    EXPECT_EQ(RunStage(kStageDremlaRgbCisPack, r, line).out, (Bytes{10, 11, 20, 21, 30, 31, 40, 41}));
    // Section order 3, 2, 1, 0 with the first pixel of each cut; the window
    // runs past the four used pixels and is filled with 255.
    r.blNotReorderSection = 0;
    r.blNotCutUnUsedPixels = 0;
    for (int g = 0; g < 4; ++g) r.bCutSection[g][0] = 1, r.bSectionOrder[g] = static_cast<uint8_t>(3 - g);
    r.dwPixels = 6;
    EXPECT_EQ(RunStage(kStageDremlaRgbCisPack, r, line).out, (Bytes{41, 31, 21, 11, 255, 255}));
}

TEST(CuttingStages, MirrorAndWidthChanges)
{
    CImageProcess_Parameter_HorizontalMirror m{3, 2};
    EXPECT_EQ(RunStage(kStageHorizontalMirror, m, Bytes{1, 2, 3, 4, 5, 6}).out, (Bytes{5, 6, 3, 4, 1, 2}));
    CImageProcess_Parameter_LeftRightPadding p{2, 1, 2, 9};
    EXPECT_EQ(RunStage(kStageLeftRightPadding, p, Bytes{1, 2, 3, 4}).out, (Bytes{9, 1, 2, 9, 9, 9, 3, 4, 9, 9}));
    CImageProcess_Parameter_ModifyWidth wider{2, 3, 7}, narrower{3, 1, 0}, same{2, 2, 0};
    EXPECT_EQ(RunStage(kStageModifyWidth, wider, Bytes{1, 2, 3, 4}).out, (Bytes{1, 2, 7, 3, 4, 7}));
    EXPECT_EQ(RunStage(kStageModifyWidth, narrower, Bytes{1, 2, 3, 4, 5, 6}).out, (Bytes{1, 4}));
    EXPECT_EQ(RunStage(kStageModifyWidth, same, Bytes{1, 2, 3, 4}).out, (Bytes{1, 2, 3, 4}));
}

TEST(CuttingStages, ColourMirrorAndPackingAtEveryShortWidth)
{
    // Widths 1, 2 and 5 of two lines: the ends of a line take their own path.
    for (uint32_t P : {1u, 2u, 5u}) {
        const Bytes page = Counting(2 * 3 * P, 1);
        Bytes mirrored, packed;
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < P; ++x)
                for (uint32_t c = 0; c < 3; ++c) mirrored.push_back(page[3 * P * y + 3 * (P - 1 - x) + c]);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < P; ++x)
                for (uint32_t c = 0; c < 3; ++c) packed.push_back(page[3 * P * y + P * c + x]);
        EXPECT_EQ(RunStage(kStageHorizontalMirror, CImageProcess_Parameter_HorizontalMirror{P, 3}, page).out, mirrored)
            << P;
        EXPECT_EQ(RunStage(kStageSorvoColorPack, CImageProcess_Parameter_Pixel{P}, page).out, packed) << P;
        EXPECT_EQ(RunStage(kStageBackgroundColorUnpack, CImageProcess_Parameter_Pixel{P}, packed).out, page) << P;
    }
}
