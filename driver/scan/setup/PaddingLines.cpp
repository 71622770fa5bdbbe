/*
 * Looks up a padding type's colour triple in the inquiry data and repeats it over the buffer in
 * the form the scan mode needs.
 */
#include "driver/scan/setup/PaddingLines.h"

#include <cstring>

#include "driver/models/InquiryData.h"

void PaddingLines(uint8_t *buffer, uint32_t length, uint32_t type, const InquiryRecord &inquiry, uint32_t scanMode)
{
    if (type > BGPadding_Flatbed) return;
    const uint32_t first = 103 + 3 * type;
    const uint8_t triple[3] = {inquiry.Byte(first), inquiry.Byte(first + 1), inquiry.Byte(first + 2)};
    // The top byte of the mode is ignored.
    switch (scanMode & 0xFFFFFF) {
    case 2: std::memset(buffer, (triple[0] + triple[1] + triple[2]) / 3, length); break;
    case 4:
        // Length 10 fills 9 bytes; the last stays unchanged.
        for (uint32_t at = 0; at + 3 <= length; at += 3) std::memcpy(buffer + at, triple, 3);
        break;
    default: break;
    }
}
