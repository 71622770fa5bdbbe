// The Exif segment of the own codec: written into a copy of a stream and
// read back, replacing an old one, in both byte orders; bounded reads.
#include <gtest/gtest.h>

#include <string>

#include "imagelib/codec/JPGEncoder.h"
#include "tests/imagelib/own_codec.h"

namespace {

// Each test starts from a freshly encoded 40 x 30 gray stream without Exif and works on copies of
// it. If SetUp fails its assertion, gtest skips the test body.
class Exif : public ::testing::Test {
protected:
    void SetUp() override
    {
        OwnEncodeOptions o;
        stream = OwnEncode(MakeTestImage(40, 30, 1), 40, 30, 40, o);
        ASSERT_FALSE(stream.empty());
    }
    void TearDown() override { ReleaseAllIds(); }

    // Copies at most EXIFTextSize bytes into a zeroed record: shorter texts end in zeros, while
    // one of that length or more fills the whole size without a terminator from here.
    static EXIFImageInfo Info(const std::string &software, const std::string &artist)
    {
        EXIFImageInfo info{};
        std::memcpy(info.szSoftware, software.data(), std::min(software.size(), EXIFTextSize));
        std::memcpy(info.szArtist, artist.data(), std::min(artist.size(), EXIFTextSize));
        return info;
    }

    // Gives the destination room for the largest segment on top of the source, then cuts it to the
    // reported size. On failure the returned buffer is empty, and the code is passed on if result
    // is given.
    Bytes Write(const Bytes &source, const EXIFImageInfo *info, JPGMsg *result = nullptr)
    {
        Bytes out(source.size() + JPGExifSegmentMaxSize);
        u64 size = 0;
        JPGMsg r = KVJPGWriteEXIFImageInfo(info, source.data(), source.size(), out.data(), out.size(), &size);
        if (result != nullptr) *result = r;
        out.resize(JPGSucceeded(r) ? size : 0);
        return out;
    }

    Bytes stream;
};

TEST_F(Exif, SegmentLayout)
{
    uchar buffer[JPGExifSegmentMaxSize];
    size_t at = 0;
    EXIFImageInfo empty = Info("", "");
    ASSERT_EQ(jpgWriteEXIFAPP1(&empty, buffer, &at), JPGMsg_Ok);
    // 2 marker + 2 length + 6 Exif signature + 8 TIFF header + 2 entry count + 4 next directory
    // offset = 24. The length field leaves out the marker and reads 22.
    EXPECT_EQ(at, 24u);
    EXPECT_EQ((buffer[2] << 8) | buffer[3], 22);
    EXPECT_EQ(buffer[19], 0) << "no entries";

    at = 0;
    EXIFImageInfo abc = Info("abc", "");
    jpgWriteEXIFAPP1(&abc, buffer, &at);
    // One text adds a 12 byte entry and its 4 bytes with terminator: 22 + 16 = 38. The empty
    // artist gets no entry.
    EXPECT_EQ((buffer[2] << 8) | buffer[3], 38);
    EXPECT_EQ(buffer[19], 1);
    EXPECT_EQ((buffer[20] << 8) | buffer[21], 0x0131);
    EXPECT_EQ(buffer[27], 4) << "count with the terminator";
    // Offsets count from the TIFF header, at byte 10 of the segment: 8 header + 2 count + 12 entry
    // + 4 next offset = 26.
    EXPECT_EQ(buffer[31], 26) << "value offset from the TIFF header";
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer + 10 + 26)), "abc");
}

TEST_F(Exif, RoundTripKeepsTheStreamDecodable)
{
    EXIFImageInfo info = Info("scanner 1.0", "somebody");
    Bytes tagged = Write(stream, &info);
    ASSERT_FALSE(tagged.empty());
    // Filled beforehand, so a reader that left the fields alone would fail the comparison.
    EXIFImageInfo back = Info("x", "y");
    ASSERT_EQ(KVJPGReadEXIFImageInfo(&back, tagged.data(), tagged.size()), JPGMsg_Ok);
    EXPECT_STREQ(back.szSoftware, "scanner 1.0");
    EXPECT_STREQ(back.szArtist, "somebody");
    EXPECT_EQ(RefDecode(tagged, false).pixels, RefDecode(stream, false).pixels);
    EXPECT_EQ(OwnDecode(tagged, 8, 0).result, JPGMsg_Ok);
}

TEST_F(Exif, LongTextIsCutToTheField)
{
    // Info already cuts the 300 characters to the field, so the record handed over holds 256 with
    // no terminator inside that size.
    EXIFImageInfo info = Info(std::string(300, 's'), "");
    Bytes tagged = Write(stream, &info);
    EXIFImageInfo back{};
    ASSERT_EQ(KVJPGReadEXIFImageInfo(&back, tagged.data(), tagged.size()), JPGMsg_Ok);
    // Built with an explicit length, as a text that fills the field need not have a terminator
    // within it.
    EXPECT_EQ(std::string(back.szSoftware, EXIFTextSize), std::string(256, 's'));
}

TEST_F(Exif, ReplacesAnOldSegmentAndKeepsTheRest)
{
    EXIFImageInfo first = Info("first", "a");
    EXIFImageInfo second = Info("second", "");
    Bytes once = Write(stream, &first);
    Bytes twice = Write(once, &second);
    // Marker 2, length 22 for an empty segment, entry 12 and "second" with its terminator 7. The
    // sum has no room for the first segment, which must be gone.
    EXPECT_EQ(twice.size(), stream.size() + 2 + 22 + 12 + 7);
    EXIFImageInfo back{};
    ASSERT_EQ(KVJPGReadEXIFImageInfo(&back, twice.data(), twice.size()), JPGMsg_Ok);
    EXPECT_STREQ(back.szSoftware, "second");
    EXPECT_STREQ(back.szArtist, "");

    // In place: the source buffer is the destination.
    Bytes inPlace = once;
    // The old segment takes 56 bytes and the new one 43, so the rest of the stream moves towards
    // the front within the same buffer. The result must equal that of separate buffers.
    inPlace.resize(once.size() + JPGExifSegmentMaxSize);
    u64 size = 0;
    ASSERT_EQ(KVJPGWriteEXIFImageInfo(&second, inPlace.data(), once.size(), inPlace.data(), inPlace.size(), &size),
              JPGMsg_Ok);
    inPlace.resize(size);
    EXPECT_EQ(inPlace, twice);
}

TEST_F(Exif, StreamWithoutApp0GetsTheSegmentBehindSoi)
{
    // Colour in sequence 0 is written with an Adobe segment; drop it.
    OwnEncodeOptions o;
    o.bitsPerPixel = 24;
    Bytes rgb = OwnEncode(MakeTestImage(16, 16, 3), 16, 16, 48, o);
    Bytes bare(rgb.begin(), rgb.begin() + 2);
    // SOI, the Adobe marker, then the segment's length, which includes its own two bytes: the
    // offset of the first byte behind it.
    size_t afterAdobe = 2 + 2 + ((rgb[4] << 8) | rgb[5]);
    bare.insert(bare.end(), rgb.begin() + static_cast<long>(afterAdobe), rgb.end());
    EXIFImageInfo info = Info("s", "a");
    Bytes tagged = Write(bare, &info);
    ASSERT_GE(tagged.size(), 4u);
    EXPECT_EQ(tagged[2], 0xFF);
    EXPECT_EQ(tagged[3], 0xE1);
}

TEST_F(Exif, IntelOrderReadsTheSameTexts)
{
    // II makes the fields inside the TIFF part little endian: tag 0x0131 is stored as 31 01. The
    // segment length in front stays big endian, as in the rest of JPEG.
    Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0,  0, 'I', 'I', 0x2A, 0, 8, 0, 0,   0,   1,   0,
                  0x31, 0x01, 2, 0, 4,   0,   0,   0,   26, 0, 0,   0,   0,    0, 0, 0, 'a', 'b', 'c', 0};
    // The 40 bytes less the marker give 38, which fits in the low byte.
    app1[3] = static_cast<uint8_t>(app1.size() - 2);
    Bytes jpeg(stream.begin(), stream.begin() + 2);
    jpeg.insert(jpeg.end(), app1.begin(), app1.end());
    jpeg.insert(jpeg.end(), stream.begin() + 2, stream.end());
    EXIFImageInfo back{};
    ASSERT_EQ(KVJPGReadEXIFImageInfo(&back, jpeg.data(), jpeg.size()), JPGMsg_Ok);
    EXPECT_STREQ(back.szSoftware, "abc");

    Bytes damaged = jpeg;
    // 2 for SOI plus byte 28 of the segment, the low byte of the value offset, which was 26.
    damaged[2 + 28] = 200;  // the value offset now points past the segment
    EXPECT_EQ(KVJPGReadEXIFImageInfo(&back, damaged.data(), damaged.size()), JPGMsg_DamagedHeader);

    Bytes manyEntries = jpeg;
    // The low byte of the entry count. 40 entries of 12 bytes would need 480 bytes in a segment of
    // length 38.
    manyEntries[2 + 18] = 40;  // 40 entries cannot fit
    EXPECT_EQ(KVJPGReadEXIFImageInfo(&back, manyEntries.data(), manyEntries.size()), JPGMsg_DamagedHeader);
}

TEST_F(Exif, ReaderLeavesTheRecordWithoutExifAndRefusesNoSoi)
{
    // A stream without Exif is no error: the call returns Ok and the caller's texts stay as they
    // were, so they need a value set beforehand.
    EXIFImageInfo back = Info("kept", "kept");
    EXPECT_EQ(KVJPGReadEXIFImageInfo(&back, stream.data(), stream.size()), JPGMsg_Ok);
    EXPECT_STREQ(back.szSoftware, "kept");
    const uchar junk[4] = {1, 2, 3, 4};
    EXPECT_EQ(KVJPGReadEXIFImageInfo(&back, junk, 4), JPGMsg_DamagedHeader);
    // The null record is reported ahead of the junk stream, which alone would give DamagedHeader.
    EXPECT_EQ(KVJPGReadEXIFImageInfo(nullptr, junk, 4), JPGMsg_WrongParameters);
}

TEST_F(Exif, WriterRefusesASmallDestinationAndNullArguments)
{
    EXIFImageInfo info = Info("software", "artist");
    // The two texts need a segment of 24 + 2 x 12 + 9 + 7 = 64 bytes, and there is room for 10.
    Bytes out(stream.size() + 10);
    u64 size = 0;
    EXPECT_EQ(KVJPGWriteEXIFImageInfo(&info, stream.data(), stream.size(), out.data(), out.size(), &size),
              JPGMsg_WrongParameters);
    EXPECT_EQ(KVJPGWriteEXIFImageInfo(&info, nullptr, stream.size(), out.data(), out.size(), &size),
              JPGMsg_WrongParameters);
    const uchar junk[4] = {1, 2, 3, 4};
    EXPECT_EQ(KVJPGWriteEXIFImageInfo(&info, junk, 4, out.data(), out.size(), &size), JPGMsg_DamagedHeader);
    Bytes copy = Write(stream, nullptr);
    EXPECT_EQ(copy, stream) << "without a record the stream is copied as it is";
}

}  // namespace
