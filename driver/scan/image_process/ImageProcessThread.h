// The image-process thread: blocks of whole lines through the stage chain
// of their side, every other packet forwarded, the page's image
// information rewritten to describe the converted image. Control packets
// keep flowing after a chain failure, so the job always drains.
#pragma once

// Thread entry the job start creates; the argument is the per-device
// record. It runs one of the variants below.
void *ImageProcesingThread(void *record);

struct CScannerManagerScannerItem;

// One input and one output, the front chain.
void ImageProcessingThread_Simplex(CScannerManagerScannerItem *item);
// Two-sided data in two pipes whose rear side carries no headers (or, when
// the device sends the rear pages as packets of their own, pages taken
// side by side as after the JPEG decode).
void ImageProcessingThread_Duplex(CScannerManagerScannerItem *item);
// After the JPEG decode thread: pages alternate front and rear, each with
// its own packets in its side's pipe.
void ImageProcessingThread_Duplex_JpegDecode(CScannerManagerScannerItem *item);
// Colour, infrared and ultraviolet pages in one stream.
void ImageProcessingThread_SimplexWithIRUV(CScannerManagerScannerItem *item);
