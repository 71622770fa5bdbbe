// Result-code translation and the shared conventions, as tables of cases.
#include <gtest/gtest.h>

#include <ostream>

#include "imagelib/base/KVResult.h"

namespace {

// One row: the codec's code and the message and status it must become.
struct TranslationCase {
    JPGMsg code;
    KVMsg message;
    KVStatus status;
};

// GoogleTest finds this overload by the argument's type and uses it to name the row, where it
// would otherwise print raw bytes.
void PrintTo(const TranslationCase &c, std::ostream *os) { *os << "code_" << c.code; }

class CodecCodeTranslation : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(CodecCodeTranslation, GivesThePair)
{
    const auto &c = GetParam();
    // No row expects this value, so a status that was never written shows up.
    long status = 12345;
    EXPECT_EQ(jpgGetKVMessage(c.code, &status), c.message);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(jpgGetKVMessage(c.code, nullptr), c.message) << "a null status pointer never changes the message";
}

// Codes of zero and above mean success and give 0 for both. The message and status are
// independent: -301 gives a status with message 0. Several codes share a pair: -999 gives the same
// one as -1, -5 and -8.
INSTANTIATE_TEST_SUITE_P(Table, CodecCodeTranslation,
                         ::testing::Values(TranslationCase{1, 0, 0}, TranslationCase{0, 0, 0}, TranslationCase{7, 0, 0},
                                           TranslationCase{-1, -4000, -1007}, TranslationCase{-2, -4003, -1007},
                                           TranslationCase{-3, -4004, -1015}, TranslationCase{-4, -4002, -1007},
                                           TranslationCase{-5, -4000, -1007}, TranslationCase{-6, -4005, -1015},
                                           TranslationCase{-8, -4000, -1007}, TranslationCase{-9, -4001, -1012},
                                           TranslationCase{-10, -4003, -1013}, TranslationCase{-301, 0, -1007},
                                           TranslationCase{-302, -4005, -1007}, TranslationCase{-999, -4000, -1007}));

// The flags tell which half of the pair the translation sets. Where a flag is false, the number
// beside it in the row is a filler and is not compared.
struct LibJpegCase {
    int code;
    bool setsMessage;
    bool setsStatus;
    KVMsg message;
    KVStatus status;
};

void PrintTo(const LibJpegCase &c, std::ostream *os) { *os << "libjpeg_code_" << c.code; }

class LibJpegErrorTranslation : public ::testing::TestWithParam<LibJpegCase> {};

// Compares both flags first, and a value only where its flag is expected to be set.
TEST_P(LibJpegErrorTranslation, LeavesThePendingPair)
{
    const auto &c = GetParam();
    KVPendingPair pair = jpgLibJPEGErrorToKV(c.code);
    EXPECT_EQ(pair.setsMessage, c.setsMessage);
    EXPECT_EQ(pair.setsStatus, c.setsStatus);
    if (c.setsMessage) {
        EXPECT_EQ(pair.message, c.message);
    }
    if (c.setsStatus) {
        EXPECT_EQ(pair.status, c.status);
    }
}

// Three kinds of rows: codes that set both halves, codes that set just the status (67, 118 and
// 127), and codes that set neither (4, 24, 128 and 200). Code 67, for example, gives status -1007
// and no message.
INSTANTIATE_TEST_SUITE_P(
    Table, LibJpegErrorTranslation,
    ::testing::Values(LibJpegCase{1, true, true, -4002, -1014}, LibJpegCase{12, true, true, -4002, -1014},
                      LibJpegCase{27, true, true, -4002, -1014}, LibJpegCase{2, true, true, -4005, -1015},
                      LibJpegCase{54, true, true, -4005, -1015}, LibJpegCase{5, true, true, -4003, -1015},
                      LibJpegCase{19, true, true, -4003, -1015}, LibJpegCase{26, true, true, -4003, -1015},
                      LibJpegCase{125, true, true, -4003, -1015}, LibJpegCase{21, true, true, -4004, -1015},
                      LibJpegCase{67, false, true, 0, -1007}, LibJpegCase{118, false, true, 0, -1007},
                      LibJpegCase{127, false, true, 0, -1007}, LibJpegCase{4, false, false, 0, 0},
                      LibJpegCase{24, false, false, 0, 0}, LibJpegCase{128, false, false, 0, 0},
                      LibJpegCase{200, false, false, 0, 0}));

// One byte holds a level in its low four bits and a sampling choice above them. The last two
// fields are the quality numbers expected from the level.
struct QualityCase {
    long byte;
    int level;
    long sampling;
    long encoderQuality;
    long cropQuality;
};

void PrintTo(const QualityCase &c, std::ostream *os) { *os << "quality_byte_" << c.byte; }

class QualityByte : public ::testing::TestWithParam<QualityCase> {};

// For 0x27 the level is 7 and the upper digit 2 gives sampling 16. The crop quality is 25 + 5 * 7
// = 60. The encoder has a scale of its own, which gives 56 here.
TEST_P(QualityByte, SplitsIntoLevelAndSampling)
{
    const auto &c = GetParam();
    EXPECT_EQ(jpgQualityLevel(c.byte), c.level);
    EXPECT_EQ(jpgQualitySampling(c.byte), c.sampling);
    EXPECT_EQ(jpgQualityForEncoder(c.byte), c.encoderQuality);
    EXPECT_EQ(jpgQualityForCrop(c.byte), c.cropQuality);
}

// The upper digits 0 to 3 give 32, 0, 16 and 48, so a plain level such as 0x0F gets 32, and so
// does 0x8F. The digit 4 is invalid as a sampling but leaves the level and both qualities usable:
// 0x4A still gives 10, 72 and 75.
INSTANTIATE_TEST_SUITE_P(Table, QualityByte,
                         ::testing::Values(QualityCase{0x0F, 15, 32, 98, 100}, QualityCase{0x00, 0, 32, 20, 25},
                                           QualityCase{0x8F, 15, 32, 98, 100}, QualityCase{0x3F, 15, 48, 98, 100},
                                           QualityCase{0x1A, 10, 0, 72, 75}, QualityCase{0x27, 7, 16, 56, 60},
                                           QualityCase{0x4F, 15, KVSamplingInvalid, 98, 100},
                                           QualityCase{0x4A, 10, KVSamplingInvalid, 72, 75}));

// Starts at -1 to cover a negative code and runs to 63, past the largest valid one.
TEST(SamplingCode, OnlyTheFourCodesAreValid)
{
    for (long code = -1; code < 64; ++code) {
        bool expected = code == 0 || code == 16 || code == 32 || code == 48;
        EXPECT_EQ(jpgIsValidSampling(code), expected) << code;
    }
}

// Tries each bit count with each sequence, including -1, 6 and 7, which agree with no bit count.
TEST(ChannelSequence, BitsPerPixelMustAgree)
{
    const long bits[] = {0, 1, 8, 16, 24, 32, 48};
    for (long b : bits) {
        for (long seq = -1; seq <= 7; ++seq) {
            // Sequence 0 is the only one that goes with two depths, 8 and 24 bits. The others go
            // with either 24 or 32.
            bool expected = (b == 8 && seq == 0) || (b == 24 && (seq == 0 || seq == 1 || seq == 3)) ||
                            (b == 32 && (seq == 2 || seq == 4 || seq == 5));
            EXPECT_EQ(jpgBitsAgreeWithChannelSeq(b, seq), expected) << b << " bits, sequence " << seq;
            // Neither outcome is 1, so the check must write the status on success as well as on
            // failure.
            long status = 1;
            KVMsg message = jpgCheckBitsAndChannelSeq(b, seq, &status);
            EXPECT_EQ(message, expected ? 0 : -4002);
            EXPECT_EQ(status, expected ? 0 : -1006);
        }
    }
}

// The index is the sequence code. Sequence 0 counts as one byte here, although it is also accepted
// with 24 bits, so the bit count must decide the pixel size there.
TEST(ChannelSequence, BytesPerPixelOfEachCode)
{
    const int expected[] = {1, 3, 4, 3, 4, 4};
    for (int seq = 0; seq < 6; ++seq) EXPECT_EQ(jpgChannelSeqBytesPerPixel(seq), expected[seq]);
    // A code past the last one gives 0, which is no usable pixel size.
    EXPECT_EQ(jpgChannelSeqBytesPerPixel(6), 0);
}

}  // namespace
