// Bounded reading of the TIFF structure inside an Exif APP1 segment.
#pragma once

#include "imagelib/base/KVTypes.h"

// The TIFF block of an Exif segment, every read checked against its end.
// Offsets count from the TIFF header, as Exif offsets do.
struct JPGTiffReader {
    const uchar *pBase = nullptr;
    size_t ulSize = 0;
    bool bMotorola = true;  // "MM": big-endian fields; "II": little-endian

    bool Word(size_t ulOffset, u32 *pValue) const;
    bool DWord(size_t ulOffset, u32 *pValue) const;
};

enum class JPGExifKind { Exif, NotExif, BadTiffHeader };

// Looks at an APP1 payload (the bytes behind its length field): the
// identifier "Exif" with 0x00 0x00 or 0x00 0xFF, then the TIFF header.
JPGExifKind jpgOpenExif(const uchar *pPayload, size_t ulLength, JPGTiffReader *pReader);

// One 12-byte IFD entry.
struct JPGIfdEntry {
    u32 wTag;
    u32 wType;
    u32 ulCount;
    u32 ulValueOffset;
};
bool jpgReadIfdEntry(const JPGTiffReader &reader, size_t ulOffset, JPGIfdEntry *pEntry);
