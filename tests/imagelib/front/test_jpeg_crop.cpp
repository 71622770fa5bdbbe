// The exported crop functions on both engines: pages of raw or JPEG strips
// out as JPEG or raw lines, on canvases larger and smaller than the page,
// long pages in several calls, continuous scanning and bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/crop/JPGKVJpegCrop.h"
#include "tests/imagelib/front/crop_door.h"

namespace {

enum class Engine { LibJpegTurbo, OwnCodec };

class CropDoors : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        InitializeLib();
        if (GetParam() == Engine::OwnCodec) jpgDoRunLibJPEG(1);
        ASSERT_EQ(jpgLibJPEGInUse(), GetParam() == Engine::LibJpegTurbo);
    }
    void TearDown() override
    {
        for (int id = 1; id <= JPGMaxCropId; ++id) EXPECT_FALSE(jpgKVCropIdHeld(id)) << "crop id " << id << " held";
        TerminateLib();
    }
};

std::string EngineName(const ::testing::TestParamInfo<Engine> &info)
{
    return info.param == Engine::LibJpegTurbo ? "LibJpegTurbo" : "OwnCodec";
}

// The mean absolute difference of the pad pixels from the pad colour, and
// the signal-to-noise ratio of the rest.
struct Comparison {
    double padError = 0;
    double contentPsnr = 99;
};

Comparison Compare(const Bytes &got, const Bytes &expected, const std::vector<bool> &pad, int components)
{
    Comparison c;
    Bytes a, b;
    double padSum = 0;
    size_t padCount = 0;
    for (size_t p = 0; p < pad.size(); ++p)
        for (int k = 0; k < components; ++k) {
            const size_t i = p * components + k;
            if (pad[p]) {
                padSum += std::abs(int(got[i]) - int(expected[i]));
                ++padCount;
            } else {
                a.push_back(got[i]);
                b.push_back(expected[i]);
            }
        }
    if (padCount != 0) c.padError = padSum / static_cast<double>(padCount);
    if (!a.empty()) c.contentPsnr = Psnr(a, b);
    return c;
}

struct Shape {
    const char *name;
    int canvasWidth, canvasHeight;  // 0: no canvas; negative: relative to the page
};

// Every conversion, both kinds of pixel, the page heights around one
// 128-line piece, and canvases wider, narrower, taller and lower.
TEST_P(CropDoors, PagesComeOutAsTheirPixelsOnTheCanvasTheyAskFor)
{
    struct Conversion {
        const char *name;
        bool jpegIn, jpegOut;
    } conversions[] = {{"raw to JPEG", false, true}, {"JPEG to raw", true, false}, {"JPEG re-encoded", true, true}};
    const Shape shapes[] = {{"no canvas", 0, 0},        {"wider and taller", 64, 300}, {"narrower", 24, 300},
                            {"lower", 64, -1},           {"narrower and lower", 18, -2}};
    for (const Conversion &conv : conversions)
        for (int components : {1, 3})
            for (int height : {1, 127, 128, 129})
                for (const Shape &shape : shapes) {
                    DoorRequest r;
                    r.quality = 0x1F;  // level 15: the output's own loss stays small
                    r.jpegIn = conv.jpegIn;
                    r.jpegOut = conv.jpegOut;
                    r.components = components;
                    r.canvasWidth = shape.canvasWidth;
                    r.canvasHeight = shape.canvasHeight;
                    if (shape.canvasHeight < 0) r.canvasHeight = std::max(1, height / -shape.canvasHeight - 1);
                    const std::string what = std::string(conv.name) + ", " + (components == 1 ? "gray" : "colour") +
                                             ", " + std::to_string(height) + " lines, " + shape.name;
                    const Bytes pixels = MakeTestImage(r.width, height, components, static_cast<unsigned>(height));
                    const DoorPage page = RunDoor(pixels, Strips(height), r);
                    ASSERT_EQ(page.message, 0) << what << " (status " << page.status << ")";
                    ASSERT_EQ(page.status, 0) << what;
                    int w = 0, h = 0;
                    const Bytes expected = ExpectedCanvas(pixels, r.width, height, r, &w, &h);
                    EXPECT_EQ(page.ni.OutImage.ImageWidth, w) << what;
                    EXPECT_EQ(page.ni.OutImage.ImageHeight, h) << what;
                    EXPECT_EQ(page.ni.KVJPGImageId, 0) << what;
                    const Bytes got = DoorPixels(page, r);
                    ASSERT_EQ(got.size(), expected.size()) << what;
                    const Comparison c = Compare(got, expected, PadMask(r.width, height, r), components);
                    // The input strips (quality 90) and the output (level 15)
                    // are each one JPEG generation of a noisy picture.
                    EXPECT_GT(c.contentPsnr, conv.jpegIn ? 29.0 : 32.0) << what;
                    EXPECT_LT(c.padError, conv.jpegOut ? 3.5 : 0.01) << what;
                }
}

INSTANTIATE_TEST_SUITE_P(Engines, CropDoors, ::testing::Values(Engine::LibJpegTurbo, Engine::OwnCodec), EngineName);

}  // namespace
