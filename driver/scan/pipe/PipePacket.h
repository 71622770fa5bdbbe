// The packets that every pipeline thread writes into its pipes: a 28-byte
// header in host byte order followed by dwSize payload bytes.
#pragma once

#include <cstddef>
#include <cstdint>

enum PipePacketType : uint32_t {
    PipePacket_Image = 0,
    PipePacket_EOF = 1,
    PipePacket_EOS = 2,
    PipePacket_EOP = 3,
    PipePacket_ReleaseUnit = 4,
    PipePacket_ImageInfo = 6,
    PipePacket_MICR = 7,
};

#pragma pack(push, 1)
struct PipePacketHeader {
    uint32_t dwPacketType;
    uint8_t bADFStatus;  // bit 0: paper present in the ADF
    uint8_t bPadding1[3];
    uint32_t dwSize;           // payload bytes that follow
    uint32_t dwEffectiveSize;  // image packets: valid image bytes of the payload
    int32_t lStatusLong;
    int32_t lMessageStatusLong;
    uint8_t blJobFinished;      // release-unit packets
    uint8_t blLastImagePacket;  // image packets
    uint8_t bPadding2[2];
};

// The facts of a page just ended: the payload of PipePacket_ImageInfo.
struct PipeImageInfo {
    uint32_t dwImageWidth;
    uint32_t dwImageHeight;
    uint32_t dwImageSize;
    uint16_t wImageJPEGDRI;
    uint32_t dwImageBytesPerLine;
    uint32_t dwImageScanMode;
    uint8_t bQuantTables[128];
};
#pragma pack(pop)

static_assert(sizeof(PipePacketHeader) == 28);
static_assert(offsetof(PipePacketHeader, bADFStatus) == 4);
static_assert(offsetof(PipePacketHeader, dwSize) == 8);
static_assert(offsetof(PipePacketHeader, dwEffectiveSize) == 12);
static_assert(offsetof(PipePacketHeader, lStatusLong) == 16);
static_assert(offsetof(PipePacketHeader, lMessageStatusLong) == 20);
static_assert(offsetof(PipePacketHeader, blJobFinished) == 24);
static_assert(offsetof(PipePacketHeader, blLastImagePacket) == 25);

static_assert(sizeof(PipeImageInfo) == 150);
static_assert(offsetof(PipeImageInfo, wImageJPEGDRI) == 12);
static_assert(offsetof(PipeImageInfo, dwImageBytesPerLine) == 14);
static_assert(offsetof(PipeImageInfo, dwImageScanMode) == 18);
static_assert(offsetof(PipeImageInfo, bQuantTables) == 22);
