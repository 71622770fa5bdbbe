// The record of every command the simulated device received, with its
// payload and its answer, so tests assert command order and bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
    // A request sense: the condition its record reported. A check
    // condition: the condition it left for the next request sense.
    std::optional<SenseCondition> sense;

    CommandView Command() const { return {bCommand}; }
};

// One line for people, without a line end: the index, the command with its
// data phase, and the answer, e.g.
//   #9 read 0x00 (image data), 65536 bytes in -> check condition: paper jam, 1200 valid bytes [fault: sense]
std::string DescribeTranscriptEntry(const TranscriptEntry &entry);
// The command's name alone ("read", "release unit", ...).
const char *CommandName(uint8_t opcode);

}  // namespace kqsim
