// The arithmetic of the device set-up: the robust mean of a white column,
// shading gains and colour-matrix words, with the worked values.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "driver/scan/setup/Calibration.h"
#include "driver/scan/setup/Divisors.h"
#include "driver/scan/setup/GammaMatrix.h"
#include "driver/scan/setup/WhiteMean.h"

namespace {

TEST(WhiteMean, TheLastSampleAlwaysCounts)
{
    uint16_t v[] = {10, 20, 30, 40, 50, 60, 5};
    EXPECT_EQ(TrimmedWhiteMean(v, 7), 29);
    EXPECT_EQ(BubbleSort(v, 7), 29);
    // The reference form moved the smallest of the searched values first
    // and the largest second.
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 60);
}

TEST(WhiteMean, SmallCountsTrimNothing)
{
    uint16_t none[1] = {};
    EXPECT_EQ(TrimmedWhiteMean(none, 0), 0);
    EXPECT_EQ(BubbleSort(none, 0), 0);
    uint16_t three[] = {3, 100, 2};
    EXPECT_EQ(TrimmedWhiteMean(three, 3), 35);
    EXPECT_EQ(BubbleSort(three, 3), 35);
}

// The selection by sums gives the reference's mean for every count and
// for columns with many equal values.
TEST(WhiteMean, SelectionBySumsMatchesTheReference)
{
    std::mt19937 random(7);
    for (int count = 0; count <= 255; ++count) {
        for (int round = 0; round < 8; ++round) {
            std::uniform_int_distribution<int> value(0, round % 2 == 0 ? 65535 : 3);
            std::vector<uint16_t> column(static_cast<size_t>(count) + 1);
            for (uint16_t &x : column) x = static_cast<uint16_t>(value(random));
            std::vector<uint16_t> reference = column;
            const uint16_t fast = TrimmedWhiteMean(column.data(), static_cast<uint8_t>(count));
            ASSERT_EQ(fast, BubbleSort(reference.data(), static_cast<uint8_t>(count))) << "count " << count;
        }
    }
}

TEST(CalibrationGain, WorkedValues)
{
    EXPECT_EQ(CalibrationGain(240, 200 * 256), 0x4CCC);
    EXPECT_EQ(CalibrationGain(240, 256 * 240 + 1), 0x4000);  // above 256 x the target: 1.0
    EXPECT_EQ(CalibrationGain(240, 64 * 240), 0xFFFF);       // 64 x the target or less: the top
    for (uint16_t target : {1, 512, 1023}) EXPECT_EQ(CalibrationGain(target, 0), 0xFFFF);
}

// Targets of 1024 and more: target x 2^22 needs more than 32 bits. Over
// any 16-bit mean the factor is then above 0xFFFF, so the gain is the top
// (cut to 32 bits, 1024 x 2^22 would be 0 and give 1.0, and 1500 would
// give 0x7700 over 65535).
TEST(CalibrationGain, LargeTargetsDoNotWrap)
{
    for (uint16_t target : {1024, 1500, 4000, 65535})
        for (uint16_t mean : {0, 1, 40000, 65535})
            EXPECT_EQ(CalibrationGain(target, mean), 0xFFFF) << target << "/" << mean;
    EXPECT_EQ(CalibrationGain(1023, 65535), 0xFFC0);  // the largest target below the top
}

TEST(Divisors, GreatestCommonDivisorAndLeastCommonMultiple)
{
    struct Case {
        uint32_t a, b, gcd;
        uint64_t lcm;
    } cases[] = {
        {12, 18, 6, 36},
        {18, 12, 6, 36},
        {7, 0, 7, 0},
        {0, 9, 9, 0},
        {0, 0, 0, 0},
        {17, 5, 1, 85},
        {300, 300, 300, 300},
        {1200, 75, 75, 1200},
        {0xFFFFFFFF, 0xFFFFFFFE, 1, 0xFFFFFFFDull * 0xFFFFFFFFull + 0xFFFFFFFFull},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetGCD(c.a, c.b), c.gcd) << c.a << ", " << c.b;
        EXPECT_EQ(GetLCM(c.a, c.b), c.lcm) << c.a << ", " << c.b;
    }
}

TEST(ColourMatrixWord, StoredBigEndian)
{
    struct Case {
        double value;
        uint8_t hi, lo;
    } cases[] = {{1.0, 0x04, 0x00}, {-1 / 1.402, 0x12, 0xC9}, {0.299, 0x01, 0x2B},
                 {0.0, 0x00, 0x00}, {-0.5, 0x11, 0xF4},       {5.25, 0x04, 0xFA}};
    for (const Case &c : cases) {
        uint16_t word = ConvertDoubleToColorMatrixWord(c.value);
        uint8_t bytes[2];
        std::memcpy(bytes, &word, sizeof bytes);
        EXPECT_EQ(bytes[0], c.hi) << c.value;
        EXPECT_EQ(bytes[1], c.lo) << c.value;
    }
}

}  // namespace
