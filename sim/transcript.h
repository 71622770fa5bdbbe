// The record of every command the simulated device received, with its
// payload and its answer, so tests assert command order and bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/command_block.h"
#include "sim/fault_script.h"

namespace kqsim {

struct TranscriptEntry {
    uint32_t dwIndex = 0;
    uint8_t bCommand[kCommandBlockSize] = {};
    std::vector<uint8_t> payload;  // the bytes the host sent in the data phase
    uint32_t dwDataInLength = 0;   // bytes the device sent in the data phase
    uint8_t bStatus[kStatusSize] = {};
    bool blAnswered = false;            // false when the connection dropped first
    std::optional<FaultKind> injected;  // the fault the script applied

    CommandView Command() const { return {bCommand}; }
};

}  // namespace kqsim
