// The 52-byte transfer header as the companion service reads and answers
// it; every number big-endian on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kqsim {

constexpr size_t kTransferHeaderSize = 52;
constexpr uint32_t kTransferSubmit = 1;
constexpr uint32_t kTransferReturn = 3;
constexpr uint16_t kTransferBulk = 9;
constexpr uint16_t kTransferDescriptor = 11;
constexpr uint16_t kTransferCommand = 23;

struct TransferHeader {
    uint32_t dwCommand = 0;
    uint32_t dwSeqNum = 0;
    uint32_t dwDevId = 0;
    uint32_t dwDirection = 0;  // 1 to the host
    uint32_t dwEndpoint = 0;
    uint16_t wCode = 0;  // 9 bulk, 11 descriptor, 23 command
    uint32_t dwFlags = 0;
    uint32_t dwLength = 0;
    uint8_t bSetup[8] = {};
};

TransferHeader DecodeTransferHeader(const uint8_t *bytes);
// The answer to a request: command 3, its sequence number, device, direction,
// endpoint and code, and the bytes transferred.
void EncodeTransferReply(const TransferHeader &request, uint32_t length, uint8_t *bytes);

}  // namespace kqsim
