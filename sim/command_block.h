// The device's view of a 12-byte command block: what it asks for and how
// long its data phase is. Everything the device needs is in the block
// itself, so a front learns the data phase before any data moves.
#pragma once

#include <cstdint>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/io/command_set.h"

namespace kqsim {

enum class Direction : uint8_t { None, ToHost, ToDevice };

struct DataPhase {
    Direction direction = Direction::None;
    uint32_t length = 0;
};

struct CommandView {
    const uint8_t *bytes;

    uint8_t Opcode() const { return bytes[0]; }
    uint16_t ControlId() const { return ReadBE16(bytes + 1); }
    // Read and send: bytes 3-4.
    uint16_t DataType() const { return ReadBE16(bytes + 3); }
    bool IsReadOrSend() const { return Opcode() == kOpRead || Opcode() == kOpSend; }
};

// The data phase a command block asks for; unknown operations have none.
DataPhase PhaseOf(const uint8_t *command);

// Whether the data the device sends for this command begins with the
// control id: everything but image data (read types 0x00, 0x9A, 0x9B).
bool DataBeginsWithControlId(const CommandView &command);

}  // namespace kqsim
