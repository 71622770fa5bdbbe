// The sensor's raw-data mode over every front: the raw-data control record
// kept, the shading calibration's control exchange built from it, the flash
// RAM image it announces read back equal to the device's, the colour
// repacking of three-channel data, and the refusals and device failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/io/IoObject.h"
#include "tests/driver/api/api_fixture.h"

using ::testing::Each;
using ::testing::ElementsAre;
using namespace kqsim;

namespace {

RAWDATACONTROL_UNION ControlRecord(uint8_t kind, uint8_t mode = 1)
{
    RAWDATACONTROL_UNION r{};
    r.Version = 200;
    r.Size = sizeof r;
    r.wParameter = 0x1234;
    const uint8_t parameters[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::memcpy(r.bParameters, parameters, sizeof parameters);
    std::memset(r.Reserved12, 0xEE, sizeof r.Reserved12);  // not passed on
    r.bDataKind = kind;
    r.bMode = mode;
    return r;
}

class RawDataTest : public FrontTest {
protected:
    void StartWithImage(std::vector<uint8_t> image, uint16_t secondValue = 0x0123)
    {
        SimulatedScannerSetup setup;
        setup.rawData.flashImage = std::move(image);
        setup.rawData.wValues[0] = secondValue;
        StartOpen(setup);
    }
    FLASHRAMINFO_UNION Info()
    {
        FLASHRAMINFO_UNION info{};
        EXPECT_EQ(KQReadFlashRAMInfo(0, &handle, &info), 0);
        return info;
    }
    // Control record, shading calibration at level 7, flash RAM size.
    uint32_t Calibrate(uint8_t kind, uint8_t mode = 1)
    {
        RAWDATACONTROL_UNION control = ControlRecord(kind, mode);
        EXPECT_EQ(KQSendRawDataControl(0, &handle, &control), 0);
        EXPECT_EQ(KQShadingCalibration(0, &handle, 7), 0);
        return Info().dwImageSize;
    }
};

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 31 + i / 200);
    return out;
}

}  // namespace

// The whole sequence of a calibration service, each exchange's bytes on the
// wire, and the image equal to the one the device holds.
TEST_P(RawDataTest, ShadingCalibrationAndFlashRamReadAsTheDeviceHasThem)
{
    StartWithImage(Pattern(3000));
    const uint32_t size = Calibrate(1);
    EXPECT_EQ(size, 3000u) << "data kind 1 counts bits";
    EXPECT_THAT(Commands(), ElementsAre("send 93 20", "read 99 36"));
    EXPECT_THAT(LastSent(0x93), ElementsAre(0, 0, 1, 20, 0x12, 0x34, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,  //
                                            1, 7, 1, 1, 0, 0, 0, 0));
    const FLASHRAMINFO_UNION info = Info();
    EXPECT_EQ(info.Version, 200);
    EXPECT_EQ(info.Size, 44);
    EXPECT_EQ(info.bFormat, 1);
    EXPECT_EQ(info.bKind, 4);
    EXPECT_EQ(uint32_t{info.dwSignature}, 0x00AABBCCu);

    std::vector<uint8_t> data(size, 0xEE);
    ASSERT_EQ(KQReadFlashRAMData(0, &handle, data.data(), size), 0);
    EXPECT_EQ(data, scanner->RawData().FlashImage());
    EXPECT_EQ(Commands().back(), "read 9A 3000");
    EXPECT_TRUE(LogHas("=> ShadingCalibration -------> HDevice = 1"));
    EXPECT_TRUE(LogHas("<= ReadFlashRAMData ret=0"));
}

TEST_P(RawDataTest, ControlExchangeGivesTheDevicesValues)
{
    StartWithImage(Pattern(1000));
    CONTROLRAWDATA_UNION control{};
    control.Version = 200;
    control.Size = 20;
    control.wParameter = 0xABCD;
    control.bDataKind = 2;
    control.bLines = 3;
    CONTROLRAWRESULT_UNION result{};
    std::memset(&result, 0xEE, sizeof result);
    ASSERT_EQ(KQSendControlRawData(0, &handle, &control, &result), 0);
    EXPECT_THAT(LastSent(0x93), ElementsAre(0, 0, 1, 20, 0xAB, 0xCD, 0, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0, 0, 0, 0));
    const std::vector<uint16_t> device = scanner->RawData().AnswerValues();
    EXPECT_EQ(result.Version, 200);
    EXPECT_EQ(result.Size, 20);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(uint16_t{result.wValue[i]}, device[i]) << "value " << i;
    EXPECT_THAT(std::vector<uint8_t>(result.Reserved14, result.Reserved14 + 22), Each(0));
    EXPECT_EQ(std::memcmp(Item()->bLastControlResult, &result, sizeof result), 0);

    // Another version is still exchanged, but the kept record stays.
    CONTROLRAWDATA_UNION old = control;
    old.Version = 100;
    old.bDataKind = 9;
    ASSERT_EQ(KQSendControlRawData(0, &handle, &old, &result), 0);
    EXPECT_EQ(LastSent(0x93)[12], 9);
    EXPECT_EQ(Item()->bLastControlRecord[12], 2);
}

// The image size from the shading result's first value of 1000, by data kind.
TEST_P(RawDataTest, ImageSizeFollowsTheDataKind)
{
    struct Case {
        uint8_t kind;
        size_t image;  // the device's image, whose size it reports as 1000
        uint32_t size;
    } cases[] = {{1, 125, 125}, {0, 125, 125}, {4, 3000, 3000}, {3, 3000, 3000}, {2, 1000, 1000}};
    StartWithImage({});
    EXPECT_EQ(uint32_t{Info().dwImageSize}, 0u) << "before any calibration";
    for (const Case &c : cases) {
        scanner->RawData().SetSetup({{0x0123, 0, 0, 0}, Pattern(c.image)});
        EXPECT_EQ(Calibrate(c.kind), c.size) << "kind " << int{c.kind};
        EXPECT_EQ(scanner->RawData().AnswerValues()[0], 1000u) << "kind " << int{c.kind};
    }
}

TEST_P(RawDataTest, ControlRecordModesAndVersions)
{
    StartWithImage(Pattern(100));
    struct Case {
        uint8_t mode;
        uint8_t sent;
    } cases[] = {{0, 0}, {1, 1}, {5, 5}, {3, 1}, {200, 1}};
    for (const Case &c : cases) {
        Calibrate(2, c.mode);
        EXPECT_EQ(LastSent(0x93)[15], c.sent) << "mode " << int{c.mode};
    }
    RAWDATACONTROL_UNION old = ControlRecord(4, 0);
    old.Version = 100;
    EXPECT_EQ(KQSendRawDataControl(0, &handle, &old), KQ_ERR_PARAMETER);
    EXPECT_TRUE(LogHas("Not support version = 100"));
    EXPECT_EQ(Item()->bRawDataControl[20], 2) << "the old record stays";
    EXPECT_EQ(KQSendRawDataControl(0, &handle, nullptr), KQ_ERR_PARAMETER);
}

// Three-channel data (kind 4) whose device flags planar lines (top bit of
// the second value) arrives interleaved: one line of 1000 pixels.
TEST_P(RawDataTest, PlanarColourIsInterleaved)
{
    StartWithImage(Pattern(3000), 0x8001);
    const uint32_t size = Calibrate(4);
    ASSERT_EQ(size, 3000u);
    std::vector<uint8_t> data(size);
    ASSERT_EQ(KQReadFlashRAMData(0, &handle, data.data(), size), 0);
    const std::vector<uint8_t> planar = scanner->RawData().FlashImage();
    std::vector<uint8_t> interleaved(size);
    for (size_t x = 0; x < 1000; ++x)
        for (size_t ch = 0; ch < 3; ++ch) interleaved[3 * x + ch] = planar[ch * 1000 + x];
    EXPECT_EQ(data, interleaved);
}

// Refusals come before the device is asked; device failures give the
// device's code, and a failed flash RAM read leaves the buffer zero.
TEST_P(RawDataTest, RefusalsAndDeviceFailures)
{
    StartWithImage(Pattern(3000));
    std::vector<uint8_t> small(16);
    EXPECT_EQ(KQReadRawData(0, &handle, small.data(), IoObject::kMaxDataPhase + 1), KQ_ERR_PARAMETER)
        << "more than one data phase of the transport";
    EXPECT_EQ(KQReadRawData(0, &handle, nullptr, 16), KQ_ERR_PARAMETER);
    EXPECT_EQ(KQReadFlashRAMData(0, &handle, nullptr, 16), KQ_ERR_PARAMETER);
    CONTROLRAWRESULT_UNION result{};
    EXPECT_EQ(KQSendControlRawData(0, &handle, nullptr, &result), KQ_ERR_PARAMETER);
    EXPECT_EQ(KQReadFlashRAMInfo(0, &handle, nullptr), KQ_ERR_PARAMETER);
    EXPECT_TRUE(Commands().empty());

    Model().AddFault({FaultTrigger::OnRead(0x99), FaultAction::Report(PaperJam())});
    RAWDATACONTROL_UNION control = ControlRecord(1);
    ASSERT_EQ(KQSendRawDataControl(0, &handle, &control), 0);
    EXPECT_EQ(KQShadingCalibration(0, &handle, 1), KQ_ERR_PAPER_JAM);
    EXPECT_EQ(uint32_t{Info().dwImageSize}, 0u) << "no shading result was kept";

    Model().AddFault({FaultTrigger::OnRead(0x9A), FaultAction::Report(PaperJam())});
    std::vector<uint8_t> data(64, 0xEE);
    EXPECT_EQ(KQReadFlashRAMData(0, &handle, data.data(), 64), KQ_ERR_PAPER_JAM);
    EXPECT_THAT(data, Each(0));
    EXPECT_EQ(Item()->pIoObject->IoLockHolds(), 0u);
    EXPECT_EQ(KQDeviceStatus(0, &handle), 0) << "the device is in step";

    // The jam above is still the last status: a flash read refused before it
    // reaches the device reports its own refusal, not the old jam.
    Model().ClearTranscript();
    std::vector<uint8_t> big(size_t{IoObject::kMaxDataPhase} + 1);
    EXPECT_EQ(KQReadFlashRAMData(0, &handle, big.data(), IoObject::kMaxDataPhase + 1), KQ_ERR_PARAMETER);
    EXPECT_TRUE(Commands().empty());
}

TEST_P(RawDataTest, UnknownHandle)
{
    StartWithImage({});
    unsigned int none = 99;
    RAWDATACONTROL_UNION control = ControlRecord(1);
    FLASHRAMINFO_UNION info{};
    uint8_t data[4];
    EXPECT_EQ(KQSendRawDataControl(0, &none, &control), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQShadingCalibration(0, &none, 1), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQReadFlashRAMInfo(0, &none, &info), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQReadFlashRAMData(0, &none, data, 4), KQ_ERR_NO_SCANNER);
    EXPECT_EQ(KQReadRawData(0, &none, data, 4), KQ_ERR_NO_SCANNER);
    EXPECT_TRUE(Commands().empty());
}

INSTANTIATE_TEST_SUITE_P(Fronts, RawDataTest, KQ_FRONTS, FrontName());
