// What a condition the fault script places in a page does to the data of
// that page, by its sense code.
#pragma once

#include "sim/pages/side_image.h"
#include "sim/sense_condition.h"

namespace kqsim {

enum class PageConditionClass {
    SideEnd,   // end of page, EOP with multi-feed, EOS mark, blank page: the side ends there
    FileMark,  // end of file: the data up to it is a file of its own; the side goes on
    DataKept,  // multi-feed, skew, no condition: the whole block is data; the side goes on
    Abort,     // jam, cover open, no paper, cancel and every other fault: the sheet is gone
};

PageConditionClass ClassOf(const SenseCondition &condition);
// A no-paper condition: the tray has run empty.
bool IsNoPaper(const SenseCondition &condition);
// Whether the driver's image read fails on a condition that leaves the data
// whole (a skew, or a multi-feed the window does not defer), so that it
// skips the rear read of the pair.
bool FailsTheRead(const SenseCondition &condition, bool deferMultifeed);

// The condition with the valid bytes of the read and the image facts.
SenseCondition WithFacts(SenseCondition condition, uint32_t validBytes, const ImageFacts &facts);

}  // namespace kqsim
