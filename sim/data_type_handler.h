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
    // Writes all length bytes of the data phase. A returned condition ends
    // the command with a check condition after the data phase. The model
    // puts the control id into bytes 0-1 afterwards where the type needs it.
    virtual std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) = 0;
    virtual std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) = 0;
    // Whether sends of the type come here; when not, the model keeps them as
    // it keeps the sends of a type without a handler.
    virtual bool TakesSends(uint16_t /*type*/) const { return true; }
};

}  // namespace kqsim
