// A page through the stages that carry state from block to block gives the
// same bytes and the same line count as one block, as blocks of 1, 7 and 64
// lines.
#include <gtest/gtest.h>

#include <string>

#include "tests/driver/image/stages/stage_runner.h"

namespace {

// One stage with its settings and the size of page it should give. The record is kept as plain
// bytes so that cases with different record types fit in one list.
struct SplitCase {
    std::string name;
    uint32_t id;
    std::vector<uint8_t> record;  // the record's bytes
    uint32_t lineBytes;           // input
    uint32_t lines;
    uint32_t outLineBytes;  // output, for the line count
    uint32_t expectedLines;
};

// Copies the object representation, so the record must hold its settings itself: a pointer in it
// would be copied without what it points to.
template <class Record>
std::vector<uint8_t> RecordBytes(const Record &r)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&r);
    return {p, p + sizeof r};
}

CImageProcess_Parameter_Scale Scale(uint32_t sw, uint32_t sl, uint32_t dw, uint32_t dl, uint32_t bpp, uint32_t num = 0,
                                    uint32_t den = 0)
{
    CImageProcess_Parameter_Scale r{};
    r.dwSrcWidth = sw, r.dwSrcLength = sl, r.dwDestWidth = dw, r.dwDestLength = dl, r.dwBitsPerPixel = bpp;
    // The fraction is switched on only for a nonzero num. It stands for output lines over input
    // lines, so 300 over 200 makes the page longer.
    if (num != 0) r.blYRateFraction = 1, r.dwYRateFraction[0] = num, r.dwYRateFraction[1] = den;
    return r;
}

// The expected sizes are worked out by hand. A fraction rounds down: 101 lines at 300/200 give
// 151, and 100 lines at 200/300 give 66. The cuts leave 30 - 3 - 5 = 22 pixels, which is 66 bytes
// in colour and 22 in gray, and 100 - 9 = 91 lines. The line difference reaches 6 lines apart, so
// 100 lines give 94. One-bit output packs 40 pixels into 5 bytes.
std::vector<SplitCase> Cases()
{
    CImageProcess_Parameter_Pixel ed{40};
    CImageProcess_Parameter_G8ToHalftone ht{};
    ht.Pixel = 40;
    ht.bTableIndex = 7;
    CImageProcess_Parameter_CutImage cut{1, 0, 30, 3, 5, 9}, delayed{0, 1, 30, 3, 5, 9};
    CImageProcess_Parameter_LineDifference diff{20, {0, 3, 6}};
    return {
        {"bilinear gray down", kStageBiLinearScale, RecordBytes(Scale(40, 150, 27, 100, 8)), 40, 150, 27, 100},
        {"bilinear gray up", kStageBiLinearScale, RecordBytes(Scale(30, 100, 45, 150, 8)), 30, 100, 45, 150},
        {"bilinear colour up", kStageBiLinearScale, RecordBytes(Scale(20, 90, 37, 211, 24)), 60, 90, 111, 211},
        {"bilinear colour down", kStageBiLinearScale, RecordBytes(Scale(33, 200, 11, 61, 24)), 99, 200, 33, 61},
        {"bilinear fraction", kStageBiLinearScale, RecordBytes(Scale(16, 0, 24, 0, 8, 300, 200)), 16, 101, 24, 151},
        {"nearest gray down", kStageNearestScale, RecordBytes(Scale(40, 150, 27, 100, 8)), 40, 150, 27, 100},
        {"nearest colour up", kStageNearestScale, RecordBytes(Scale(20, 90, 37, 211, 24)), 60, 90, 111, 211},
        {"nearest 1 bit", kStageNearestScale, RecordBytes(Scale(64, 120, 48, 90, 1)), 8, 120, 6, 90},
        {"nearest fraction", kStageNearestScale, RecordBytes(Scale(16, 0, 16, 0, 8, 200, 300)), 16, 100, 16, 66},
        {"high quality up", kStageHighQualityScaleUp, RecordBytes(Scale(20, 70, 33, 160, 24)), 60, 70, 99, 160},
        {"error diffusion", kStageG8ToErrorDiffusion, RecordBytes(ed), 40, 130, 5, 130},
        {"halftone", kStageG8ToHalftone, RecordBytes(ht), 40, 130, 5, 130},
        {"cut", kStageCutImage, RecordBytes(cut), 90, 100, 66, 91},
        {"delayed cut", kStageCutImage, RecordBytes(delayed), 30, 100, 22, 91},
        {"line difference", kStageLineDifference, RecordBytes(diff), 60, 100, 60, 94},
    };
}

}  // namespace

TEST(BlockSplit, EveryStatefulStageGivesTheSamePage)
{
    for (SplitCase c : Cases()) {
        const Bytes page = RampPage(c.lineBytes, c.lines, c.id);
        const StageRun whole = RunChain({{c.id, c.record.data()}}, page, c.lineBytes);
        ASSERT_TRUE(whole.blOk) << c.name;
        // Checks the undivided run against the expected size first, since it is the measure for
        // all the split runs after it.
        EXPECT_EQ(whole.out.size(), size_t{c.outLineBytes} * c.expectedLines) << c.name;
        // Blocks of 1 line put a boundary after every line, 7 makes boundaries fall at uneven
        // places, and 64 leaves a short last block: 150 lines come as 64, 64 and 22.
        for (uint32_t block : {1u, 7u, 64u}) {
            const StageRun split = RunChain({{c.id, c.record.data()}}, page, c.lineBytes, block);
            ASSERT_TRUE(split.blOk) << c.name << " in blocks of " << block;
            EXPECT_EQ(split.out.size(), whole.out.size()) << c.name << " in blocks of " << block;
            // Compares inside EXPECT_TRUE, so a mismatch prints the case and block size instead of
            // thousands of bytes. The line before reports a difference in length.
            EXPECT_TRUE(split.out == whole.out) << c.name << " in blocks of " << block;
        }
    }
}
