// The packets the IO thread writes into its pipes (the format of
// PipePacket.h): image data, the image information of a side, the end
// marks and the release-unit packet that closes a page.
#pragma once

#include <cstdint>

#include "driver/scan/pipe/PipePacket.h"

struct IOThreadJob;
class CExtPipe;

// An image packet into `pipe`: dwSize bytes of `data` (none for a packet
// that carries only a status or message). The pending message goes with
// it and is cleared. In the two-buffer duplex mode the same number of
// rear bytes follow in the header-less rear pipe when `rearData` is given.
struct IOImagePacket {
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    uint32_t effective = 0;
    int32_t status = 0;
    bool last = false;
    bool jobFinished = false;
    bool withMessage = true;
    const uint8_t *rearData = nullptr;
};
void WriteImagePacket(IOThreadJob &job, CExtPipe *pipe, const IOImagePacket &packet);

// The image facts of the side just ended, from the IO object's last sense.
void WriteImageInfoPacket(IOThreadJob &job, CExtPipe *pipe);

// An end mark (EOP, EOS or EOF) with its message; the pipe counts a page.
void WriteEndPacket(IOThreadJob &job, CExtPipe *pipe, PipePacketType type, int32_t message = 0);

// The release-unit packet that closes a page.
void WriteReleaseUnitPacket(IOThreadJob &job, CExtPipe *pipe, int32_t status, int32_t message, bool jobFinished,
                            uint8_t adfStatus);

// Writes a header without payload; false when the pipe was aborted.
bool WriteHeader(CExtPipe *pipe, const PipePacketHeader &header);
