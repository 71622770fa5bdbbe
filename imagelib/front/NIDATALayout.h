// NIDATA is read and written by byte offset on both sides of the library
// boundary; these checks pin every field of the record.
#pragma once

#include <cstddef>

#include "kelvane.h"

#define KV_ASSERT_FIELD(field, offset) static_assert(offsetof(NIDATA, field) == (offset), "NIDATA." #field " moved")

static_assert(sizeof(NIDATA) == 264);
static_assert(sizeof(KV_IMAGE_IN) == 36);
static_assert(sizeof(KV_IMAGE_OUT) == 129);
KV_ASSERT_FIELD(Reserved0, 0);
KV_ASSERT_FIELD(InImage, 28);
KV_ASSERT_FIELD(InImage.ScanType, 28);
KV_ASSERT_FIELD(InImage.ScanMode, 29);
KV_ASSERT_FIELD(InImage.BitsPerPixel, 30);
KV_ASSERT_FIELD(InImage.SamplePerPixel, 31);
KV_ASSERT_FIELD(InImage.x, 32);
KV_ASSERT_FIELD(InImage.y, 34);
KV_ASSERT_FIELD(InImage.Pixel, 36);
KV_ASSERT_FIELD(InImage.Line, 40);
KV_ASSERT_FIELD(InImage.CurPages, 44);
KV_ASSERT_FIELD(InImage.Reserved46, 46);
KV_ASSERT_FIELD(InImage.XRes, 48);
KV_ASSERT_FIELD(InImage.YRes, 50);
KV_ASSERT_FIELD(InImage.BytesPerLine, 52);
KV_ASSERT_FIELD(InImage.Reserved56, 56);
KV_ASSERT_FIELD(InImage.BackgroundColor, 57);
KV_ASSERT_FIELD(InImage.Reserved58, 58);
KV_ASSERT_FIELD(OutImage, 64);
KV_ASSERT_FIELD(OutImage.OutMode, 64);
KV_ASSERT_FIELD(OutImage.Reserved66, 66);
KV_ASSERT_FIELD(OutImage.Reserved75, 75);
KV_ASSERT_FIELD(OutImage.Reserved76, 76);
KV_ASSERT_FIELD(OutImage.Gray.PadValue, 110);
KV_ASSERT_FIELD(OutImage.Gray.Compression, 111);
KV_ASSERT_FIELD(OutImage.Gray.Reserved112, 112);
KV_ASSERT_FIELD(OutImage.Gray.JPEGQuality, 121);
KV_ASSERT_FIELD(OutImage.Reserved122, 122);
KV_ASSERT_FIELD(OutImage.Color.PadValue, 139);
KV_ASSERT_FIELD(OutImage.Color.Reserved142, 142);
KV_ASSERT_FIELD(OutImage.Color.Compression, 177);
KV_ASSERT_FIELD(OutImage.Color.JPEGQuality, 178);
KV_ASSERT_FIELD(OutImage.Reserved179, 179);
KV_ASSERT_FIELD(OutImage.Reserved181, 181);
KV_ASSERT_FIELD(OutImage.Reserved182, 182);
KV_ASSERT_FIELD(OutImage.CropRequests, 183);
KV_ASSERT_FIELD(AutoCrop, 183);
KV_ASSERT_FIELD(Rotate, 184);
KV_ASSERT_FIELD(OutImage.ImageWidth, 185);
KV_ASSERT_FIELD(OutImage.ImageHeight, 189);
KV_ASSERT_FIELD(Reserved193, 193);
KV_ASSERT_FIELD(KVJPGImageId, 200);
KV_ASSERT_FIELD(Reserved201, 201);
KV_ASSERT_FIELD(EdgeCleanup, 204);
KV_ASSERT_FIELD(Reserved205, 205);
KV_ASSERT_FIELD(Reserved213, 213);
KV_ASSERT_FIELD(Jpeg.JPEGDecodeStartLine, 233);
KV_ASSERT_FIELD(Jpeg.JPEGDecodeLines, 235);
KV_ASSERT_FIELD(Reserved237, 237);
KV_ASSERT_FIELD(Reserved240, 240);
KV_ASSERT_FIELD(Reserved241, 241);

// Image kinds of the record and the channel sequences they stand for.
constexpr int KVKindMask = 0x7F;
// The sequence asked of the decoder by OutImage.OutMode: 4 gives 1, 8 gives 2,
// 16 gives 5, any other kind 0 (gray, or RGB for a colour image).
inline long KVDecoderChannelSeqOfKind(int nKind)
{
    switch (nKind & KVKindMask) {
    case KV_KIND_RGB24: return 1;
    case KV_KIND_RGBX32: return 2;
    case KV_KIND_XRGB32: return 5;
    default: return 0;
    }
}
// The sequence of colour input by InImage.ScanMode: 8 gives 2, 16 gives 5,
// any other kind 1.
inline long KVEncoderChannelSeqOfKind(int nKind)
{
    switch (nKind & KVKindMask) {
    case KV_KIND_RGBX32: return 2;
    case KV_KIND_XRGB32: return 5;
    default: return 1;
    }
}
