// The stage list of a chain in the driver log: each stage's id and name,
// then the fields of its record by name and value, one line each.
#pragma once

#include <cstdint>

#include "driver/models/ImageProcessPlan.h"

void DumpImageProcessVariables(uint32_t level, uint32_t count, const CImageProcess_InitializeParameter *list);
