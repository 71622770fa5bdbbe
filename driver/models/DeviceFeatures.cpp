/*
 * Packs a zero-ended id list into bits: id 10 becomes bit 2 of byte 1.
 */
#include "driver/models/DeviceFeatures.h"

DeviceFeatureSet::DeviceFeatureSet(const Device_Features *list)
{
    for (; *list != kFeatureListEnd; ++list) {
        if (*list <= kLastFeatureId) bits_[*list / 8] |= static_cast<uint8_t>(1u << (*list % 8));
    }
}
