// The exported decode and encode functions on each engine: libjpeg-turbo
// (loaded from beside the test program) and the own codec (libjpeg-turbo
// switched off for the process). Each case runs in a process of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imagelib/base/JPGEngineSwitch.h"
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/base/KVMemoryUsage.h"
#include "imagelib/bridge/JPGLibJPEG.h"
#include "imagelib/front/JPGJpeg.h"
#include "tests/imagelib/jpeg_reference.h"
#include "tests/imagelib/kv_calls.h"

namespace {

// The cases run the exported decoder and encoder, and some bridge and front calls beneath them,
// once per engine. The fixture starts the library and settles the engine; test images are then
// encoded, decoded whole or in strips, and compared with the source pixels or with another decode.
// State passes between calls through the NIDATA record, whose KVJPGImageId ties the strips of one
// image together, so the strips of an image must go through the same record in order. Refused
// input is checked by message, status, released id and accounted memory.
enum class Engine { LibJpegTurbo, OwnCodec };

// The result becomes part of the test's name, where googletest accepts only letters, digits and
// underscores.
std::string EngineName(const ::testing::TestParamInfo<Engine> &info)
{
    return info.param == Engine::LibJpegTurbo ? "LibJpegTurbo" : "OwnCodec";
}

// Chooses the engine per parameter and lends the cases a helper and a function table. TearDown
// does not switch libjpeg-turbo back on, so the choice lasts as long as the process.
class Engines : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        InitializeLib();
        if (GetParam() == Engine::OwnCodec) jpgDoRunLibJPEG(1);
        // Without this check a libjpeg-turbo that failed to load would let both parameters test
        // the same codec and still pass.
        ASSERT_EQ(jpgLibJPEGInUse(), GetParam() == Engine::LibJpegTurbo);
    }
    void TearDown() override { TerminateLib(); }
    // Encodes tightly packed pixels into a JPEG for the decoding cases. A failed encode is
    // recorded as a test failure, but the data is still returned.
    Bytes Stream(const Bytes &pixels, int width, int height, int kind)
    {
        KvResult e = Encode(kv, pixels, EncodeRecord(width, height, kind));
        EXPECT_EQ(e.message, 0);
        return e.data;
    }
    // Encode and Decode reach the library through this table, so they call the exported functions
    // and not an engine directly.
    const KvFunctions kv{JpegDecoder, JpegEncoder, FreeMemory};
};

// Lossy coding rules out an exact match with the source, so the whole decode is held to a PSNR.
// The strips come from the same stream and must match the whole decode byte for byte.
TEST_P(Engines, AThousandLineImageDecodedInStripsGivesTheSamePixelsAsOneCall)
{
    const Bytes pixels = MakeTestImage(200, 1000, 3, 3);
    const Bytes jpeg = Stream(pixels, 200, 1000, KV_KIND_RGB24);
    KvResult whole = Decode(kv, jpeg, KV_KIND_RGB24, 0);
    ASSERT_EQ(whole.message, 0);
    ASSERT_EQ(whole.data.size(), 200u * 1000 * 3);
    EXPECT_GT(Psnr(whole.data, pixels), 25);
    // None of these heights divides 1000, so each run ends in a short strip: with 256 lines a
    // call, the last one holds 1000 - 768 = 232.
    for (int lines : {16, 128, 256}) {
        KvResult strips = Decode(kv, jpeg, KV_KIND_RGB24, lines);
        ASSERT_EQ(strips.message, 0) << lines;
        EXPECT_EQ(strips.data, whole.data) << lines;
    }
}

TEST_P(Engines, TheIdIsKeptUntilTheStripThatReachesTheLastLine)
{
    const Bytes jpeg = Stream(MakeTestImage(64, 1000, 1), 64, 1000, KV_KIND_GRAY8);
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.OutImage.OutMode = KV_KIND_GRAY8;
    ni.Jpeg.JPEGDecodeLines = 256;
    uint64_t size = jpeg.size();
    Bytes strip(256 * 64);
    for (int start : {0, 256, 512, 768}) {
        ni.Jpeg.JPEGDecodeStartLine = static_cast<uint16_t>(start);
        // A non-null pointer hands the decoder the caller's own buffer, and it is set afresh
        // before each call. Gray takes one byte a pixel, so 256 x 64 bytes hold a full strip.
        unsigned char *out = strip.data();
        ASSERT_EQ(JpegDecoder(const_cast<uint8_t *>(jpeg.data()), &out, &ni, &size, nullptr), 0) << start;
        // The unary plus passes the macro a temporary instead of a reference to the record's
        // field, and a byte-sized field then prints as a number.
        EXPECT_EQ(+ni.InImage.Line, 1000u);
        if (start < 768)
            EXPECT_NE(+ni.KVJPGImageId, 0) << start;
        else
            EXPECT_EQ(+ni.KVJPGImageId, 0);
    }
}

struct LinesCase {
    int start, lines;
    bool accepted;
};

TEST_P(Engines, StripHeightsAreMultiplesOfSixteenAndTheWholeImageOnlyAtTheTop)
{
    const Bytes jpeg = Stream(MakeTestImage(48, 400, 1), 48, 400, KV_KIND_GRAY8);
    for (LinesCase c : {LinesCase{0, 100, false}, LinesCase{256, 100, false}, LinesCase{256, 0, false},
                        LinesCase{0, 0, true}, LinesCase{0, 400, true}}) {
        // A fresh, zeroed record per case keeps an id or a setting from one case out of the next.
        NIDATA ni;
        std::memset(&ni, 0, sizeof ni);
        ni.OutImage.OutMode = KV_KIND_GRAY8;
        ni.Jpeg.JPEGDecodeStartLine = static_cast<uint16_t>(c.start);
        ni.Jpeg.JPEGDecodeLines = static_cast<uint16_t>(c.lines);
        uint64_t size = jpeg.size();
        // The address is given but the pointer is null, so the decoder makes the buffer itself and
        // the caller returns it through FreeMemory.
        unsigned char *out = nullptr;
        long status = 0;
        long message = JpegDecoder(const_cast<uint8_t *>(jpeg.data()), &out, &ni, &size, &status);
        FreeMemory(out);
        if (c.accepted) {
            EXPECT_EQ(message, 0) << c.start << "/" << c.lines;
            EXPECT_EQ(+ni.KVJPGImageId, 0) << "the whole image in one call releases its id";
        } else {
            EXPECT_EQ(message, KV_MSG_BAD_VALUE) << c.start << "/" << c.lines;
            EXPECT_EQ(status, KV_STATUS_BAD_VALUE);
        }
    }
}

// Here the output argument itself is null, unlike a pointer to a null buffer, which asks for
// pixels. The record is filled in, with 70 x 3 = 210 bytes a line, and no id stays open.
TEST_P(Engines, WithoutAnOutputTheDecoderReportsTheFactsOnly)
{
    const Bytes jpeg = Stream(MakeTestImage(70, 30, 3), 70, 30, KV_KIND_RGB24);
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    uint64_t size = jpeg.size();
    ASSERT_EQ(JpegDecoder(const_cast<uint8_t *>(jpeg.data()), nullptr, &ni, &size, nullptr), 0);
    EXPECT_EQ(+ni.InImage.Pixel, 70u);
    EXPECT_EQ(+ni.InImage.Line, 30u);
    EXPECT_EQ(+ni.InImage.BitsPerPixel, 24);
    EXPECT_EQ(+ni.InImage.BytesPerLine, 210u);
    EXPECT_EQ(+ni.KVJPGImageId, 0);
}

TEST_P(Engines, AColourImageAskedForKindEightComesOutWithAFourthByte)
{
    const Bytes pixels = MakeTestImage(40, 24, 3);
    KvResult d = Decode(kv, Stream(pixels, 40, 24, KV_KIND_RGB24), KV_KIND_RGBX32, 0);
    ASSERT_EQ(d.message, 0);
    EXPECT_EQ(+d.ni.InImage.BitsPerPixel, 32);
    EXPECT_EQ(+d.ni.InImage.SamplePerPixel, 4);
    // The mask compares the low seven bits only, so the top bit of ScanMode does not matter here.
    EXPECT_EQ(+d.ni.InImage.ScanMode & 0x7F, KV_KIND_RGBX32);
    EXPECT_EQ(+d.ni.InImage.BytesPerLine, 160u);
    // The spare byte sits at offset 3 of each pixel, and a line is 40 x 4 = 160 bytes.
    for (size_t i = 3; i < d.data.size(); i += 4) ASSERT_EQ(d.data[i], 0) << "the fourth byte is 0";
    EXPECT_GT(Psnr(UnpackRgb(d.data.data(), 2, 160, 40, 24), pixels), 25);
}

TEST_P(Engines, TheEncoderTakesTheAreaAtTheRecordsOffsets)
{
    const int width = 80, height = 60;
    const Bytes page = MakeTestImage(width, height, 1);
    NIDATA ni = EncodeRecord(50, 40, KV_KIND_GRAY8);
    ni.InImage.x = 10;
    ni.InImage.y = 5;
    // The stride stays that of the full page, 80 bytes; with the area's 50 each line would start
    // at the wrong place.
    ni.InImage.BytesPerLine = width;
    KvResult e = Encode(kv, page, ni);
    ASSERT_EQ(e.message, 0);
    EXPECT_EQ(+e.ni.OutImage.ImageWidth, 50);
    EXPECT_EQ(+e.ni.OutImage.ImageHeight, 40);
    EXPECT_EQ(+e.ni.OutImage.OutMode, KV_KIND_GRAY8 | JPEGACCESS);
    Bytes area;
    for (int y = 5; y < 45; ++y) area.insert(area.end(), page.begin() + y * width + 10, page.begin() + y * width + 60);
    RefDecoded d = RefDecode(e.data, false);
    ASSERT_TRUE(d.ok);
    EXPECT_GT(Psnr(d.pixels, area), 25);
}

// Asking for 16 of 64 lines leaves the image open with its id set. A call with null input and null
// output then closes it early; the encoder accepts the same form of call.
TEST_P(Engines, ACallWithNeitherBufferReleasesTheId)
{
    const Bytes jpeg = Stream(MakeTestImage(32, 64, 1), 32, 64, KV_KIND_GRAY8);
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.Jpeg.JPEGDecodeLines = 16;
    uint64_t size = jpeg.size();
    unsigned char *out = nullptr;
    ASSERT_EQ(JpegDecoder(const_cast<uint8_t *>(jpeg.data()), &out, &ni, &size, nullptr), 0);
    FreeMemory(out);
    ASSERT_NE(+ni.KVJPGImageId, 0);
    EXPECT_EQ(JpegDecoder(nullptr, nullptr, &ni, nullptr, nullptr), 0);
    EXPECT_EQ(+ni.KVJPGImageId, 0);
    uint64_t untouched = 12345;
    EXPECT_EQ(JpegEncoder(nullptr, nullptr, &ni, &untouched, nullptr), 0);
}

// A continuation the decoder refuses (no line count at a later start line)
// ends the image: its id is released and everything the image held is
// freed, and the next call starts over from the first line.
TEST_P(Engines, ARefusedContinuationReleasesTheImage)
{
    const Bytes jpeg = Stream(MakeTestImage(64, 512, 1), 64, 512, KV_KIND_GRAY8);
    // Accounting is switched on and reset before the decoder opens the image, so the later figures
    // cover just this image.
    nDebugLevel.store(KVLevelAccounting);
    MemoryUsage_Reset();
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.OutImage.OutMode = KV_KIND_GRAY8;
    ni.Jpeg.JPEGDecodeLines = 256;
    uint64_t size = jpeg.size();
    Bytes first(256 * 64), again(256 * 64);
    unsigned char *out = first.data();
    ASSERT_EQ(JpegDecoder(const_cast<uint8_t *>(jpeg.data()), &out, &ni, &size, nullptr), 0);
    ASSERT_NE(+ni.KVJPGImageId, 0);
    EXPECT_GT(MemoryUsage_Current(), 0u) << "the open image holds its state";

    // The start line is a proper continuation of the first strip; it is the zero line count that
    // makes the call invalid.
    ni.Jpeg.JPEGDecodeStartLine = 256;
    ni.Jpeg.JPEGDecodeLines = 0;
    long status = 0;
    EXPECT_EQ(JpegDecoder(const_cast<uint8_t *>(jpeg.data()), &out, &ni, &size, &status), KV_MSG_BAD_VALUE);
    EXPECT_EQ(status, KV_STATUS_BAD_VALUE);
    EXPECT_EQ(+ni.KVJPGImageId, 0) << "the failed call released the id";
    EXPECT_EQ(MemoryUsage_Current(), 0u) << "nothing of the image is left";

    ni.Jpeg.JPEGDecodeStartLine = 0;
    ni.Jpeg.JPEGDecodeLines = 256;
    // The restart writes to a second buffer, so the comparison with the first strip cannot pass on
    // leftover bytes.
    out = again.data();
    ASSERT_EQ(JpegDecoder(const_cast<uint8_t *>(jpeg.data()), &out, &ni, &size, nullptr), 0);
    EXPECT_EQ(again, first);
    // 256 of 512 lines are done, so the image is still open and has to be released by hand.
    EXPECT_EQ(JpegDecoder(nullptr, nullptr, &ni, nullptr, nullptr), 0);
    nDebugLevel.store(0);
    MemoryUsage_Reset();
}

// A frame header whose size the stream's entropy-coded data cannot hold
// (a few hundred bytes that claim 65000 x 65000 pixels) is refused as a bad
// stream before any output is made, whole or in strips; a large image whose
// data do hold it still decodes.
TEST_P(Engines, AFrameLargerThanItsDataIsRefusedBeforeTheOutputIsMade)
{
    // Gray and colour are each tried whole and in strips, so the refusal is seen on both paths.
    struct Case {
        const char *name;
        int components;
        int lines;  // per call; 0 the whole image
    } cases[] = {{"GrayWhole", 1, 0}, {"ColourWhole", 3, 0}, {"GrayStrip", 1, 16}, {"ColourStrip", 3, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes jpeg = Stream(MakeTestImage(16, 16, c.components), 16, 16,
                            c.components == 1 ? KV_KIND_GRAY8 : KV_KIND_RGB24);
        ASSERT_LT(jpeg.size(), 2000u);
        size_t sof = 0;
        // Looks for the baseline frame marker FF C0. Counted from it, the height is at offsets 5
        // and 6 and the width at 7 and 8, high byte first; the bound keeps those reads and the
        // later writes inside the stream.
        for (size_t i = 0; i + 9 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
                sof = i;
                break;
            }
        // A stream opens with its start marker, so a frame header can never be at offset 0 and 0
        // can stand for not found.
        ASSERT_NE(sof, 0u);
        // 65000 lines of 65000 pixels (libjpeg-turbo's own limit is 65500).
        for (size_t at : {sof + 5, sof + 7}) jpeg[at] = 0xFD;
        // The bytes FD E8 make 253 x 256 + 232 = 65000, written to both height and width.
        for (size_t at : {sof + 6, sof + 8}) jpeg[at] = 0xE8;
        nDebugLevel.store(KVLevelAccounting);
        MemoryUsage_Reset();
        NIDATA ni;
        std::memset(&ni, 0, sizeof ni);
        ni.OutImage.OutMode = c.components == 1 ? KV_KIND_GRAY8 : KV_KIND_RGB24;
        ni.Jpeg.JPEGDecodeLines = static_cast<uint16_t>(c.lines);
        uint64_t size = jpeg.size();
        unsigned char *out = nullptr;
        long status = 0;
        EXPECT_EQ(JpegDecoder(jpeg.data(), &out, &ni, &size, &status), KV_MSG_WRONG_SEQUENCE);
        EXPECT_EQ(status, KV_STATUS_BAD_VALUE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(+ni.KVJPGImageId, 0);
        // A whole gray image of that size would take 4,225,000,000 bytes, far over this 16 MiB
        // bound. A 16-line colour strip needs only 3,120,000, so for strips the null output above
        // is the telling check.
        EXPECT_LT(MemoryUsage_Max(), 16u << 20) << "the claimed output was never allocated";
        FreeMemory(out);
        if (GetParam() == Engine::LibJpegTurbo) {
            // The bridge itself refuses it, before libjpeg-turbo makes a line.
            uchar id = 0;
            long bits = 0, width = 0, height = 0;
            EXPECT_EQ(jpgLibJPEGDecoderInitialize(&id, jpeg.data(), jpeg.size(), c.components == 1 ? 0 : 1, &bits,
                                                  &width, &height, nullptr, nullptr, &status),
                      KV_MSG_WRONG_SEQUENCE);
            EXPECT_EQ(status, KV_STATUS_BAD_VALUE);
            EXPECT_EQ(id, 0);
        }
        nDebugLevel.store(0);
        MemoryUsage_Reset();
    }
    // 4000 x 3000 pixels of one gray: a small stream that holds them all.
    const Bytes flat(4000u * 3000u, 200);
    // Flat gray compresses very well, so 12,000,000 pixels come from few bytes: the refusal must
    // not hit a stream just for being small beside its picture.
    const Bytes jpeg = Stream(flat, 4000, 3000, KV_KIND_GRAY8);
    KvResult d = Decode(kv, jpeg, KV_KIND_GRAY8, 0);
    ASSERT_EQ(d.message, 0);
    EXPECT_EQ(d.data.size(), flat.size());
}

TEST_P(Engines, AStaleIdIsReleasedAtTheFirstStrip)
{
    const Bytes jpeg = Stream(MakeTestImage(32, 64, 1), 32, 64, KV_KIND_GRAY8);
    uchar stale = 0;
    long status = 0;
    ASSERT_EQ(jpgAssign(&stale, &status), 0);
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.KVJPGImageId = stale;
    uint64_t size = jpeg.size();
    unsigned char *out = nullptr;
    EXPECT_EQ(JpegDecoder(const_cast<uint8_t *>(jpeg.data()), &out, &ni, &size, nullptr), 0);
    FreeMemory(out);
    EXPECT_EQ(+ni.KVJPGImageId, 0);
}

TEST_P(Engines, ExifTextsGoInAndComeBack)
{
    const Bytes pixels = MakeTestImage(32, 32, 3);
    NIDATA ni = EncodeRecord(32, 32, KV_KIND_RGB24);
    // Two texts share one array in slots of fixed size, the second starting at KV_EXIF_TEXT_SIZE;
    // the decoder fills an array of the same layout.
    char texts[2 * KV_EXIF_TEXT_SIZE] = {};
    std::strcpy(texts, "scanner 1.0");
    std::strcpy(texts + KV_EXIF_TEXT_SIZE, "front desk");
    unsigned char *out = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(JpegEncoderEXIF(const_cast<uint8_t *>(pixels.data()), &out, &ni, texts, &size, nullptr), 0);
    char back[2 * KV_EXIF_TEXT_SIZE];
    // Filled with a non-zero byte, so the texts and their terminators can only come from the
    // decoder.
    std::memset(back, 0x55, sizeof back);
    NIDATA dn;
    std::memset(&dn, 0, sizeof dn);
    dn.OutImage.OutMode = KV_KIND_RGB24;
    unsigned char *lines = nullptr;
    EXPECT_EQ(JpegDecoderEXIF(out, &lines, &dn, back, &size, nullptr), 0);
    EXPECT_STREQ(back, "scanner 1.0");
    EXPECT_STREQ(back + KV_EXIF_TEXT_SIZE, "front desk");
    EXPECT_EQ(+dn.InImage.Pixel, 32u);
    FreeMemory(lines);
    FreeMemory(out);
}

// Every channel sequence gives the same pixels in its own layout, whichever
// engine decodes or encodes: the front operations of each engine directly.
struct Decoded {
    // Zero bits and empty data remain when an engine fails before it reports or delivers anything.
    long message = 0, bits = 0;
    Bytes data;
};

// Decodes a whole image below the exported functions. The bridge needs three steps, initialize,
// read strip and finish, where the own codec does it in one call; the result has the same form for
// both.
Decoded DecodeWithEngine(Engine engine, const Bytes &jpeg, long seq)
{
    Decoded d;
    uchar id = 0;
    long width = 0, height = 0, bpl = 0, xr = 0, yr = 0, status = 0;
    unsigned char *out = nullptr;
    if (engine == Engine::LibJpegTurbo) {
        d.message = jpgLibJPEGDecoderInitialize(&id, jpeg.data(), jpeg.size(), seq, &d.bits, &width, &height, &xr, &yr,
                                                &status);
        // Bits are turned into bytes a line, rounded up: 45 pixels of 24 bits give (1080 + 7) / 8
        // = 135. The line count of 0 brings the whole image in one strip.
        if (d.message == 0) d.message = jpgLibJPEGDecoderReadStrip(&id, &out, 0, (d.bits * width + 7) / 8, &status);
        // Finish runs after a failed step too, so an opened id is not left behind; its return
        // value is not kept.
        jpgLibJPEGDecoderFinish(&id, &status);
    } else {
        d.message = jpgDecoder(&id, jpeg.data(), &out, jpeg.size(), 0, 0, seq, &d.bits, &width, &height, &bpl, &xr, &yr,
                               &status);
    }
    if (out != nullptr) d.data.assign(out, out + (d.bits * width + 7) / 8 * height);
    FreeMemory(out);
    return d;
}

// Encodes a tightly packed image with the same quality and resolution on either engine. Any
// failure gives an empty stream, which callers notice by its emptiness or by comparing it.
Bytes EncodeWithEngine(Engine engine, const Bytes &image, long bits, long seq, int width, int height)
{
    const long bpl = bits / 8 * width;
    unsigned char *out = nullptr;
    uint64_t size = 0;
    long status = 0;
    long message;
    if (engine == Engine::LibJpegTurbo) {
        uchar id = 0;
        message = jpgLibJPEGEncoderInitialize(&id, 0x1A, seq, bits, width, height, 300, 300, &status);
        if (message == 0) message = jpgLibJPEGEncoderWriteStrip(&id, image.data(), height, bpl, &status);
        // The stream is delivered by the finish call, reached only if both earlier steps
        // succeeded.
        if (message == 0) message = jpgLibJPEGEncoderFinish(&id, &out, &size, &status);
    } else {
        message = jpgEncoder(image.data(), &out, 0, 0x1A, bits, seq, width, height, bpl, 300, 300, &size, &status);
    }
    Bytes stream;
    if (message == 0 && out != nullptr) stream.assign(out, out + size);
    FreeMemory(out);
    return stream;
}

// Sequence 1, plain RGB, is the yardstick. The other layouts must unpack to the same pixels and
// encode to the same stream. 45 x 33 is no multiple of 8 either way, so partly filled blocks at
// the edges are covered too.
TEST_P(Engines, ChannelSequencesZeroToFiveGiveOneLayout)
{
    const int width = 45, height = 33;
    const Bytes rgb = MakeTestImage(width, height, 3);
    const Bytes jpeg = RefEncode(rgb, width, height, RefEncodeOptions{3});
    const Decoded plain = DecodeWithEngine(GetParam(), jpeg, 1);
    ASSERT_EQ(plain.message, 0);
    ASSERT_EQ(plain.bits, 24);
    EXPECT_GT(Psnr(plain.data, rgb), 25);
    const Bytes plainStream = EncodeWithEngine(GetParam(), rgb, 24, 1, width, height);
    ASSERT_FALSE(plainStream.empty());
    for (long seq = 0; seq <= 5; ++seq) {
        const Decoded d = DecodeWithEngine(GetParam(), jpeg, seq);
        ASSERT_EQ(d.message, 0) << seq;
        const long delivered = seq == 0 ? 1 : seq;  // a colour image asked for gray comes as RGB
        // Sequences 1 and 3 have three bytes a pixel; 2, 4 and 5 have four.
        const int bytes = delivered == 1 || delivered == 3 ? 3 : 4;
        EXPECT_EQ(d.bits, 8 * bytes) << seq;
        // An exact match is fair here, because one stream is decoded by one engine and only the
        // byte order differs.
        EXPECT_EQ(
            UnpackRgb(d.data.data(), static_cast<int>(delivered), static_cast<size_t>(bytes) * width, width, height),
            plain.data)
            << seq;
        if (bytes == 4) {
            // Sequence 5 has its spare byte first, 2 and 4 have it last, so the stepping starts at
            // 0 or 3.
            const int fourth = delivered == 5 ? 0 : 3;
            for (size_t i = fourth; i < d.data.size(); i += 4) ASSERT_EQ(d.data[i], 0) << seq;
        }
        // Sequence 0 is gray and has no RGB packing to encode, so only its decode is checked.
        if (seq == 0) continue;
        const Bytes packed = PackRgb(rgb, static_cast<int>(seq), static_cast<size_t>(bytes) * width, width, height);
        // The same pixels in another byte order must give an identical stream, so neither the
        // order nor the spare byte may affect the coding.
        EXPECT_EQ(EncodeWithEngine(GetParam(), packed, 8 * bytes, seq, width, height), plainStream) << seq;
    }
    const Bytes gray = MakeTestImage(width, height, 1);
    const Bytes grayJpeg = RefEncode(gray, width, height, RefEncodeOptions{});
    // With a gray stream the requested sequence changes nothing: even the four-byte ones deliver 8
    // bits a pixel.
    for (long seq = 0; seq <= 5; ++seq) {
        const Decoded d = DecodeWithEngine(GetParam(), grayJpeg, seq);
        ASSERT_EQ(d.message, 0) << seq;
        EXPECT_EQ(d.bits, 8) << "a gray image stays gray";
        EXPECT_GT(Psnr(d.data, gray), 25);
    }
}

// Every TEST_P above is run once with each engine.
INSTANTIATE_TEST_SUITE_P(Both, Engines, ::testing::Values(Engine::LibJpegTurbo, Engine::OwnCodec), EngineName);

}  // namespace
