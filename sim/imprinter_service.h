// The simulated device's imprinter: its status and information answers, its
// NVM block and the records that drive it (head, motor, date and time, mode,
// glyph, image and date-time blocks, parameters). A record whose head or length field
// does not match what was sent is refused with an invalid field, as a
// device would; so is every record while no imprinter is fitted.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint32_t kImprinterAnswerSize = 71;

// The data types the service answers.
inline constexpr uint16_t kImprinterTypes[] = {0x200, 0x201, 0x202, 0x203, 0x204, 0x205,
                                               0x206, 0x207, 0x20B, 0x20C, 0x20D};
// The imprinter's NVM block (data type 0x20B): bytes 0-1 the control id, 2
// is 1, 3-6 the block's length; its length is the information's u16 at
// byte 23 plus 7.
inline constexpr uint16_t kImprinterNvmBlockType = 0x20B;

class ImprinterService : public DataTypeHandler {
public:
    // Status byte 7: bit 0 fitted, bit 1 head fitted. The other status and
    // information bytes hold sample values (information numbers big-endian).
    explicit ImprinterService(bool fitted = true, bool headFitted = true);

    bool Fitted() const { return fitted_; }
    uint8_t (&StatusBytes())[kImprinterAnswerSize] { return status_; }
    uint8_t (&InformationBytes())[kImprinterAnswerSize] { return information_; }

    // What the records set; a test reads it while a front's thread runs the
    // device, so it is kept under a lock of its own.
    bool HeadEnabled() const;
    bool MotorRunning() const;
    // The last mode byte set (0: printing off); none before the first.
    std::optional<uint8_t> Mode() const;
    // The last record accepted of a type.
    std::optional<std::vector<uint8_t>> Last(uint16_t type) const;
    // The NVM block as the device holds it; a send replaces it whole.
    std::vector<uint8_t> NvmBlock() const;

    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    bool fitted_;
    uint8_t status_[kImprinterAnswerSize] = {};
    uint8_t information_[kImprinterAnswerSize] = {};
    mutable std::mutex stateMutex_;  // guards the five fields below
    bool headEnabled_ = false;
    bool motorRunning_ = false;
    std::optional<uint8_t> mode_;
    std::map<uint16_t, std::vector<uint8_t>> last_;
    std::vector<uint8_t> nvmBlock_;
};

}  // namespace kqsim
