/*
 * Checks how scanner models reshape a gamma table before it is sent, and the curve function
 * MakeSpecialGamma on its own. Most tests hand a model an identity table together with a mode and
 * colour filter, then compare the result with Stretched(), an independent integer formula for the
 * expected curve. Tables come as 256 one-byte entries or 256 two-byte entries, and the two
 * reshaping models differ in which byte of a two-byte entry they change. Other tests fix the cases
 * that must leave the table as it was, and the bounds of memory access.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <ostream>
#include <vector>

#include "driver/models/SpecialGamma.h"
#include "driver/models/lines/ModelClasses.h"

namespace {

// Builds the request part the gamma tests vary. Nothing else is set after the empty-brace
// initialisation, so a test's outcome rests on the mode and filter it passes.
SCANPARAMETER_UNION Mode(uint32_t mode, uint8_t filter)
{
    SCANPARAMETER_UNION p{};
    p.ScanMode = mode;
    p.ColorFilter = filter;
    return p;
}

std::vector<uint8_t> Identity256()
{
    std::vector<uint8_t> t(256);
    std::iota(t.begin(), t.end(), 0);
    return t;
}

// Two-byte entries: first byte 0xA0 + (i & 0xF), second byte i.
std::vector<uint8_t> Identity512()
{
    std::vector<uint8_t> t(512);
    for (int i = 0; i < 256; ++i) {
        // The bytes of an entry follow different patterns, entry 0x13 being A3 13 for example, so
        // a model that reshapes the wrong byte is noticed.
        t[2 * i] = static_cast<uint8_t>(0xA0 + (i & 0xF));
        t[2 * i + 1] = static_cast<uint8_t>(i);
    }
    return t;
}

// What the classes' curves give an identity table: i x 255 / high + offset
// below `high`, clamped, and 255 from `high` up.
uint8_t Stretched(int i, int high, int offset)
{
    // Testing this first also keeps a `high` of 0 from reaching the division below.
    if (i >= high) return 255;
    // The clamp works on the int before the cast. With high 160 and offset 30, entry 100 gives 159
    // + 30 = 189, while entry 159 gives 253 + 30 = 283, which would wrap to 27 without it.
    return static_cast<uint8_t>(std::min(255, i * 255 / high + offset));
}

}  // namespace

struct ColorDropCase {
    uint32_t mode;
    uint8_t filter;
    // Selects the expectation as well as the curve: with 0 the test compares with the plain index
    // and does not call Stretched().
    int high;  // 0: table unchanged
    int offset;
    friend void PrintTo(const ColorDropCase &c, std::ostream *os)
    {
        *os << "mode 0x" << std::hex << c.mode << std::dec << " filter " << int(c.filter);
    }
};

class ColorDropTest : public ::testing::TestWithParam<ColorDropCase> {};

TEST_P(ColorDropTest, OneByteTableIsReshaped)
{
    const ColorDropCase &c = GetParam();
    CKestova_CorvaneColorDrop model;
    std::vector<uint8_t> table = Identity256();
    SCANPARAMETER_UNION p = Mode(c.mode, c.filter);
    model.AdjustSendingGammaTable(table.data(), 1, 256, &p);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(table[i], c.high == 0 ? i : Stretched(i, c.high, c.offset)) << "entry " << i;
}

// The first four rows use filter 2 or 3 in a mode that has a curve. The rest expect no change,
// either because of the mode (4 and 6 with filter 2) or because of the filter (0 and 4 in mode 2,
// which has a curve for filter 2).
INSTANTIATE_TEST_SUITE_P(Modes, ColorDropTest,
                         ::testing::Values(ColorDropCase{0, 2, 160, 30}, ColorDropCase{5, 3, 168, 30},
                                           ColorDropCase{2, 2, 220, 0}, ColorDropCase{0x6000002, 3, 232, 0},
                                           ColorDropCase{1, 1, 0, 0}, ColorDropCase{4, 2, 0, 0},
                                           ColorDropCase{2, 0, 0, 0}, ColorDropCase{2, 4, 0, 0},
                                           ColorDropCase{6, 2, 0, 0}));

TEST(ColorDrop, TwoByteTableChangesOnlyTheFirstByteOfEachEntry)
{
    CKestova_CorvaneColorDrop model;
    std::vector<uint8_t> table(512);
    for (int i = 0; i < 256; ++i) {
        table[2 * i] = static_cast<uint8_t>(i);
        // A constant second byte makes a stray write visible in whichever entry it lands.
        table[2 * i + 1] = 0x5A;
    }
    SCANPARAMETER_UNION p = Mode(3, 2);
    model.AdjustSendingGammaTable(table.data(), 0, 512, &p);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[2 * i], Stretched(i, 160, 30)) << i;
        EXPECT_EQ(table[2 * i + 1], 0x5A) << i;
    }
}

TEST(ColorDrop, TableOfAnotherSizeIsLeftAlone)
{
    CKestova_CorvaneColorDrop model;
    std::vector<uint8_t> table(300, 7);
    // Mode 0 with filter 2 does reshape a 256-byte table, so here the size alone must stop the
    // change. Both sizes passed fit inside the 300-byte buffer.
    SCANPARAMETER_UNION p = Mode(0, 2);
    model.AdjustSendingGammaTable(table.data(), 0, 100, &p);
    model.AdjustSendingGammaTable(table.data(), 0, 300, &p);
    EXPECT_EQ(table, std::vector<uint8_t>(300, 7));
}

struct PerlitCase {
    uint32_t mode;
    uint8_t filter;
    int high;  // 0: unchanged
    int offset;
    friend void PrintTo(const PerlitCase &c, std::ostream *os)
    {
        *os << "mode " << c.mode << " filter " << int(c.filter);
    }
};

class PerlitTest : public ::testing::TestWithParam<PerlitCase> {};

TEST_P(PerlitTest, SecondByteOfEachEntryIsReshaped)
{
    const PerlitCase &c = GetParam();
    CPerlit model;
    std::vector<uint8_t> table = Identity512();
    // The call works in place, so the first bytes need a copy from before it to be compared with.
    const std::vector<uint8_t> before = table;
    SCANPARAMETER_UNION p = Mode(c.mode, c.filter);
    model.AdjustSendingGammaTable(table.data(), 1, 512, &p);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[2 * i], before[2 * i]) << i;
        EXPECT_EQ(table[2 * i + 1], c.high == 0 ? i : Stretched(i, c.high, c.offset)) << i;
    }
}

// Rows with high 255 and offset 0 also expect the identity, since i x 255 / 255 = i and entry 255
// is 255. In the first row entry 50 becomes 12750 / 105 + 31 = 121 + 31 = 152.
INSTANTIATE_TEST_SUITE_P(Modes, PerlitTest,
                         ::testing::Values(PerlitCase{2, 1, 105, 31}, PerlitCase{2, 2, 71, 21},
                                           PerlitCase{2, 3, 75, 15}, PerlitCase{0, 2, 255, 0}, PerlitCase{1, 3, 255, 0},
                                           PerlitCase{2, 0, 0, 0}, PerlitCase{4, 1, 0, 0}, PerlitCase{0, 0, 0, 0}));

TEST(Perlit, OneByteTableIsReshapedInPlaceWithoutReachingPastIt)
{
    CPerlit model;
    // Exactly 256 bytes on the heap, so a reach past the table is caught by
    // the sanitizer build.
    auto table = std::make_unique<uint8_t[]>(256);
    std::iota(table.get(), table.get() + 256, 0);
    // The same mode and filter as the first two-byte row, so the same curve, 105 and 31, must come
    // out of the one-byte layout.
    SCANPARAMETER_UNION p = Mode(2, 1);
    model.AdjustSendingGammaTable(table.get(), 0, 256, &p);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], Stretched(i, 105, 31)) << i;
}

TEST(SpecialGamma, CurveWithAGammaExponent)
{
    std::vector<uint8_t> src = Identity256();
    std::vector<uint8_t> dst(256);
    MakeSpecialGamma(src.data(), dst.data(), 2.0, 0, 0, 255, 0);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[64], 128);  // sqrt(64 / 255) x 255 + 0.5 = 128.25
    EXPECT_EQ(dst[255], 255);
}

TEST(SpecialGamma, LowAndShiftMoveTheRamp)
{
    std::vector<uint8_t> src = Identity256();
    std::vector<uint8_t> dst(256);
    // d = 215, e = 255 - (20 + 55 x 215 / 255) = 189, s = 20 + 10 x 215 / 255 = 28.
    MakeSpecialGamma(src.data(), dst.data(), 1.0, 0, 20, 200, 10);
    EXPECT_EQ(dst[27], 0);
    EXPECT_EQ(dst[28], 0);
    // Inside the ramp the division truncates: entry 108 gives 80 x 255 / 161 = 126 and entry 188
    // gives 253. Entry 28 starts the ramp at 0, and 189 is the first entry at full scale.
    EXPECT_EQ(dst[108], (108 - 28) * 255 / (189 - 28));
    EXPECT_EQ(dst[188], (188 - 28) * 255 / (189 - 28));
    EXPECT_EQ(dst[189], 255);
}

TEST(SpecialGamma, ArgumentsOutsideTheirRangeStayInsideTheTable)
{
    // Exactly 256 bytes: every curve value must index inside them.
    auto src = std::make_unique<uint8_t[]>(256);
    std::iota(src.get(), src.get() + 256, 0);
    uint8_t dst[256];
    const double gammas[] = {0.0, -1.0, 0.01, 1e300};
    // No values are compared in this loop. The calls mix zero, negative, tiny and huge exponents
    // with limits far outside 0 to 255, and the point is that they finish without touching memory
    // beyond the tables.
    for (double gamma : gammas) {
        MakeSpecialGamma(src.get(), dst, gamma, 0, 0, 128, 0);
        MakeSpecialGamma(src.get(), dst, gamma, 100000, 0, 0, 0);
        MakeSpecialGamma(src.get(), dst, gamma, -100000, 300, -300, 1000);
        MakeSpecialGamma(src.get(), dst, gamma, 0, -1000000, 1000000, -1000000);
    }
    MakeSpecialGamma(src.get(), dst, 1.0, 0, 0, 0, 0);
    EXPECT_EQ(dst[0], 255) << "a limit of 0 makes every entry full scale";
}

TEST(GammaBase, ModelsWithoutReshapingLeaveTheTable)
{
    std::vector<uint8_t> table = Identity256();
    // CKestova_CorvaneColorDrop reshapes a table for this mode and filter, so an unchanged result
    // here is due to the model. Both models get the same table in turn, and one comparison at the
    // end covers them.
    SCANPARAMETER_UNION p = Mode(0, 2);
    std::unique_ptr<CScanner> live(CRavusk_DynamicRes::Create());
    live->AdjustSendingGammaTable(table.data(), 1, 256, &p);
    CKestova kestova;
    kestova.AdjustSendingGammaTable(table.data(), 1, 256, &p);
    EXPECT_EQ(table, Identity256());
}
