// The own codec's AVX2 path and its plain path give the same bytes: the
// transforms and the colour conversion over hard inputs, and whole images
// encoded and decoded over a table of sizes, samplings, layouts, restart
// intervals and strips. The plain path still makes what it made before the
// AVX2 path came (checksums taken from the code of that time).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/codec/JPGIdct.h"
#include "imagelib/codec/JPGSimd.h"
#include "tests/imagelib/codec/codec_cases.h"

namespace {

// The outputs of the plain path before the AVX2 path existed.
const std::map<std::string, uint64_t> kPlainChecksums = {
    {"gray_1x1", 0xb3d382b4ea5cc69aull},
    {"gray_17x17", 0xff3d43c9f3a591ddull},
    {"gray_100x37_strips", 0xff0c96a979bbf0d5ull},
    {"gray_restarts", 0x53ed77c534ed55c9ull},
    {"c444_33x21", 0x036d041959503ae7ull},
    {"c444_bgr_64x64", 0x88a22147f1fa9a32ull},
    {"c422_rgbx_37x19", 0x5b134abebb5abadaull},
    {"c422_130x70_strips", 0xd414fbbce259bef0ull},
    {"c12_45x33", 0x6b78b31e6cb2e3d5ull},
    {"c420_17x17", 0x0c7d29572b2ce698ull},
    {"c420_xrgb_121x77", 0xbeacceef34f6e1f0ull},
    {"c420_bgrx_restarts", 0x5b09be8c8e8ebc21ull},
    {"c420_rgb_untransformed", 0x2fe346b3c429cb89ull},
    {"c420_16x16", 0xab409445aec20829ull},
};

// Forces a path for the test's lifetime and restores the switch.
class CodecPath : public ::testing::Test {
protected:
    void TearDown() override
    {
        jpgSetSimdEnabled(saved_);
        ReleaseAllIds();
    }
    static void RequireAvx2()
    {
        if (!jpgCpuHasAvx2()) GTEST_SKIP() << "the processor has no AVX2";
    }

private:
    bool saved_ = jpgSimdEnabled();
};

// Index of the first byte where two buffers differ, or -1 when they agree.
long FirstDifference(const Bytes &a, const Bytes &b)
{
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return -1;
}

TEST_F(CodecPath, FollowsTheSimdSwitch)
{
    jpgSetSimdEnabled(false);
    EXPECT_EQ(jpgOwnCodecPath(), JPGSimdPath::Plain);
    jpgSetSimdEnabled(true);
    EXPECT_EQ(jpgOwnCodecPath(), jpgCpuHasAvx2() ? JPGSimdPath::Avx2 : JPGSimdPath::Plain);
}

// Coefficient blocks: sparse and dense, small and large enough to wrap
// the 32-bit sums (as damaged streams may carry), and the multipliers of
// real tables and of extreme ones.
TEST_F(CodecPath, InverseTransformsAgree)
{
    RequireAvx2();
    std::mt19937 random(5);
    for (int trial = 0; trial < 20000; ++trial) {
        alignas(32) int32_t coef[65] = {};
        int32_t mult[64];
        const int range = trial % 4 == 0 ? 1 << 30 : (trial % 4 == 1 ? 2048 : 64);
        std::uniform_int_distribution<int32_t> value(-range, range), multiplier(0, trial % 3 == 0 ? 1 << 16 : 4096);
        const int terms = 1 + trial % 64;
        for (int i = 0; i < terms; ++i) coef[random() % 64] = value(random);
        for (int32_t &m : mult) m = multiplier(random);
        u8 plain[8 * 12], avx2[8 * 12];
        std::memset(plain, 0xA5, sizeof plain);
        std::memset(avx2, 0xA5, sizeof avx2);
        jpgIdctFast(coef, mult, plain, 12);
        jpgIdctFastAvx2(coef, mult, avx2, 12);
        ASSERT_EQ(0, std::memcmp(plain, avx2, sizeof plain)) << "trial " << trial;
    }
}

// Planes of random samples converted at every layout, sampling and span,
// odd first pixels included; the bytes around each span stay as they were.
TEST_F(CodecPath, ColourConversionsAgree)
{
    RequireAvx2();
    std::mt19937 random(9);
    Bytes planes(3 * 64 * 16);
    for (uint8_t &v : planes) v = static_cast<uint8_t>(random());
    struct Seq {
        int bytes, r, g, b, x;
    };
    const Seq seqs[] = {{3, 0, 1, 2, 0}, {3, 2, 1, 0, 0}, {4, 0, 1, 2, 3}, {4, 2, 1, 0, 3}, {4, 1, 2, 3, 0}};
    for (const Seq &s : seqs)
        for (int noTransform = 0; noTransform < 2; ++noTransform)
            for (int chroma = 0; chroma < 3; ++chroma)  // 1x1, 2x1, 2x2 per sample
                for (int x0 = 0; x0 < 3; ++x0)
                    for (int x1 = x0; x1 <= 64; x1 += 1 + x1 / 8) {
                        JPGMCUPlanes p{};
                        for (int c = 0; c < 3; ++c) {
                            p.pPlane[c] = planes.data() + c * 64 * 16;
                            p.nStride[c] = 64;
                            p.nShiftH[c] = c == 0 ? 0 : (chroma > 0 ? 1 : 0);
                            p.nShiftV[c] = c == 0 ? 0 : (chroma > 1 ? 1 : 0);
                        }
                        const JPGPixelLayout l{s.bytes, s.r, s.g, s.b, s.x, noTransform};
                        const size_t stride = 64 * 4 + 7;
                        Bytes plain(stride * 16, 0x3C), avx2(stride * 16, 0x3C);
                        jpgConvertYCbCrToRGB(p, l, plain.data() + 5, stride, x0, x1, 1, 15);
                        jpgConvertYCbCrToRGBAvx2(p, l, avx2.data() + 5, stride, x0, x1, 1, 15);
                        ASSERT_EQ(FirstDifference(plain, avx2), -1)
                            << "bytes " << s.bytes << " r" << s.r << " no transform " << noTransform << " chroma "
                            << chroma << " pixels " << x0 << ".." << x1;
                    }
}

class CodecCases : public CodecPath, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(CodecCases, PlainPathMakesWhatItMadeBefore)
{
    jpgSetSimdEnabled(false);
    const CodecCaseOutput out = RunCodecCase(GetParam());
    ASSERT_FALSE(out.stream.empty());
    ASSERT_FALSE(out.decoded.empty());
    EXPECT_EQ(CodecCaseChecksum(out), kPlainChecksums.at(GetParam().name));
}

TEST_P(CodecCases, Avx2PathMakesTheSameBytes)
{
    RequireAvx2();
    jpgSetSimdEnabled(false);
    const CodecCaseOutput plain = RunCodecCase(GetParam());
    jpgSetSimdEnabled(true);
    const CodecCaseOutput avx2 = RunCodecCase(GetParam());
    ASSERT_FALSE(plain.stream.empty());
    EXPECT_EQ(FirstDifference(plain.stream, avx2.stream), -1) << "stream";
    EXPECT_EQ(FirstDifference(plain.decoded, avx2.decoded), -1) << "decoded lines";
}

INSTANTIATE_TEST_SUITE_P(Table, CodecCases, ::testing::ValuesIn(kCodecCases),
                         [](const auto &param) { return std::string(param.param.name); });

// Streams of another encoder: restart intervals counted in MCUs (ending
// inside MCU rows) and in rows, every sampling, odd sizes.
struct ForeignCase {
    const char *name;
    int width, height, components, lumaH, lumaV, restartMCUs, restartRows;
};

void PrintTo(const ForeignCase &c, std::ostream *os) { *os << c.name; }

class ForeignStreams : public CodecPath, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignStreams, DecodeAlikeOnBothPaths)
{
    RequireAvx2();
    const ForeignCase &c = GetParam();
    RefEncodeOptions o;
    o.components = c.components;
    o.lumaH = c.lumaH;
    o.lumaV = c.lumaV;
    o.restartMCUs = c.restartMCUs;
    o.restartRows = c.restartRows;
    o.quality = 90;
    const Bytes jpeg = RefEncode(MakeTestImage(c.width, c.height, c.components, 3), c.width, c.height, o);
    ASSERT_FALSE(jpeg.empty());
    const long bits = c.components == 1 ? 8 : 24;
    for (int strip : {0, 16}) {
        jpgSetSimdEnabled(false);
        const OwnDecoded plain = OwnDecode(jpeg, bits, c.components == 1 ? 0 : 1, strip);
        jpgSetSimdEnabled(true);
        const OwnDecoded avx2 = OwnDecode(jpeg, bits, c.components == 1 ? 0 : 1, strip);
        ASSERT_EQ(plain.result, JPGMsg_Ok);
        ASSERT_EQ(avx2.result, JPGMsg_Ok);
        EXPECT_EQ(FirstDifference(plain.pixels, avx2.pixels), -1) << "strips of " << strip;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ForeignStreams,
                         ::testing::Values(ForeignCase{"gray_restart_3_mcus", 83, 41, 1, 1, 1, 3, 0},
                                           ForeignCase{"c444_restart_row", 47, 29, 3, 1, 1, 0, 1},
                                           ForeignCase{"c422_restart_5_mcus", 53, 40, 3, 2, 1, 5, 0},
                                           ForeignCase{"c12_31x45", 31, 45, 3, 1, 2, 0, 0},
                                           ForeignCase{"c420_restart_7_mcus", 101, 67, 3, 2, 2, 7, 0},
                                           ForeignCase{"c420_1x1", 1, 1, 3, 2, 2, 0, 0}),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
