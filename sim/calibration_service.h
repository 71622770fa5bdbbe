// The simulated device's shading calibration: the 36-byte calibration
// information (data type 0x60), its white reference lines (0x61 one
// channel, 0x62 three channels interleaved per pixel: b x n x w bytes
// behind a 5-byte head) and the gain packets it takes back (0x82: three
// zero bytes, the packet length big-endian, a zero byte, the channel, then
// w gains low byte first). A gain packet of another shape is refused. The
// calibration steps of the service functions (sends of 0x60) are not
// answered here.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kCalibrationInformationType = 0x60;
inline constexpr uint16_t kWhiteGrayType = 0x61;
inline constexpr uint16_t kWhiteColourType = 0x62;
inline constexpr uint16_t kShadingGainsType = 0x82;
inline constexpr uint16_t kCalibrationTypes[] = {kCalibrationInformationType, kWhiteGrayType, kWhiteColourType,
                                                 kShadingGainsType};

struct CalibrationSetup {
    bool blNeeded = true;                    // false: byte 8 says no calibration is needed
    uint16_t wWidth = 64;                    // w, bytes 4-5
    uint8_t bSampleBytes = 1;                // b, byte 6
    uint8_t bLines = 12;                     // n, byte 7 (all channel lines in a three-channel read)
    uint8_t bFlags = 0;                      // byte 9
    uint16_t wTargets[3] = {240, 240, 240};  // bytes 13-18
    uint16_t wWhiteLevel = 200 * 256;        // every sample, unless white data are set
};

class CalibrationService : public DataTypeHandler {
public:
    explicit CalibrationService(const CalibrationSetup &setup = {}) : setup_(setup) {}

    void SetSetup(const CalibrationSetup &setup) { setup_ = setup; }
    const CalibrationSetup &Setup() const { return setup_; }
    // The sample bytes of the white data as sent (without the head); empty
    // for samples of the white level.
    void SetWhiteData(std::vector<uint8_t> samples) { white_ = std::move(samples); }

    uint32_t WhiteReads(uint16_t type) const;
    // The gains of the last packet of each channel byte, and every packet.
    const std::map<uint8_t, std::vector<uint16_t>> &Gains() const { return gains_; }
    const std::vector<std::vector<uint8_t>> &GainPackets() const { return packets_; }

    bool Serves(const CommandView &command) const override;
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    void WriteInformation(uint8_t *data, uint32_t length) const;
    void WriteWhite(uint8_t *data, uint32_t length) const;

    CalibrationSetup setup_;
    std::vector<uint8_t> white_;
    std::map<uint16_t, uint32_t> whiteReads_;
    std::map<uint8_t, std::vector<uint16_t>> gains_;
    std::vector<std::vector<uint8_t>> packets_;
};

}  // namespace kqsim
