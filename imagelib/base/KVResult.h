// Translation of codec results into the library's (message, status) pair,
// and the conventions every encoder, decoder and caller shares: the quality
// byte, the sampling code and the channel sequence code.
#pragma once

#include "imagelib/base/KVTypes.h"

// Writes the status when the pointer is given; a null pointer changes nothing.
inline void KVSetStatus(long *pStatus, KVStatus status)
{
    if (pStatus != nullptr) *pStatus = status;
}

// Translates an own-codec result into the message it returns and the status
// it writes.
KVMsg jpgGetKVMessage(JPGMsg code, long *pStatus);

// The pair that one libjpeg error code (message numbering of interface
// version 62) leaves pending for its image id. Codes outside the table leave
// both untouched; the status-only rows leave the message untouched.
struct KVPendingPair {
    bool setsMessage;
    bool setsStatus;
    KVMsg message;
    KVStatus status;
};
KVPendingPair jpgLibJPEGErrorToKV(int libjpegCode);
constexpr int KVLibJPEGVersion = 62;

// Quality byte: bits 0-3 the level, bits 4-5 the sampling index, bit 6 makes
// the byte invalid, bit 7 is ignored.
constexpr long KVSamplingInvalid = 255;
int jpgQualityLevel(long lQuality);
// The sampling code {32, 0, 16, 48}[index], or KVSamplingInvalid.
long jpgQualitySampling(long lQuality);
// Codec quality of a level on the scale of the one-call encoders: 20 to 98.
long jpgQualityForEncoder(long lQuality);
// Codec quality of a level on the scale of the crop workers: 25 to 100.
long jpgQualityForCrop(long lQuality);
// Whether a sampling code is one the encoders accept (0, 16, 32, 48).
bool jpgIsValidSampling(long lJpgSampling);

// Bytes per pixel of a channel sequence code 0..5; 0 for other codes.
int jpgChannelSeqBytesPerPixel(long lChannelSeq);
// Whether bits per pixel and channel sequence describe the same pixel
// layout: 8 with 0; 24 with 0, 1 or 3; 32 with 2, 4 or 5. Any other pairing
// would make the codec read or write past a line.
bool jpgBitsAgreeWithChannelSeq(long lBitsPerPixel, long lChannelSeq);
// The same check in the library's calling style: (0, 0) or (-4002, -1006).
KVMsg jpgCheckBitsAndChannelSeq(long lBitsPerPixel, long lChannelSeq, long *pStatus);
