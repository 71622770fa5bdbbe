// The simulated device's non-volatile memory: one whole record in device
// form (big-endian) of layout 1 (132 bytes) or layout 2 (261 bytes), as a
// read of data type 0x69 returns it. The head names the layout in byte 2
// and the length in byte 3 (layout 1) or bytes 3-4 (layout 2); a read of
// any length returns the start of the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kNvmRecordType = 0x69;

class NvmService : public DataTypeHandler {
public:
    // A record of the layout with sample counters, dates and texts.
    explicit NvmService(uint8_t layout = 2);

    uint8_t Layout() const { return layout_; }
    const std::vector<uint8_t> &Record() const { return record_; }

    // Fields in device form at their offsets (of the record's own layout).
    void SetU8(uint32_t offset, uint8_t value);
    void SetU16(uint32_t offset, uint16_t value);
    void SetU32(uint32_t offset, uint32_t value);
    void SetText(uint32_t offset, const std::string &text, uint32_t field);
    // The head as a device may send it, for records no sound device sends:
    // another layout byte or a length that is not the record's.
    void SetHead(uint8_t layout, uint16_t length);

    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    // The driver writes NVM only through its NVM services, which this
    // device does not serve: refused.
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    uint8_t layout_;
    std::vector<uint8_t> record_;
};

}  // namespace kqsim
