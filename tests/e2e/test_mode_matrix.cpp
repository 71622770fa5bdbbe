// Every scan mode end to end, as one table: each row a combination the
// model classes and the simulator's profiles allow (the application's mode,
// raw or device JPEG transfer, software processing or none, one or two
// sides, whole pages or blocks), the thread plan the job start must log for
// it, and every page against a reference made from the simulator's render:
// - byte-equal where no lossy step lies between (raw pages; device JPEG
//   joined into one stream, whose pixels are the device stream's);
// - within the JPEG tolerance after one JPEG step (device JPEG decoded, or
//   decoded lines encoded again against the device's own decode);
// - within kTwoJpegSteps after two (device JPEG decoded and encoded again,
//   with or without processing between, against the lines the device coded).
// The whole table runs over the companion service; about one row per plan
// runs again over USB under umockdev.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "driver/models/lines/ModelClasses.h"
#include "sim/pages/device_jpeg.h"
#include "tests/e2e/page_reference.h"
#include "tests/e2e/scan_fixture.h"

namespace {

enum class ModelKind : uint8_t { Live, Miravo, Grisel, Sindra, Substituting };
enum class ProfileKind : uint8_t { Document, RawOnly, Sparse, Halftone, Diffusion };
enum class AppMode : uint8_t { Lineart, Halftone, Diffusion, Gray, Colour, GrayJpeg, Colour420, Colour422, Colour444 };
enum class Step : uint8_t { None, Scale, Convert };

// A JPEG step's tolerance, against the lines it coded: the mean difference
// per sample, and the share of samples more than kFarOff away.
struct Tolerance {
    double mean;
    double farShare;
};
constexpr int kFarOff = 48;
constexpr Tolerance kOneJpegStep{4.0, 0.01};
// Device JPEG decoded and coded again at the encoder's quality level 10:
// the second coding adds its own error to the first one's. Measured on the
// simulator's pages (text-like blocks, gradients, colour patches): means up
// to 1.6 (2.3 with scaling between the two steps) and at most 0.14 % of
// samples far off; the bound leaves room above that.
constexpr Tolerance kTwoJpegSteps{3.5, 0.005};

struct MatrixRow {
    const char *name;
    ModelKind model;
    ProfileKind profile;
    Transfer transfer;
    AppMode mode;
    Step step;
    Check check;  // the software step of a raw page (Step::Scale, Step::Convert)
    uint16_t wDpi;
    bool blFixedSize;
    bool blDuplex;
    uint8_t bDuplexMode;
    unsigned long block;  // 0: whole pages
    uint32_t dwPlan;
    bool blUsb;  // also over USB
};

using Transfer::DeviceJpeg, Transfer::RawByConfig, Transfer::RawByProfile;
using M = ModelKind;
using P = ProfileKind;
using A = AppMode;
using S = Step;
constexpr unsigned long kBlock = 16384;
// The de-multiplexing unit of the interleaved rows, in lines. Mode 1 has no
// short last chunk (a side that is no whole number of units is refused), so
// its rows take a unit that divides every page they scan: 400 lines at
// 300 dpi, and the 360 device lines behind a 250-dpi page of 300 lines.
constexpr uint16_t kUnitLines = 16;
constexpr uint16_t kMode1UnitLines = 8;

// clang-format off
const MatrixRow kRows[] = {
    // Raw application modes from raw transfer.
    {"LineartRaw",              M::Live, P::Document, RawByConfig,  A::Lineart,   S::None,    Check::Cut,         300, false, false, 0, 0,      0,   true},
    {"LineartRawBlocksDuplex",  M::Live, P::Document, RawByConfig,  A::Lineart,   S::None,    Check::Cut,         300, false, true,  0, kBlock, 4,   false},
    {"HalftoneDevice",          M::Live, P::Halftone, RawByProfile, A::Halftone,  S::None,    Check::Cut,         300, false, false, 0, kBlock, 0,   false},
    {"DiffusionDevice",         M::Live, P::Diffusion, RawByProfile, A::Diffusion, S::None,   Check::Cut,         300, false, false, 0, 0,      0,   false},
    {"GrayRawBlocks",           M::Live, P::Document, RawByConfig,  A::Gray,      S::None,    Check::Cut,         300, false, false, 0, kBlock, 0,   false},
    {"ColourRawFixedSize",      M::Live, P::RawOnly,  RawByProfile, A::Colour,    S::None,    Check::Cut,         300, true,  false, 0, 0,      0,   false},
    {"GrayRawDuplexBareRear",   M::Live, P::RawOnly,  RawByProfile, A::Gray,      S::None,    Check::Cut,         300, false, true,  0, 0,      4,   true},
    {"ColourRawDuplexOwnPackets", M::Live, P::Document, RawByConfig, A::Colour,   S::None,    Check::Cut,         300, false, true,  7, kBlock, 4,   false},
    {"GrayRawDuplexEndOfFile",  M::Live, P::Document, RawByConfig,  A::Gray,      S::None,    Check::Cut,         300, true,  true,  6, kBlock, 4,   false},
    {"GrayInterleavedMode1",    M::Live, P::RawOnly,  RawByProfile, A::Gray,      S::None,    Check::Cut,         300, false, true,  1, 0,      6,   true},
    {"ColourInterleavedMode1Blocks", M::Live, P::RawOnly, RawByProfile, A::Colour, S::None,    Check::Cut,         300, true,  true,  1, kBlock, 6,   false},
    {"GrayScaledInterleavedMode1", M::Live, P::RawOnly, RawByProfile, A::Gray,    S::Scale,   Check::Bilinear,    250, false, true,  1, kBlock, 7,   false},
    {"ColourInterleavedMode2Blocks", M::Live, P::RawOnly, RawByProfile, A::Colour, S::None,    Check::Cut,         300, true,  true,  2, kBlock, 6,   false},
    {"LineartInterleavedMode3", M::Live, P::RawOnly,  RawByProfile, A::Lineart,   S::None,    Check::Cut,         300, false, true,  3, kBlock, 6,   false},
    {"LineartScaledRaw",        M::Live, P::Document, RawByConfig,  A::Lineart,   S::Scale,   Check::NearestBits, 250, false, false, 0, kBlock, 1,   false},
    {"GrayScaledRaw",           M::Live, P::Document, RawByConfig,  A::Gray,      S::Scale,   Check::Bilinear,    250, false, false, 0, 0,      1,   true},
    {"ColourScaledRawDuplex",   M::Live, P::Document, RawByConfig,  A::Colour,    S::Scale,   Check::Bilinear,    250, false, true,  7, kBlock, 5,   true},
    {"GrayScaledInterleavedMode3", M::Live, P::RawOnly, RawByProfile, A::Gray,    S::Scale,   Check::Bilinear,    250, false, true,  3, kBlock, 7,   true},
    {"ColourScaledInterleavedMode3", M::Live, P::RawOnly, RawByProfile, A::Colour, S::Scale,   Check::Bilinear,    250, true,  true,  3, 0,      7,   false},
    {"HalftoneSoftwareRaw",     M::Sindra, P::Halftone, RawByProfile, A::Halftone, S::Convert, Check::Halftone,   300, false, false, 0, kBlock, 1,   false},
    {"HalftoneSoftwareRawDuplex", M::Sindra, P::Halftone, RawByProfile, A::Halftone, S::Convert, Check::Halftone, 300, false, true, 0, 0,      5,   false},
    {"GrayFromColourRaw",       M::Substituting, P::Document, RawByConfig, A::Gray, S::Convert, Check::ToGray,    300, false, false, 0, 0,      1,   false},
    {"LineartFromGrayRawDuplex", M::Substituting, P::Document, RawByConfig, A::Lineart, S::Convert, Check::ToLineart, 300, false, true, 7, kBlock, 5, false},
    {"DiffusionFromGrayRaw",    M::Substituting, P::Diffusion, RawByConfig, A::Diffusion, S::Convert, Check::Diffusion, 300, false, false, 0, kBlock, 1, false},
    // Raw application modes from device JPEG, decoded.
    {"GrayDecoded",             M::Live, P::Document, DeviceJpeg,   A::Gray,      S::None,    Check::Cut,         300, false, false, 0, 0,      128, true},
    {"ColourDecodedBlocks",     M::Live, P::Document, DeviceJpeg,   A::Colour,    S::None,    Check::Cut,         300, false, false, 0, kBlock, 128, false},
    {"ColourDecodedDuplex",     M::Live, P::Document, DeviceJpeg,   A::Colour,    S::None,    Check::Cut,         300, false, true,  7, 0,      132, true},
    {"GrayDecodedDuplexTwoBuffers", M::Live, P::Document, DeviceJpeg, A::Gray,    S::None,    Check::Cut,         300, false, true,  0, kBlock, 132, true},
    {"GrayDecodedDuplexEndOfFile", M::Live, P::Document, DeviceJpeg, A::Gray,     S::None,    Check::Cut,         300, false, true,  6, kBlock, 132, false},
    {"GrayDecodedFixedSize",    M::Live, P::Document, DeviceJpeg,   A::Gray,      S::None,    Check::Cut,         300, true,  false, 0, kBlock, 192, true},
    {"ColourDecodedFixedSize",  M::Live, P::Document, DeviceJpeg,   A::Colour,    S::None,    Check::Cut,         300, true,  false, 0, 0,      192, false},
    {"ColourDecodedFixedSizeDuplex", M::Live, P::Document, DeviceJpeg, A::Colour, S::None,    Check::Cut,         300, true,  true,  7, kBlock, 196, true},
    {"ColourDecodedFixedSizeDuplexTwoBuffers", M::Live, P::Document, DeviceJpeg, A::Colour, S::None, Check::Cut,  300, true,  true,  0, 0,      196, false},
    {"GrayDecodedFixedSizeDuplexEndOfFile", M::Live, P::Document, DeviceJpeg, A::Gray, S::None, Check::Cut,       300, true,  true,  6, 0,      196, false},
    {"ColourDecodedScaledUp",   M::Live, P::Sparse,   DeviceJpeg,   A::Colour,    S::Scale,   Check::Bilinear,    400, false, false, 0, 0,      161, false},
    {"GrayDecodedScaled",       M::Live, P::Document, DeviceJpeg,   A::Gray,      S::Scale,   Check::Bilinear,    250, false, false, 0, kBlock, 161, true},
    {"ColourDecodedScaledFixedSize", M::Live, P::Document, DeviceJpeg, A::Colour, S::Scale,   Check::Bilinear,    250, true,  false, 0, 0,      161, false},
    {"ColourDecodedScaledDuplex", M::Live, P::Document, DeviceJpeg, A::Colour,    S::Scale,   Check::Bilinear,    250, false, true,  7, kBlock, 165, true},
    {"ColourDecodedScaledDuplexTwoBuffers", M::Live, P::Document, DeviceJpeg, A::Colour, S::Scale, Check::Bilinear, 250, false, true, 0, 0,   165, false},
    {"GrayDecodedScaledDuplexEndOfFile", M::Live, P::Document, DeviceJpeg, A::Gray, S::Scale, Check::Bilinear,    250, true,  true,  6, 0,      165, false},
    {"HalftoneFromDecoded",     M::Sindra, P::Halftone, DeviceJpeg, A::Halftone,  S::Convert, Check::Halftone,    300, false, false, 0, 0,      161, false},
    {"HalftoneFromDecodedDuplex", M::Sindra, P::Halftone, DeviceJpeg, A::Halftone, S::Convert, Check::Halftone,   300, false, true,  7, kBlock, 165, false},
    {"HalftoneFromDecodedDuplexTwoBuffers", M::Sindra, P::Halftone, DeviceJpeg, A::Halftone, S::Convert, Check::Halftone, 300, false, true, 0, 0, 165, false},
    // Application JPEG modes: device JPEG joined into one JFIF stream.
    {"GrayJpeg",                M::Miravo, P::Document, DeviceJpeg, A::GrayJpeg,  S::None,    Check::Cut,         300, false, false, 0, 0,      0,   true},
    {"Colour420Blocks",         M::Miravo, P::Document, DeviceJpeg, A::Colour420, S::None,    Check::Cut,         300, false, false, 0, kBlock, 0,   false},
    {"Colour422Duplex",         M::Grisel, P::Document, DeviceJpeg, A::Colour422, S::None,    Check::Cut,         300, false, true,  7, 0,      4,   true},
    {"Colour444DuplexEndOfFile", M::Miravo, P::Document, DeviceJpeg, A::Colour444, S::None,   Check::Cut,         300, false, true,  6, kBlock, 4,   false},
    {"Colour420DuplexTwoBuffers", M::Miravo, P::Document, DeviceJpeg, A::Colour420, S::None,  Check::Cut,         300, false, true,  0, kBlock, 4,   true},
    // Application JPEG modes: device JPEG decoded and encoded again.
    {"GrayJpegReEncoded",       M::Miravo, P::Document, DeviceJpeg, A::GrayJpeg,  S::None,    Check::Cut,         300, true,  false, 0, kBlock, 64,  true},
    {"Colour420ReEncoded",      M::Miravo, P::Document, DeviceJpeg, A::Colour420, S::None,    Check::Cut,         300, true,  false, 0, 0,      64,  false},
    {"Colour422ReEncoded",      M::Miravo, P::Document, DeviceJpeg, A::Colour422, S::None,    Check::Cut,         300, true,  false, 0, kBlock, 64,  false},
    {"Colour444ReEncoded",      M::Miravo, P::Document, DeviceJpeg, A::Colour444, S::None,    Check::Cut,         300, true,  false, 0, 0,      64,  false},
    {"Colour420ReEncodedDuplex", M::Miravo, P::Document, DeviceJpeg, A::Colour420, S::None,   Check::Cut,         300, true,  true,  7, kBlock, 68,  true},
    {"GrayJpegReEncodedDuplexEndOfFile", M::Miravo, P::Document, DeviceJpeg, A::GrayJpeg, S::None, Check::Cut,    300, true,  true,  6, 0,      68,  false},
    {"Colour444ReEncodedDuplexTwoBuffers", M::Miravo, P::Document, DeviceJpeg, A::Colour444, S::None, Check::Cut,  300, true,  true,  0, 0,      68,  false},
    // Application JPEG modes: device JPEG decoded, scaled and encoded again.
    {"GrayJpegScaled",          M::Miravo, P::Document, DeviceJpeg, A::GrayJpeg,  S::Scale,   Check::Bilinear,    250, false, false, 0, 0,      33,  true},
    {"Colour444ScaledFixedSize", M::Miravo, P::Document, DeviceJpeg, A::Colour444, S::Scale,  Check::Bilinear,    250, true,  false, 0, kBlock, 33,  false},
    {"Colour420ScaledGrisel",   M::Grisel, P::Document, DeviceJpeg, A::Colour420, S::Scale,   Check::Bilinear,    250, false, false, 0, kBlock, 33,  false},
    {"Colour422ScaledDuplex",   M::Miravo, P::Document, DeviceJpeg, A::Colour422, S::Scale,   Check::Bilinear,    250, false, true,  7, 0,      37,  true},
    {"GrayJpegScaledDuplexEndOfFile", M::Grisel, P::Document, DeviceJpeg, A::GrayJpeg, S::Scale, Check::Bilinear, 250, true, true,  6, kBlock, 37,  false},
    {"GrayJpegScaledDuplexTwoBuffers", M::Miravo, P::Document, DeviceJpeg, A::GrayJpeg, S::Scale, Check::Bilinear, 250, false, true, 0, kBlock, 37, false},
};
// clang-format on

void PrintTo(const MatrixRow &r, std::ostream *os) { *os << r.name; }

CScanner *(*ModelOf(ModelKind kind))()
{
    switch (kind) {
    case ModelKind::Live: return nullptr;
    case ModelKind::Miravo: return CMiravo::Create;
    case ModelKind::Grisel: return CGrisel::Create;
    case ModelKind::Sindra: return CSindra::Create;
    case ModelKind::Substituting: return SubstitutingModel::Create;
    }
    return nullptr;
}

kqsim::ScannerProfile ProfileOf(ProfileKind kind)
{
    kqsim::ScannerProfile p = kqsim::DocumentScannerProfile();
    switch (kind) {
    case ProfileKind::Document: break;
    case ProfileKind::RawOnly: p = kqsim::RawOnlyScannerProfile(); break;
    case ProfileKind::Sparse: p = kqsim::SparseResolutionProfile(); break;
    case ProfileKind::Halftone: p = kqsim::SoftwareHalftoneProfile(); break;
    case ProfileKind::Diffusion: p.head[53] |= 0x04; break;
    }
    return p;
}

bool IsJpegMode(AppMode mode) { return mode >= AppMode::GrayJpeg; }

SCANPARAMETER_UNION RequestOf(const MatrixRow &r)
{
    PageRequest q;
    q.blDuplex = r.blDuplex;
    q.wDpi = r.wDpi;
    q.dwLines = r.wDpi == 250 ? 300 : 400;
    q.blFixedSize = r.blFixedSize;
    switch (r.mode) {
    case AppMode::Lineart:
    case AppMode::Halftone:
    case AppMode::Diffusion: q.kind = ScanKind::Lineart; break;
    case AppMode::Gray:
    case AppMode::GrayJpeg: q.kind = ScanKind::Gray; break;
    default: q.kind = ScanKind::Color; break;
    }
    SCANPARAMETER_UNION p = MakeRequest(q);
    switch (r.mode) {
    case AppMode::Halftone:
        p.ScanMode = 1;
        p.DitherIndex = 1;
        break;
    case AppMode::Diffusion: p.ScanMode = 5; break;
    case AppMode::GrayJpeg: p.ScanMode = 0x6000002; break;
    case AppMode::Colour420: p.ScanMode = 0x3000004; break;
    case AppMode::Colour422: p.ScanMode = 0x4000004; break;
    case AppMode::Colour444: p.ScanMode = 0x5000004; break;
    default: break;
    }
    return p;
}

void ExpectWithin(const Distance &d, const Tolerance &t, const char *what)
{
    EXPECT_LT(d.mean, t.mean) << what << ": mean difference";
    EXPECT_LE(d.farShare, t.farShare) << what << ": samples far off";
}

class ModeMatrixTest : public ScanTest, public ::testing::WithParamInterface<std::tuple<std::string, MatrixRow>> {
protected:
    // A raw page of the request against the side it came from.
    void CheckRaw(const MatrixRow &r, const SCANPARAMETER_UNION &a, const ScannedPage &page,
                  const kqsim::SideImage &side)
    {
        ASSERT_EQ(page.data.size(), uint64_t{a.BytesPerLine} * a.LineNum);
        if (r.step != Step::None) {
            ExpectSoftwareResult(r.check, a, page.data, side);
            return;
        }
        if (!side.blJpeg) {
            EXPECT_TRUE(page.data == side.bytes) << "a raw page is the device's bytes";
            return;
        }
        ExpectWithin(Compare(page.data, SamplesOf(side.source), kFarOff), kOneJpegStep, "decoded device JPEG");
    }

    // A JPEG page: one JFIF stream of the request's size.
    void CheckJpeg(const MatrixRow &r, const SCANPARAMETER_UNION &a, const ScannedPage &page,
                   const kqsim::SideImage &side)
    {
        ASSERT_TRUE(side.blJpeg);
        const std::optional<kqsim::DecodedImage> got = kqsim::DecodeJpeg(page.data.data(), page.data.size());
        ASSERT_TRUE(got.has_value()) << "the page is no JFIF stream";
        EXPECT_EQ(got->dwWidth, a.PixelNum);
        EXPECT_EQ(got->dwHeight, a.LineNum);
        EXPECT_EQ(got->dwComponents, r.mode == AppMode::GrayJpeg ? 1u : 3u);
        const std::optional<kqsim::DecodedImage> device = kqsim::DecodeSide(side);
        ASSERT_TRUE(device.has_value());
        const bool decodes = (r.dwPlan & (32 | 64)) != 0;
        if (!decodes) {
            // The device's strips joined: the very pixels of its stream.
            EXPECT_TRUE(got->pixels == device->pixels) << "the joined stream decodes as the device's does";
            return;
        }
        if (r.step == Step::None) {
            ExpectWithin(Compare(got->pixels, SamplesOf(device->pixels), kFarOff), kOneJpegStep,
                         "encoded again, against the device's decoded lines");
            ExpectWithin(Compare(got->pixels, SamplesOf(side.source), kFarOff), kTwoJpegSteps,
                         "decoded and encoded again, against the lines the device coded");
            return;
        }
        ExpectWithin(Compare(got->pixels, BilinearReference(SourceOf(side), a), kFarOff), kTwoJpegSteps,
                     "decoded, scaled and encoded again, against the scaled lines the device coded");
    }
};

TEST_P(ModeMatrixTest, PagesComeInTheirPlanAndMatchTheRender)
{
    const std::string &front = std::get<0>(GetParam());
    const MatrixRow &r = std::get<1>(GetParam());
    constexpr uint32_t kSheets = 2;
    UseFront(front);
    UseProfile(ProfileOf(r.profile));
    UseModel(ModelOf(r.model));
    StartScanner({r.transfer, r.bDuplexMode, kSheets, r.bDuplexMode == 1 ? kMode1UnitLines : kUnitLines});
    const SCANPARAMETER_UNION a = RequestOf(r);
    SetRecord(a);

    std::vector<ScannedPage> got = ScanJob(r.block);
    EXPECT_EQ(PlanOfLog(LogText()), r.dwPlan);
    ASSERT_EQ(got.size(), r.blDuplex ? 2 * kSheets : kSheets);
    EXPECT_FALSE(JobRunning());
    for (uint32_t n = 1; n <= got.size(); ++n) {
        const ScannedPage &page = got[n - 1];
        SCOPED_TRACE("page " + std::to_string(n) + ", calls:\n" + DescribeCalls(page.calls));
        EXPECT_EQ(page.lStopResult, 0);
        ASSERT_FALSE(page.calls.empty());
        EXPECT_TRUE(page.calls.back().Has(KQ_ERR_END_OF_PAGE));
        std::optional<kqsim::SideImage> side = Reference(n);
        ASSERT_TRUE(side.has_value());
        EXPECT_EQ(side->blJpeg, r.transfer == Transfer::DeviceJpeg);
        if (IsJpegMode(r.mode))
            CheckJpeg(r, a, page, *side);
        else
            CheckRaw(r, a, page, *side);
    }
}

std::string RowName(const ::testing::TestParamInfo<std::tuple<std::string, MatrixRow>> &info)
{
    return std::get<1>(info.param).name;
}

// One program runs the table over the companion service, the other (built
// with KQ_MATRIX_OVER_USB, under umockdev) the USB rows.
#if defined(KQ_MATRIX_OVER_USB)
std::vector<MatrixRow> UsbRows()
{
    std::vector<MatrixRow> rows;
    for (const MatrixRow &r : kRows)
        if (r.blUsb) rows.push_back(r);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Usb, ModeMatrixTest,
                         ::testing::Combine(::testing::Values(std::string("Umockdev")), ::testing::ValuesIn(UsbRows())),
                         RowName);
#else
INSTANTIATE_TEST_SUITE_P(Tcp, ModeMatrixTest,
                         ::testing::Combine(::testing::Values(std::string("CompanionService")),
                                            ::testing::ValuesIn(kRows)),
                         RowName);
#endif

}  // namespace
