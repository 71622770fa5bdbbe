// The constants of the device command set: operation codes, status bytes
// and the sizes of the fixed phases. Both the driver and the simulated
// device speak them.
#pragma once

#include <cstdint>

enum : uint8_t {
    kOpRequestSense = 0xE3,
    kOpMediaCheck = 0xE8,
    kOpInquiry = 0xE2,
    kOpReserveUnit = 0xE6,
    kOpReleaseUnit = 0xE7,
    kOpSetWindow = 0xE4,
    kOpRead = 0xA8,
    kOpSend = 0xAA,
};

enum : uint8_t {
    kStatusGood = 0,
    kStatusCheckCondition = 2,
};

constexpr uint32_t kCommandBlockSize = 12;
constexpr uint32_t kStatusSize = 3;
constexpr uint32_t kSenseRecordSize = 44;

// The media-check kind whose data goes to the device; the other kinds come
// back from it.
constexpr uint8_t kMediaCheckOut = 2;
