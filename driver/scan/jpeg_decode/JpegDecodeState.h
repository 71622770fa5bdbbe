// The state of the JPEG decode thread and its page end. Internal to the
// thread's files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/image/KQJFIFWriter.h"
#include "driver/scan/pipe/PipePacket.h"
#include "kelvane.h"
#include "kqdriver.h"

struct CScannerManagerScannerItem;
class CExtPipe;

struct JpegDecodeState {
    CScannerManagerScannerItem *item = nullptr;
    SCANPARAMETER_UNION dev{};
    _JFIF jfif{};
    NIDATA ni{};
    bool blHeaderNeeded = false;  // the strips need the writer's header fields
    bool blHeaderSet = false;
    bool blError = false;   // stays for the job: image data are dropped
    bool blCancel = false;  // the job's cancel flag as of the last release unit
    bool blHaveInfo = false;
    PipePacketHeader infoHeader{};
    PipeImageInfo info{};
    bool blHaveEnd = false;
    PipePacketHeader endPacket{};
    // A message a strip of the page carried (a condition reported without
    // failing): it goes on with the page's first decoded packet, or with its
    // closing packets when nothing is decoded.
    int32_t lPageMessage = 0;
    uint32_t dwPrevType = PipePacket_ReleaseUnit;
    uint32_t dwPage = 1;
    uint32_t dwSide = 0;  // 0 front, 1 rear
    uint32_t dwPaddingType = 0;
    uint32_t dwLinesPerCall = 0;
    bool blFinished = false;  // the job's finishing packet went on
    CExtPipe *in = nullptr;
    CExtPipe *out = nullptr;
    uint8_t *buffer = nullptr;  // the work buffer
    uint32_t dwBufferSize = 0;

    void StartPageWriter();
};

// The name of the page's source dump file (the joined stream).
void SourceDumpName(const JpegDecodeState &s, char *name, size_t size);
// Writes a header and its payload (none: the caller writes it) on; a
// failed write (nobody reads the output any more) is only logged.
void WriteOn(JpegDecodeState &s, const PipePacketHeader &header, const uint8_t *payload);
// An image packet that carries only a status (and the page's message).
void WriteStatusPacket(JpegDecodeState &s, const PipePacketHeader &like, int32_t status);
// The page's kept message, once: 0 after it was taken.
int32_t TakePageMessage(JpegDecodeState &s);

// The page end at its release-unit packet: the joined stream decoded into
// raw image packets (or dropped after a failure), then the page's image
// information, end packet and release unit, and the switch of sides.
void EndDecodePage(JpegDecodeState &s, const PipePacketHeader &release);
