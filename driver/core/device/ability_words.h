// The four ability words of the device ability record, each gathered from
// bits of the inquiry data and of its 8-byte extended ability table.
#pragma once

#include <cstdint>

#include "driver/models/InquiryData.h"

struct AbilityWords {
    uint32_t dwWord[4];
};

// `ext` is the extended table, all zero when the device has none.
AbilityWords BuildAbilityWords(const InquiryRecord &inquiry, const KQ_InquiryData_VER2_EAT &ext);
