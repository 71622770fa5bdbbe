// The model's stage plans for requests the device does not scan as asked.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/core/log/dbg.h"
#include "driver/models/lines/ModelClasses.h"
#include "tests/driver/models/inquiry_builder.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads a plan back as its stage ids in running order. The ids are copied out, so the result stays
// valid when the model was a temporary, as in Ids(*Plan(...), 0). A plan without entries gives an
// empty vector, because count starts at 0.
std::vector<uint32_t> Ids(CScanner &model, uint32_t plan)
{
    uint32_t count = 0;
    CImageProcess_InitializeParameter *entries = nullptr;
    model.GetImageProcessVariable(plan, &count, &entries);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(entries[i].dwStageId);
    return ids;
}

// Returns the parameter record of one stage in a plan. The cast is unchecked and so is the index:
// Record must be the type that belongs to the stage at that place, which is why the tests assert
// the ids first. Keep the model alive while the reference is in use.
template <class Record>
const Record &RecordOf(CScanner &model, uint32_t plan, uint32_t index)
{
    uint32_t count = 0;
    CImageProcess_InitializeParameter *entries = nullptr;
    model.GetImageProcessVariable(plan, &count, &entries);
    return *static_cast<const Record *>(entries[index].pParameter);
}

class PlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before FormatConfigFilePath() so that the call already sees the test's own
        // directory. If the ASSERT fails, GoogleTest skips the test body.
        setenv("KQDRV_LOG_DIR", dir.path().c_str(), 1);
        ASSERT_TRUE(FormatConfigFilePath());
    }
    void TearDown() override { unsetenv("KQDRV_LOG_DIR"); }

    std::unique_ptr<CScanner> Plan(CScannerFactory create, const InquiryBuilder &inquiry,
                                   const SCANPARAMETER_UNION &request)
    {
        // The order counts: the inquiry data and the request must both be in the model before
        // TransformScanParameter() derives the device record and the stages from them.
        std::unique_ptr<CScanner> model(create());
        inquiry.StoreIn(*model);
        model->SetAPScanParameter(&request);
        model->TransformScanParameter(nullptr);
        return model;
    }

    // A member of the fixture, so the directory exists before SetUp() and outlives TearDown().
    TempDir dir;
};

}  // namespace

TEST_F(PlanTest, LiveModelScalesColourAt150WithBilinear)
{
    auto model = Plan(CRavusk_DynamicRes::Create, InquiryBuilder(), MakeRequest(4, 24, 150));
    ASSERT_EQ(Ids(*model, 0), (std::vector<uint32_t>{kStageBiLinearScale}));
    SCANPARAMETER_UNION device;
    model->GetNewScanParameter(&device);
    const auto &scale = RecordOf<CImageProcess_Parameter_Scale>(*model, 0, 0);
    EXPECT_EQ(scale.dwSrcWidth, device.PixelNum);
    // 8.5 inches at 150 dpi; the 1650 lines below are 11 inches. The source side is compared with
    // the device record instead of fixed numbers, which ties the stage to what the device will
    // deliver.
    EXPECT_EQ(scale.dwDestWidth, 1275u);
    EXPECT_EQ(scale.dwSrcLength, device.LineNum);
    EXPECT_EQ(scale.dwDestLength, 1650u);
    EXPECT_EQ(scale.dwBitsPerPixel, 24u);
    EXPECT_EQ(Ids(*model, 1), Ids(*model, 0)) << "both sides run the image plan";
}

TEST_F(PlanTest, BilevelRequestsAndQualityOffScaleByNearest)
{
    EXPECT_EQ(Ids(*Plan(CRavusk_DynamicRes::Create, InquiryBuilder(), MakeRequest(0, 1, 150)), 0),
              (std::vector<uint32_t>{kStageNearestScale}));
    std::unique_ptr<CScanner> model(CRavusk_DynamicRes::Create());
    InquiryBuilder().StoreIn(*model);
    // Plan() offers no place for this call, which has to come before the transform, so the steps
    // are written out here. With quality on, the same request gets the bilinear stage.
    model->SetQualityMode(false);
    SCANPARAMETER_UNION request = MakeRequest(4, 24, 150);
    model->SetAPScanParameter(&request);
    model->TransformScanParameter(nullptr);
    EXPECT_EQ(Ids(*model, 0), (std::vector<uint32_t>{kStageNearestScale}));
}

TEST_F(PlanTest, WidthRoundedUpToThePixelBoundaryIsCut)
{
    InquiryBuilder inquiry;
    // Sets a pixel boundary of 16 for the colour scan. 1000 is not a multiple, so the device scans
    // 63 x 16 = 1008 pixels and the 8 added ones are cut on the right.
    inquiry.Byte(72, 16);
    auto model = Plan(CRavusk_DynamicRes::Create, inquiry, MakeRequest(4, 24, 300, 1000));
    ASSERT_EQ(Ids(*model, 0), (std::vector<uint32_t>{kStageCutImage}));
    const auto &cut = RecordOf<CImageProcess_Parameter_CutImage>(*model, 0, 0);
    EXPECT_EQ(cut.blColor, 1);
    EXPECT_EQ(cut.Pixel, 1008u);
    EXPECT_EQ(cut.dwCutLeft, 0u);
    EXPECT_EQ(cut.dwCutRight, 8u);
}

TEST_F(PlanTest, CutAtOneBitCountsBytes)
{
    InquiryBuilder inquiry;
    // One-bit scans take their pixel boundary from byte 70. 1000 pixels become 32 x 32 = 1024, and
    // the stage gets 128 bytes with 3 to cut.
    inquiry.Byte(70, 32);
    auto model = Plan(CRavusk_DynamicRes::Create, inquiry, MakeRequest(0, 1, 300, 1000));
    ASSERT_EQ(Ids(*model, 0), (std::vector<uint32_t>{kStageCutImage}));
    const auto &cut = RecordOf<CImageProcess_Parameter_CutImage>(*model, 0, 0);
    EXPECT_EQ(cut.Pixel, 1024u / 8);
    EXPECT_EQ(cut.dwCutRight, 24u / 8);
}

TEST_F(PlanTest, AWiderApplicationLineEndsWithModifyWidth)
{
    SCANPARAMETER_UNION request = MakeRequest(4, 24, 300, 1000);
    // The scan yields 1000 x 3 = 3000 bytes a line, so the last stage has to bring lines to the
    // 3100 the application asked for.
    request.BytesPerLine = 3100;
    auto model = Plan(CRavusk_DynamicRes::Create, InquiryBuilder(), request);
    ASSERT_EQ(Ids(*model, 0), (std::vector<uint32_t>{kStageModifyWidth}));
    const auto &width = RecordOf<CImageProcess_Parameter_ModifyWidth>(*model, 0, 0);
    EXPECT_EQ(width.dwSrcBytesPerLine, 3000u);
    EXPECT_EQ(width.dwDstBytesPerLine, 3100u);
}

TEST_F(PlanTest, SoftwareHalftoneBinarisesTheGrayScan)
{
    InquiryBuilder inquiry;
    // With 0 here the device offers no JPEG for gray, so the gray scan stays raw and the plan
    // holds the halftone stage alone.
    inquiry.Byte(51, 0);
    SCANPARAMETER_UNION request = MakeRequest(1, 1, 300, 2552);
    for (uint8_t dither : {uint8_t{3}, uint8_t{6}}) {
        request.DitherIndex = dither;
        auto model = Plan(CSindra::Create, inquiry, request);
        if (dither > 5) {
            EXPECT_TRUE(Ids(*model, 0).empty()) << "more than the five built-in patterns";
            continue;
        }
        ASSERT_EQ(Ids(*model, 0), (std::vector<uint32_t>{kStageG8ToHalftone}));
        const auto &ht = RecordOf<CImageProcess_Parameter_G8ToHalftone>(*model, 0, 0);
        // The table index counts from 0 and the request's dither index from 1, so 3 selects table
        // 2.
        EXPECT_EQ(ht.bTableIndex, 2);
        EXPECT_EQ(ht.Pixel, 2552u);
    }
}

TEST_F(PlanTest, SoftwareHalftoneAt150ScalesTheGrayBeforeBinarising)
{
    InquiryBuilder inquiry;
    inquiry.Byte(51, 0);
    SCANPARAMETER_UNION request = MakeRequest(1, 1, 150, 2560);
    request.DitherIndex = 1;
    auto model = Plan(CSindra::Create, inquiry, request);
    // The device scans gray, so this one-bit request gets the bilinear stage, unlike a plain
    // bilevel scan. Scaling must come first, while the lines still have 8 bits a pixel.
    ASSERT_EQ(Ids(*model, 0), (std::vector<uint32_t>{kStageBiLinearScale, kStageG8ToHalftone}));
    EXPECT_EQ((RecordOf<CImageProcess_Parameter_Scale>(*model, 0, 0).dwBitsPerPixel), 8u)
        << "the depth of the lines the stage scales";
}

TEST_F(PlanTest, BackgroundPlans)
{
    InquiryBuilder raw;  // no JPEG transfer: the device modes stay plain
    raw.Byte(51, 0).Byte(52, 0x03);
    // Colour: the plate image ends as channel rows.
    auto colour = Plan(CRavusk_DynamicRes::Create, raw, MakeRequest(4, 24, 300, 1000));
    EXPECT_EQ(Ids(*colour, 2), (std::vector<uint32_t>{kStageBackgroundColorUnpack}));
    // Plans 2 and 3 are the background counterparts of the image plans 0 and 1, and they too are
    // equal for both sides.
    EXPECT_EQ(Ids(*colour, 3), Ids(*colour, 2));
    EXPECT_TRUE(Ids(*colour, 4).empty());
    // Gray of equal widths: nothing to do.
    EXPECT_TRUE(Ids(*Plan(CRavusk_DynamicRes::Create, raw, MakeRequest(2, 8, 300, 1000)), 2).empty());
    // A device JPEG mode counts a boundary of 16: the plate is read 992
    // pixels wide and scaled to the request.
    auto jpeg = Plan(CRavusk_DynamicRes::Create, InquiryBuilder(), MakeRequest(2, 8, 300, 1000));
    ASSERT_EQ(Ids(*jpeg, 2), (std::vector<uint32_t>{kStageNearestScale}));
    const auto &scale = RecordOf<CImageProcess_Parameter_Scale>(*jpeg, 2, 0);
    // The plate width is rounded down, 62 x 16 = 992, whereas an image width is rounded up to
    // 1008.
    EXPECT_EQ(scale.dwSrcWidth, 992u);
    EXPECT_EQ(scale.dwDestWidth, 1000u);
}
