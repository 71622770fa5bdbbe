// Device features: small-integer ids, 1 to 71, that say where one scanner
// model behaves differently from another. They have no names; the driver asks
// for them by number (feature 64) at the place where the behaviour differs.
#pragma once

#include <cstdint>

using Device_Features = uint32_t;

inline constexpr Device_Features kFeatureListEnd = 0;
inline constexpr Device_Features kLastFeatureId = 71;

// The bit set a model object answers from: bit (id mod 8) of byte (id / 8).
class DeviceFeatureSet {
public:
    static constexpr uint32_t kBytes = kLastFeatureId / 8 + 1;

    DeviceFeatureSet() = default;
    // One bit per id of a list ended by 0; ids above 71 are not kept.
    explicit DeviceFeatureSet(const Device_Features *list);

    bool Has(Device_Features id) const { return id <= kLastFeatureId && (bits_[id / 8] & (1u << (id % 8))) != 0; }

private:
    uint8_t bits_[kBytes] = {};
};
static_assert(DeviceFeatureSet::kBytes == 9);
