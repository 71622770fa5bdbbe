// Reading packets from the read pipes, shared by the read side, the page
// end and the job end: headers with their log lines, the image information
// and MICR payloads, and the release-unit packet that the read side may
// have taken ahead of the page end.
#pragma once

#include <cstdint>

#include "driver/scan/pipe/PipePacket.h"

struct CScannerManagerScannerItem;
class CExtPipe;

// Reads bytes (null: skips them). False when the pipe failed or was
// aborted; then the record's last status holds the pipe's code (-2999 when
// it has none), unless a status is there already.
bool ReadFromPipe(CScannerManagerScannerItem *item, CExtPipe *pipe, uint32_t size, uint8_t *buffer);

// Reads one header. With wait false it fails at once when no whole header
// is there (nothing taken).
bool ReadHeader(CScannerManagerScannerItem *item, CExtPipe *pipe, PipePacketHeader *header, bool wait = true);
// The next header of a side for the page and job ends: a release-unit
// packet the read side kept, else the next one from the pipe.
bool NextHeader(CScannerManagerScannerItem *item, uint32_t side, CExtPipe *pipe, PipePacketHeader *header);
void HoldReleaseUnit(CScannerManagerScannerItem *item, uint32_t side, const PipePacketHeader &header);

// The header's fields, each on its line; prefix "" gives " Get Packet ...".
void LogHeader(const char *prefix, const PipePacketHeader &header);

// An image-information payload into the record's image information and
// quantisation tables; whatever the packet carries beyond its 150 bytes is
// skipped.
bool TakeImageInfo(CScannerManagerScannerItem *item, CExtPipe *pipe, uint32_t size);
// A MICR payload into the record's MICR fields, logged.
bool TakeMicr(CScannerManagerScannerItem *item, CExtPipe *pipe, uint32_t size);
