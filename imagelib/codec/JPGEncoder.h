// Internal steps of the own baseline encoder and of its JFIF assembly.
#pragma once

#include "imagelib/codec/JPGImageRecord.h"

// Quantisation tables of the encoder's quality curve (0..100): table 0 from
// K.1, table 1 from K.2; only the tables given are filled.
JPGMsg jpgInitBaselineDCTQuantTb(JPGQuantTable **pQuant, long lQuality);
// Huffman tables K.3 to K.6 into the DC and AC tables given.
JPGMsg jpgInitBaselineDCTHuffmanTb(JPGHuffTable **pDC, JPGHuffTable **pAC);

// Encodes the MCU rows of lines y0..y1 - 1 (the caller's lines, first one
// at pBuffer) into the nodes of their restart intervals, closing each node
// whose interval is complete.
JPGMsg jpgEncodeStripMCUs(JPGImageRecord *pRecord, const uchar *pBuffer, int y0, int y1, size_t ulBytesPerLine,
                          int nId);

// Assembles the finished stream into pJFIF and ulJFIFSize.
JPGMsg jpgWriteJFIFInfo(JPGImageRecord *pRecord);

// Writes the Exif APP1 segment with the two texts at the cursor and moves
// the cursor behind it; the buffer must hold JPGExifSegmentMaxSize bytes.
JPGMsg jpgWriteEXIFAPP1(const EXIFImageInfo *pInfo, uchar *pBuffer, size_t *pPos);
