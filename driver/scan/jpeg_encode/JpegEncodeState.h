// The state of the JPEG encode thread and its page end. Internal to the
// thread's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/scan/pipe/PipePacket.h"
#include "kelvane.h"
#include "kqdriver.h"

struct CScannerManagerScannerItem;
class CExtPipe;

struct JpegEncodeState {
    CScannerManagerScannerItem *item = nullptr;
    SCANPARAMETER_UNION ap{};
    NIDATA ni{};
    bool blError = false;   // stays for the job: image data are dropped
    bool blCancel = false;  // the job's cancel flag as of the last release unit
    bool blFinished = false;
    uint64_t qwFedLines = 0;  // lines the encoder holds of the page
    // A message a raw packet of the page carried: it goes on with the page's
    // first JPEG packet (or the packet that stands for it).
    int32_t lPageMessage = 0;
    bool blPageBegun = false;  // the page's first raw lines came
    uint32_t dwPage = 1;
    uint32_t dwSide = 0;   // 0 front, 1 rear
    uint32_t dwChunk = 0;  // bytes of one JPEG image packet at most
    CExtPipe *in = nullptr;
    CExtPipe *out = nullptr;
    uint8_t *buffer = nullptr;  // the work buffer
    uint32_t dwBufferSize = 0;
    uint32_t dwPending = 0;      // bytes of a line begun in the work buffer
    std::vector<uint8_t> grown;  // a work buffer for lines longer than the job's
};

// Writes a header and its payload (none: the caller writes it) on; a failed
// write (nobody reads the output any more) is only logged.
void WriteOn(JpegEncodeState &s, const PipePacketHeader &header, const uint8_t *payload);
// The page's kept message, once: 0 after it was taken.
int32_t TakePageMessage(JpegEncodeState &s);

// The image information of a page: its JPEG fetched from the encoder and
// written on as image packets, then the information itself with the JPEG's
// size. False when the input failed.
bool EncodePage(JpegEncodeState &s, const PipePacketHeader &header);
// Releases the page's crop id, whatever state the encoder is in.
void ResetEncoder(JpegEncodeState &s);
