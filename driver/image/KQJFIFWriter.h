// Joins the JPEG strips a device sends for a page into one JFIF stream. The
// stream stays decodable after every strip (it always ends in EOI); the last
// call writes a header in front, into space reserved at the start, that
// describes the whole page. Bilevel pages get a JBIG header instead.
#pragma once

#include <cstddef>
#include <cstdint>

struct _JFIF {            // NOLINT(bugprone-reserved-identifier): the record keeps its established name
    uint8_t *pJFIFData;   // start of the stream in the buffer
    int32_t iJFIFLength;  // stream bytes (the 1024-byte header area included until the last call)
    int32_t iJFIFCapacity;
    int32_t iBitsPerPixel;  // 8 gray, 24 colour, 1 bilevel
    int32_t iWidth;
    int32_t iHeight;
    int32_t iStripHeight;
    int32_t iXResolution;
    int32_t iYResolution;
    int32_t iSampling;         // 0 1x1, 1 2x1, 2 1x2, 3 2x2
    int32_t iRestartInterval;  // MCUs between restart markers; 0 none
    int32_t blZigzagTables;
    uint8_t *pLumaQuant;
    uint8_t *pChromaQuant;
    int32_t blAdobe;
    uint8_t *pJFIFBuffer;
    int32_t blHeaderFromStrip;
    int32_t iStripCount;
    int32_t iSOFHeightPos;
    int32_t iDRIValuePos;
};
static_assert(sizeof(_JFIF) == 104);
static_assert(offsetof(_JFIF, pLumaQuant) == 56);
static_assert(offsetof(_JFIF, pJFIFBuffer) == 80);
static_assert(offsetof(_JFIF, iDRIValuePos) == 100);

// The bytes reserved in front of the first strip for the header.
constexpr int32_t kJFIFHeaderArea = 1024;

// Appends a strip (data may be null when only finishing) and, with last set,
// writes the header. 1, or a negative result (see AnalyzeKQJFIFWriterErr).
long KQJFIFWrite(_JFIF *jfif, const uint8_t *data, int32_t size, int last);
void KQJFIFFree(_JFIF *jfif);
// The quantisation tables (natural order) for a scan quality and page size.
long KQJFIFGetQuantTb(int quality, int type, int kind, int width, int height, uint8_t *luma, uint8_t *chroma);
// The restart interval that makes one strip one interval: its MCU count.
long KQJFIFGetDRI(int sampling, int bitsPerPixel, int width, int stripHeight, int *interval);
long KQJFIFGetQuantTbQuality(int quality, int kind, int type, uint8_t *luma, uint8_t *chroma);
long KQJFIFGetQuantTbKV(int level, uint8_t *luma, uint8_t *chroma);
int KQJFIFGetVersion(int length, char *buffer);
// The driver error code of a writer result.
long AnalyzeKQJFIFWriterErr(long result);
void PutWordBuffer(uint16_t value, uint8_t *destination);
