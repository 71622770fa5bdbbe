/*
 * Checks the conversions that take an application's raw scan or image-processing record into the
 * driver's own union, and the byte layout they depend on. The conversion tests build a raw buffer
 * with a chosen version, convert it, then compare the whole result with the source. The fixture
 * starts a log in SetUp so that a refusal can also be recognised by its message, which is read
 * after the conversion has run. The layout test needs no log and uses plain TEST.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/core/log/dbg.h"
#include "driver/models/ScanParameterConversion.h"
#include "tests/driver/core/log_fixture.h"

namespace {

// Gives the whole object as bytes, padding and unnamed fields included, so one comparison covers
// parts that have no check by name.
template <class Record>
std::vector<uint8_t> Bytes(const Record &r)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&r);
    return {p, p + sizeof r};
}

// An application buffer holding a record of `size` bytes with a version and
// a recognisable pattern behind it.
std::vector<uint8_t> ApplicationRecord(uint16_t version, uint16_t sizeField, size_t size)
{
    std::vector<uint8_t> in(size);
    // Multiplying by 7 runs through all 256 byte values before repeating: 1, 8, 15 and so on, with
    // index 37 wrapping from 260 to 4. A shifted or cut copy therefore shows up in the comparison.
    for (size_t i = 0; i < size; ++i) in[i] = static_cast<uint8_t>(i * 7 + 1);
    std::memcpy(in.data(), &version, 2);
    std::memcpy(in.data() + 2, &sizeField, 2);
    return in;
}

}  // namespace

class RecordConversionTest : public LogDirTest {
protected:
    void SetUp() override
    {
        LogDirTest::SetUp();
        // The configuration has to be in place before StartLog.
        WriteConfig("DebugLevel 1\nBufferedLog 0\n");
        StartLog();
    }
    // Stops the log in order to read it, so call this after the conversion whose message is
    // wanted.
    bool LogHas(const std::string &text)
    {
        for (const std::string &line : StopLogAndReadLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(RecordConversionTest, ScanParameterOfVersion200IsTakenWholeWhateverItsSize)
{
    // The size field says 50 while the buffer has the full union size. The comparison below fails
    // if only 50 bytes are copied.
    std::vector<uint8_t> in = ApplicationRecord(200, 50, sizeof(SCANPARAMETER_UNION));
    SCANPARAMETER_UNION out{};
    ASSERT_EQ(TransToUnionScanParameter(&out, in.data()), 1);
    EXPECT_EQ(Bytes(out), in);
    EXPECT_EQ(out.Size, 50);
}

TEST_F(RecordConversionTest, ScanParameterOfAnotherVersionIsRefusedAndNothingCopied)
{
    std::vector<uint8_t> in = ApplicationRecord(199, 116, sizeof(SCANPARAMETER_UNION));
    SCANPARAMETER_UNION out;
    // A non-zero fill reveals a refusal that clears the output as well as one that copies into it.
    std::memset(&out, 0xA5, sizeof out);
    const std::vector<uint8_t> before = Bytes(out);
    EXPECT_EQ(TransToUnionScanParameter(&out, in.data()), 0);
    EXPECT_EQ(Bytes(out), before);
    EXPECT_TRUE(LogHas("Not support version = 199"));
}

TEST_F(RecordConversionTest, ImageProcessRecordFollowsTheSameRule)
{
    std::vector<uint8_t> in = ApplicationRecord(200, 8, sizeof(HWIMAGEPROCPARAMETER_UNION));
    HWIMAGEPROCPARAMETER_UNION out{};
    ASSERT_EQ(TransToUnionHWImageProcParm(&out, in.data()), 1);
    EXPECT_EQ(Bytes(out), in);

    // With 199 refused above for the scan record, 201 shows that a higher version is turned away
    // too, not just an older one.
    std::vector<uint8_t> old = ApplicationRecord(201, 132, sizeof(HWIMAGEPROCPARAMETER_UNION));
    HWIMAGEPROCPARAMETER_UNION kept{};
    EXPECT_EQ(TransToUnionHWImageProcParm(&kept, old.data()), 0);
    EXPECT_EQ(kept.Version, 0);
    EXPECT_TRUE(LogHas("Not support version = 201"));
}

TEST_F(RecordConversionTest, MissingRecordIsRefused)
{
    SCANPARAMETER_UNION out{};
    HWIMAGEPROCPARAMETER_UNION hw{};
    EXPECT_EQ(TransToUnionScanParameter(&out, nullptr), 0);
    EXPECT_EQ(TransToUnionHWImageProcParm(&hw, nullptr), 0);
}

TEST(RecordLayout, FieldsSitWhereApplicationsPutThem)
{
    // Written as an application would, by byte offset, read back by name.
    uint8_t raw[sizeof(SCANPARAMETER_UNION)] = {};
    // As a signed byte 0x80 is -128, so this also checks the signedness of Contrast.
    raw[50] = 0x80;  // Contrast -128
    raw[57] = 0x05;  // CtrlMode, unaligned
    raw[58] = 0x00;
    // The lowest byte comes first: 0x78 + 0x5600 + 0x340000 + 0x12000000 = 0x12345678.
    raw[60] = 0x78;  // CacheSize 0x12345678, unaligned
    raw[61] = 0x56;
    raw[62] = 0x34;
    raw[63] = 0x12;
    raw[85] = 0x07;
    SCANPARAMETER_UNION p;
    std::memcpy(&p, raw, sizeof p);
    // Packed fields are copied out before comparing: a reference to an
    // unaligned field is not allowed.
    const int contrast = p.Contrast;
    const uint16_t ctrlMode = p.CtrlMode;
    const uint32_t cacheSize = p.CacheSize;
    const uint8_t optionBits = p.DeviceOptionBits;
    EXPECT_EQ(contrast, -128);
    EXPECT_EQ(ctrlMode, 5);
    EXPECT_EQ(cacheSize, 0x12345678u);
    EXPECT_EQ(optionBits, 7);
}
