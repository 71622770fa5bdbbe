// Steps of the job start that work on the record and the model alone: the
// quantisation tables, the mode flags, the de-multiplexed unit, re-encoding
// and the refusal of jobs that need software stages.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/image/KQJFIFWriter.h"
#include "driver/scan/job/JobStartSteps.h"
#include "tests/driver/scan/job_record.h"

namespace {

// A model whose job values and de-multiplexed unit a test sets.
class SettableModel : public CScanner {
public:
    using CScanner::CScanner;
    void SetJobValues(const ScanJobValues &v) { jobValues = v; }
    // GetDeMuxDuplexInformation() hands this pair back unchanged, so a test can feed
    // FindDeMuxUnit() values within and beyond its limits. Unit 0 counts bytes, unit 1 counts
    // lines.
    void SetDeMux(uint8_t unit, uint32_t value)
    {
        unit_ = unit;
        value_ = value;
    }
    void GetDeMuxDuplexInformation(uint8_t *on, uint32_t *value) const override
    {
        *on = unit_;
        *value = value_;
    }

private:
    uint8_t unit_ = 0;
    uint32_t value_ = 0;
};

// Feature 64 is what lets the mode flag test expect blJpegDecodeOnly for a JPEG device mode with a
// raw application mode.
const Device_Features kFeatures[] = {63, 64, 0};

class StepTest : public JobRecordTest {
protected:
    CScanner *MakeModel() const override { return new SettableModel(kFeatures); }
    // The static_cast holds only while scanner is the object MakeModel() made, so both must name
    // the same type.
    SettableModel &Model() { return *static_cast<SettableModel *>(scanner); }
    JobStart Start(const SCANPARAMETER_UNION &ap, const SCANPARAMETER_UNION &dev)
    {
        return JobStart{&item, io, *scanner, ap, dev};
    }
    // Serves as application and device side alike. 2000 pixels at 8 bits give exactly 2000 bytes a
    // line, the figure the de-multiplexed unit test multiplies by.
    static SCANPARAMETER_UNION Gray()
    {
        SCANPARAMETER_UNION p{};
        p.XRes = p.YRes = 300;
        p.PixelNum = 2000;
        p.LineNum = 3000;
        p.BytesPerLine = 2000;
        p.ScanMode = 2;
        p.BitsPerPixel = 8;
        p.ScanMethod = 1;
        return p;
    }
};

// The expected tables come from KQJFIFGetQuantTb() itself, so the test pins the arguments chosen,
// not table contents. Quality follows the device X resolution (100, 300, 500 and 600 give 2, 3, 5
// and 8), type and kind follow the device mode.
TEST_F(StepTest, QuantisationTablesByResolutionAndMode)
{
    struct Case {
        uint32_t mode;
        uint16_t xres;
        int quality, type, kind;
    } cases[] = {{0x5000004, 100, 2, 3, 1}, {0x5000004, 300, 3, 3, 1}, {0x5000004, 500, 5, 3, 1},
                 {0x5000004, 600, 8, 3, 1}, {0x6000002, 300, 3, 1, 0}, {0x3000004, 300, 3, 3, 3}};
    // Starts as zeros, so the first case also fails if its table is left all zero.
    uint8_t previous[64] = {};
    for (const Case &c : cases) {
        SCANPARAMETER_UNION dev = Gray();
        dev.ScanMode = c.mode;
        dev.XRes = c.xres;
        JobStart s = Start(Gray(), dev);
        ASSERT_TRUE(PrepareQuantTables(s));
        uint8_t y[64], cr[64];
        ASSERT_EQ(KQJFIFGetQuantTb(c.quality, c.type, c.kind, 2000, 3000, y, cr), 1);
        EXPECT_EQ(std::memcmp(item.bQuantTableY, y, 64), 0) << c.xres;
        EXPECT_EQ(std::memcmp(item.bQuantTableC, cr, 64), 0) << c.xres;
        EXPECT_NE(std::memcmp(item.bQuantTableY, previous, 64), 0) << c.xres;  // each case its own table
        std::memcpy(previous, item.bQuantTableY, 64);
    }
    // Raw device modes keep the record's tables.
    std::memset(item.bQuantTableY, 0x55, 64);
    JobStart raw = Start(Gray(), Gray());
    ASSERT_TRUE(PrepareQuantTables(raw));
    EXPECT_EQ(item.bQuantTableY[0], 0x55);
}

// Both starts run on one record, so the second must write zeros over flags the first one set.
TEST_F(StepTest, ModeFlagsFromTheDeviceParameters)
{
    SCANPARAMETER_UNION dev = Gray();
    dev.CtrlMode = 4;
    // All ones marks a length not known in advance; the 3000 lines of the second start clear the
    // flag again.
    dev.LineNum = 0xFFFFFFFF;
    dev.ScanMode = 0x5000004;
    dev.ExtParam0 = 0x40 | 0x10;
    // Stale values, so that the zeros expected below prove a reset by SetJobFlags().
    item.lLastStatus = -1;
    item.dwPagesStarted = 9;
    JobStart s = Start(Gray(), dev);
    ASSERT_TRUE(SetJobFlags(s));
    EXPECT_EQ(item.blContinuousScan, 1u);
    EXPECT_EQ(item.blUnknownLength, 1u);
    EXPECT_EQ(item.blJpegTransfer, 1u);
    EXPECT_EQ(item.blJpegDecodeOnly, 1u);  // feature 64, raw for the application
    EXPECT_EQ(item.blNoMultiFeedCheck, 0u);
    EXPECT_EQ(item.blSkewAsMessage, 1u);
    EXPECT_EQ(scanner->GetDuplexMultiFeedStyle(), DuplexMultiFeedBothPages);
    EXPECT_EQ(item.lLastStatus, 0);
    EXPECT_EQ(item.dwPagesStarted, 0u);

    dev = Gray();
    dev.CtrlMode = 5;  // page mode wins over continuous
    dev.ExtParam0 = 0x80;
    JobStart page = Start(Gray(), dev);
    ASSERT_TRUE(SetJobFlags(page));
    EXPECT_EQ(item.blContinuousScan, 0u);
    EXPECT_EQ(item.blUnknownLength, 0u);
    EXPECT_EQ(item.blJpegTransfer, 0u);
    EXPECT_EQ(item.blJpegDecodeOnly, 0u);
    EXPECT_EQ(item.blNoMultiFeedCheck, 1u);
    EXPECT_EQ(item.blSkewAsMessage, 0u);
}

// In unit 1, 3 lines of 2000 bytes give 6000, while 20000 lines would give 40,000,000 and are
// refused. A refusal leaves a unit of 0 bytes and KQ_ERR_PARAMETER in the record.
TEST_F(StepTest, DeMuxUnitIsBoundedBeforeItSizesABlock)
{
    struct Case {
        uint8_t unit;
        uint32_t value;
        bool ok;
        uint32_t bytes;
    } cases[] = {
        {0, 4000, true, 4000}, {1, 3, true, 6000}, {1, 20000, false, 0}, {0, 0, false, 0}, {0, 0xFFFFFFFF, false, 0}};
    for (const Case &c : cases) {
        Model().SetDeMux(c.unit, c.value);
        item.blDeDuplex = 1;
        item.lLastStatus = 0;
        JobStart s = Start(Gray(), Gray());  // L = 2000
        EXPECT_EQ(FindDeMuxUnit(s), c.ok) << c.value;
        EXPECT_EQ(item.dwDeMuxUnitBytes, c.bytes) << c.value;
        EXPECT_EQ(item.lLastStatus, c.ok ? 0 : KQ_ERR_PARAMETER) << c.value;
    }
    // The model still reports 0xFFFFFFFF from the last case, yet the step succeeds: the unit
    // matters only when de-duplexing.
    item.blDeDuplex = 0;
    JobStart none = Start(Gray(), Gray());
    EXPECT_TRUE(FindDeMuxUnit(none));
}

TEST_F(StepTest, ReEncodeOfFixedSizeDeviceJpeg)
{
    SCANPARAMETER_UNION dev = Gray();
    dev.ScanMode = 0x5000004;
    dev.CtrlMode = 2;
    item.blJpegTransfer = 1;
    JobStart s = Start(Gray(), dev);
    ASSERT_TRUE(ChooseReEncode(s));
    EXPECT_EQ(item.blJpegReEncode, 1u);
    // Pages decoded for processing are not re-encoded by this path. The flag is still 1 from the
    // first call, so the step has to clear it.
    item.blJpegDecodeForProcess = 1;
    ASSERT_TRUE(ChooseReEncode(s));
    EXPECT_EQ(item.blJpegReEncode, 0u);
}

}  // namespace
