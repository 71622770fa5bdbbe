// Lines in a side's padding colour, for pages that a JPEG decode fills up
// to their length.
#pragma once

#include <cstdint>

class InquiryRecord;

// The colour triple of each padding type is in the inquiry data: bytes 103
// to 105 (type 0), 106 to 108 (type 1), 109 to 111 (type 2).
enum BGPADDINGTYPE : uint32_t { BGPadding_Front = 0, BGPadding_Rear = 1, BGPadding_Flatbed = 2 };

// Gray (scan mode 2) gets the triple's mean in every byte, colour (4) the
// triple in every whole pixel; other modes, or a type without a triple,
// leave the buffer as it is.
void PaddingLines(uint8_t *buffer, uint32_t length, uint32_t type, const InquiryRecord &inquiry, uint32_t scanMode);
