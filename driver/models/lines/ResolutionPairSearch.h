// The resolution-pair search of the models that take their resolutions from
// the device: the list, in ascending order, of (x, y) pairs the device scans.
#pragma once

#include <cstdint>

#include "driver/models/InquiryData.h"
#include "driver/models/lines/ResolutionTables.h"

// Picks the pair to scan a request (x, y) at. Pairs below `lowest` are
// skipped; a pair above `highest` ends the search (with `highest` in both
// directions when nothing was chosen yet). False when no pair was chosen.
bool SearchResolutionPairs(const InquiryList &pairs, uint16_t lowest, uint16_t highest, uint16_t x, uint16_t y,
                           ResolutionChoice *choice);
