// The simulated device's tagged settings: the data types of the general
// operation (0x8C to 0x90, 0x9C to 0x9E, 0xD5, 0xE0 to 0xE2, 0xF0, 0x20F,
// 0x210). Each read type answers from a block in device form (big-endian,
// the control id in bytes 0-1), cut or zero-filled to the length asked;
// blocks of variable length carry their total length in bytes 3-6. Each
// send is checked against its record's head and length fields and kept;
// a send whose record has the same form as the read of its type (0xE0,
// 0xF0, 0x20F, 0x9E, 0x8D) replaces what the read answers.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kGeneralDataTypes[] = {0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9C,  0x9D, 0x9E,
                                                 0xD5, 0xE0, 0xE1, 0xE2, 0xF0, 0x20F, 0x210};

class GeneralDataService : public DataTypeHandler {
public:
    // Sample answers for every read type.
    GeneralDataService();

    // The block a read of the type answers (device form), and the last send
    // accepted of a type.
    void SetAnswer(uint16_t type, std::vector<uint8_t> bytes);
    std::vector<uint8_t> Answer(uint16_t type) const;
    std::optional<std::vector<uint8_t>> Last(uint16_t type) const;

    // 0x9C is read as ultrasonic data, which this service does not serve.
    bool Serves(const CommandView &command) const override;
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    mutable std::mutex mutex_;  // the fronts run the device on their own threads
    std::map<uint16_t, std::vector<uint8_t>> answers_;
    std::map<uint16_t, std::vector<uint8_t>> last_;
};

// The sample answers, for tests that work out what the driver makes of them.
std::vector<uint8_t> SampleGeneralAnswer(uint16_t type);

}  // namespace kqsim
