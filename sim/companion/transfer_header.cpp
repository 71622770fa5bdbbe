/*
 * Converts the wire bytes of a request to host-order fields and builds the reply from the same
 * fields at the same offsets.
 */
#include "sim/companion/transfer_header.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

namespace kqsim {

TransferHeader DecodeTransferHeader(const uint8_t *b)
{
    TransferHeader h;
    h.dwCommand = ReadBE32(b);
    h.dwSeqNum = ReadBE32(b + 4);
    h.dwDevId = ReadBE32(b + 8);
    h.dwDirection = ReadBE32(b + 12);
    h.dwEndpoint = ReadBE32(b + 16);
    h.wCode = ReadBE16(b + 20);
    // Bytes 22-23 are passed over, as are 32-43 before the setup bytes.
    h.dwFlags = ReadBE32(b + 24);
    h.dwLength = ReadBE32(b + 28);
    std::memcpy(h.bSetup, b + 44, sizeof h.bSetup);
    return h;
}

void EncodeTransferReply(const TransferHeader &request, uint32_t length, uint8_t *b)
{
    // Clears first, so the bytes not written below, 22-27 and 32-51, go out as zero.
    std::memset(b, 0, kTransferHeaderSize);
    WriteBE32(b, kTransferReturn);
    WriteBE32(b + 4, request.dwSeqNum);
    WriteBE32(b + 8, request.dwDevId);
    WriteBE32(b + 12, request.dwDirection);
    WriteBE32(b + 16, request.dwEndpoint);
    WriteBE16(b + 20, request.wCode);
    WriteBE32(b + 28, length);
}

}  // namespace kqsim
