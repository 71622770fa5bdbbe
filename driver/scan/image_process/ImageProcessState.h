// The state of the image-process thread, shared by its variants. Internal
// to the thread's files.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/scan/pipe/PipePacket.h"
#include "kqdriver.h"

struct CScannerManagerScannerItem;
class CExtPipe;
class CImageProcess;

struct ImageProcessState {
    CScannerManagerScannerItem *item = nullptr;
    SCANPARAMETER_UNION ap{};
    SCANPARAMETER_UNION dev{};
    uint32_t dwPrevType = PipePacket_ReleaseUnit;
    bool blError = false;   // a chain failed: no more image data for the job
    bool blCancel = false;  // the job's cancel flag as of the last release unit
    bool blFinished = false;
    uint64_t qwPageTotal[2] = {};  // output bytes of the page, per side
    uint32_t dwPage = 1;
    uint8_t *buffer = nullptr;  // the work buffer
    uint32_t dwBufferSize = 0;
    std::vector<uint8_t> grown;    // a packet larger than the work buffer
    std::vector<uint8_t> rearOut;  // the rear side's output of a packet

    // Room for a payload of `size` bytes; null when there is none.
    uint8_t *Room(uint32_t size);
};

// Writes a header and its payload on; a failed write (nobody reads the
// output any more) is only logged.
void WriteOn(CExtPipe *out, const PipePacketHeader &header, const uint8_t *payload);
// An image packet with no bytes that carries a chain's failure.
void WriteFailure(CExtPipe *out, const PipePacketHeader &like, long code);
bool SkipPayload(CExtPipe *in, uint32_t size);
// Copies `size` payload bytes from `in` to `out` through the work buffer.
bool ForwardPayload(ImageProcessState &s, CExtPipe *in, CExtPipe *out, uint32_t size);

// A page starts: the chain is reset and the stage dumps of the page go.
void StartPage(ImageProcessState &s, CImageProcess *chain);
// Runs a payload through a chain; false with the chain's error logged.
bool RunChain(ImageProcessState &s, CImageProcess *chain, const uint8_t *data, uint32_t size, const uint8_t **out,
              uint32_t *outSize);
// The image information of the converted page. `sized`: the page total
// gives its size and height; else both are 0.
void RewriteImageInfo(const ImageProcessState &s, PipeImageInfo &info, uint64_t total, bool sized);
// Reads an image-information payload, rewrites it and writes it on.
bool ForwardImageInfo(ImageProcessState &s, CExtPipe *in, CExtPipe *out, const PipePacketHeader &h, uint64_t total,
                      bool sized);
// Takes the record's parameters and work buffer; false (the job's end
// forwarded) without a work buffer.
bool StartState(ImageProcessState &s, CScannerManagerScannerItem *item);
// One image packet of a side through its chain and on (dropped after a
// failure or a cancel); false when the input failed.
bool TakeImage(ImageProcessState &s, CExtPipe *in, CExtPipe *out, CImageProcess *chain, uint32_t side,
               PipePacketHeader h);
// Pages one side at a time, each with its own packets in its side's pipe,
// the sides switching at each release unit of a two-sided job.
void RunSideBySide(ImageProcessState &s);
// The job's cancel flag, under the job lock.
void RefreshCancel(ImageProcessState &s);
// The thread ends before the job's finishing packet: every output still
// gets a job-finished release unit, so the read side and the job end.
void ForwardJobEnd(const ImageProcessState &s, CExtPipe *failedInput);
