/*
 * Recognises the Exif identifier and TIFF header of an APP1 payload, then reads 2- and 4-byte
 * fields in the byte order that header names. jpgOpenExif must return Exif before the reader is
 * used, as it sets base, size and byte order; other results leave the reader unchanged.
 */
#include "imagelib/codec/JPGExifTiff.h"

#include <cstring>

#include "imagelib/codec/JPGCommon.h"

bool JPGTiffReader::Word(size_t ulOffset, u32 *pValue) const
{
    // Subtracting only after the first test keeps both from wrapping. With ulSize 10, offset 8
    // passes and 9 fails.
    if (ulOffset > ulSize || ulSize - ulOffset < 2) return false;
    size_t pos = ulOffset;
    *pValue = bMotorola ? jpgGetWord_LittleEndian(pBase, &pos) : jpgGetWord_BigEndian(pBase, &pos);
    return true;
}

bool JPGTiffReader::DWord(size_t ulOffset, u32 *pValue) const
{
    if (ulOffset > ulSize || ulSize - ulOffset < 4) return false;
    size_t pos = ulOffset;
    *pValue = bMotorola ? jpgGetDWord_LittleEndian(pBase, &pos) : jpgGetDWord_BigEndian(pBase, &pos);
    return true;
}

JPGExifKind jpgOpenExif(const uchar *pPayload, size_t ulLength, JPGTiffReader *pReader)
{
    if (ulLength < 6 || std::memcmp(pPayload, "Exif\0", 5) != 0 || (pPayload[5] != 0x00 && pPayload[5] != 0xFF))
        return JPGExifKind::NotExif;
    const uchar *tiff = pPayload + 6;
    size_t size = ulLength - 6;
    if (size < 8) return JPGExifKind::BadTiffHeader;
    if (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0x00 && tiff[3] == 0x2A) {
        pReader->bMotorola = true;
    } else if (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 0x2A && tiff[3] == 0x00) {
        pReader->bMotorola = false;
    } else {
        return JPGExifKind::BadTiffHeader;
    }
    pReader->pBase = tiff;
    pReader->ulSize = size;
    return JPGExifKind::Exif;
}

bool jpgReadIfdEntry(const JPGTiffReader &reader, size_t ulOffset, JPGIfdEntry *pEntry)
{
    // Reading stops at the first field beyond the end, with earlier fields already stored, so
    // *pEntry counts only on true.
    return reader.Word(ulOffset, &pEntry->wTag) && reader.Word(ulOffset + 2, &pEntry->wType) &&
           reader.DWord(ulOffset + 4, &pEntry->ulCount) && reader.DWord(ulOffset + 8, &pEntry->ulValueOffset);
}
