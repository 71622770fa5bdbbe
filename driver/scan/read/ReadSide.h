// The read side: turns the packets of the read pipes into plain buffer
// fills for the application read thread. A read fills exactly the bytes it
// is asked for: image bytes from the pipes, and once the page has ended,
// padding. Two stage machines read the packet headers, one for pages
// (one-sided, two-pipe duplex, de-duplexed duplex) and one for continuous
// scans.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;
struct PipePacketHeader;
class CExtPipe;

struct READSCAN_PARAM {
    uint8_t *pBuffer;      // front (or only) destination
    uint8_t *pBufferRear;  // rear destination; may be null
    uint32_t dwBufferSize;
    uint32_t dwEffectiveSize;  // out: image bytes copied from the pipes
    uint32_t blEOP;            // out: the page ended by an end-of-page mark in this read
    uint32_t blEOF;            // out: ... by an end-of-file mark
    uint32_t blEOS;            // out: ... by an EOS mark
    int64_t lStatusLong;       // out: 0; the caller fills it from the record on failure
    int64_t lMessageLong;      // out: the message returned with this read
};

// Fills the request's buffer. 1 when the read may go on; 0 when it stopped
// for a status (the record's last status), a message (the record's last
// message and lMessageLong) or a header that never came.
int ReadScanInternal(CScannerManagerScannerItem *item, READSCAN_PARAM *request);

// After the last byte of a page that ended by its size: reads the page's
// remaining packets up to its end mark, dropping their image bytes, so that
// the mark (blEOP, blEOF or blEOS), a message and a status on them are
// reported as ReadScanInternal reports them. Reads nothing in a continuous
// scan, on a side without headers, or once the mark was read.
int ReadScanPageTail(CScannerManagerScannerItem *item, READSCAN_PARAM *request);

// The two stage machines: each reads one header (or none) and sets the
// read state. False when a header carried a status or none was available.
bool GetImageToBufferPageScan(CScannerManagerScannerItem *item);
bool GetImageToBufferContinuousScan(CScannerManagerScannerItem *item);

// A continuous scan of both sides: its pages alternate front and rear.
// The front page reads the front read pipe's stream; the rear page reads
// the rear read pipe: as many bare bytes as the front page's image packets
// carried (two-buffer transfer), or its own packets up to its mark (the
// end-of-file and Trelix transfers).
bool TwoSidedContinuous(const CScannerManagerScannerItem *item);
// The rear read pipe of a two-sided job carries its own packets.
bool RearHasPackets(const CScannerManagerScannerItem *item);
// The rear bytes are read in step with the front packets, into the buffer
// of the same read: a rear-only application page of an interleaved job.
bool RearBesideFront(const CScannerManagerScannerItem *item);

// The zero rest of a read's buffer: a read fills the bytes behind its data
// with zeros, and a whole-page read asks for the rest of the page each time
// while it may return after one packet. Zeroing that whole rest at every
// read costs the square of the page; the read side instead keeps how far
// the one buffer it tracks may hold other than zeros, and zeroes only up to
// there. What the buffer reads as stays the same byte for byte.
//
// The buffer is all zeros (just allocated): the read side tracks it.
void TrackZeroedBuffer(CScannerManagerScannerItem *item, const uint8_t *buffer);
// The first `size` bytes of the buffer went to the application, which may
// have written into them.
void NoteHandedBytes(CScannerManagerScannerItem *item, const uint8_t *buffer, uint32_t size);

// Drops the unread rest of the current packet.
void ReadScanWithdrawBuffer(CScannerManagerScannerItem *item);

// Fills a buffer with the page's padding colour, by the application's mode
// and depth, in the page's pixel grid: pageOffset is the place of the
// buffer's first byte in the page.
void EOPPadding(const CScannerManagerScannerItem *item, uint8_t *buffer, uint32_t length, uint8_t p0, uint8_t p1,
                uint8_t p2, uint64_t pageOffset = 0);
