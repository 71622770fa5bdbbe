// The padding colours a job without a kept backing-plate image takes from
// its gamma tables: the level of entry 220, by mode, colour filter and the
// inverted-bilevel feature.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "driver/models/DeviceFeatures.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/setup/BackgroundImage.h"
#include "tests/driver/scan/job_record.h"

namespace {

constexpr uint32_t kTableEntries = 256;
// Entry 220 of the four channel tables. The weighted level is
// (60 + 3 x 90 + 2 x 150) / 6 = 105; filter 3 gives 150, above 128.
constexpr std::array<uint8_t, 4> kLevels = {5, 60, 90, 150};
// What the triples hold before the count: a byte the count does not set
// keeps it.
constexpr std::array<uint8_t, 3> kBefore = {7, 8, 9};

struct PaddingCase {
    const char *name;
    uint32_t scanMode;
    uint8_t colorFilter;
    bool inverted;  // feature 59
    std::array<uint8_t, 3> front;
};

const PaddingCase kCases[] = {
    {"GrayWeighsTheThreeColourTables", scanmode::kGray, 0, false, {105, 8, 9}},
    {"GrayWithAFilterTakesThatTable", scanmode::kGray, 2, false, {90, 8, 9}},
    {"ColourTakesEachChannelsTable", scanmode::kColor, 0, false, {60, 90, 150}},
    {"InfraredIsTheLevelAndNeutralChroma", scanmode::kInfrared, 0, false, {105, 128, 128}},
    {"LineArtOfADarkLevelIsBlack", scanmode::kLineart, 0, false, {255, 8, 9}},
    {"LineArtOfALightLevelIsWhite", scanmode::kLineart, 3, false, {0, 8, 9}},
    {"InvertedLineArtOfADarkLevel", scanmode::kLineart, 0, true, {0, 8, 9}},
    {"InvertedHalftoneOfALightLevel", scanmode::kHalftone, 3, true, {255, 8, 9}},
    {"ModeWithATransferByteIsBlack", 0x3000004, 0, false, {0, 0, 0}},
};

class PaddingValuesTest : public JobRecordTest, public ::testing::WithParamInterface<PaddingCase> {
protected:
    const Device_Features *Features() const override
    {
        static const Device_Features kInverted[] = {kFeature59_InvertedBinaryPadding, static_cast<Device_Features>(0)};
        return GetParam().inverted ? kInverted : nullptr;
    }
};

TEST_P(PaddingValuesTest, GammaLevelGivesBothSidesTheirColour)
{
    const PaddingCase &c = GetParam();
    item.wGammaSectionSize = 4 * kTableEntries;
    item.pGammaTable = new uint8_t[2 * item.wGammaSectionSize];
    for (uint32_t channel = 0; channel < 4; ++channel) {
        uint8_t *table = item.pGammaTable + channel * kTableEntries;
        for (uint32_t i = 0; i < kTableEntries; ++i) table[i] = static_cast<uint8_t>(i);
        table[220] = kLevels[channel];
    }
    SCANPARAMETER_UNION ap{};
    ap.ScanMode = c.scanMode;
    ap.ColorFilter = c.colorFilter;
    ap.BitsPerPixel = 8;
    ap.PixelNum = 64;
    scanner->SetAPScanParameter(&ap);
    for (uint32_t side = 0; side < 2; ++side) std::memcpy(item.bPaddingValue + 3 * side, kBefore.data(), 3);

    EXPECT_EQ(CountingPaddingValues(&item), 1u);
    const std::array<uint8_t, 3> front = {item.bPaddingValue[0], item.bPaddingValue[1], item.bPaddingValue[2]};
    const std::array<uint8_t, 3> rear = {item.bPaddingValue[3], item.bPaddingValue[4], item.bPaddingValue[5]};
    EXPECT_EQ(front, c.front);
    EXPECT_EQ(rear, c.front);
}

INSTANTIATE_TEST_SUITE_P(Modes, PaddingValuesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PaddingCase> &p) { return p.param.name; });

}  // namespace
