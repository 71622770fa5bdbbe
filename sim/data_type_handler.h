// The reads and sends of one data type, answered by a part of the simulated
// device (page data, NVM, calibration, imprinter). Parts plug into the
// model with ScannerModel::SetHandler. The model calls them under its lock:
// a handler keeps its own state and never calls back into the model.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/command_block.h"
#include "sim/sense_condition.h"

namespace kqsim {

class DataTypeHandler {
public:
    virtual ~DataTypeHandler() = default;
    // Whether the handler answers this read or send; a data type used in
    // both directions by different parts of the device may be served in
    // one only, the model answering the other as it would without a
    // handler.
    virtual bool Serves(const CommandView &command) const { return command.IsReadOrSend(); }
    // Writes all length bytes of the data phase. A returned condition ends
    // the command with a check condition after the data phase. The model
    // puts the control id into bytes 0-1 afterwards where the type needs it.
    virtual std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) = 0;
    virtual std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) = 0;
};

}  // namespace kqsim
