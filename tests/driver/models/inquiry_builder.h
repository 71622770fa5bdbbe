// Inquiry records for model tests, laid out as a device sends them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "driver/models/CScanner.h"

class InquiryBuilder {
public:
    // A version-2 record of full length with every boundary 1 and both JPEG
    // capability bits set.
    InquiryBuilder();

    InquiryBuilder &Byte(uint32_t offset, uint8_t value);
    InquiryBuilder &BE16(uint32_t offset, uint16_t value);
    InquiryBuilder &Length(uint16_t length) { return BE16(inquiry::kLength, length); }
    InquiryBuilder &Resolutions(uint16_t lowest, uint16_t highestSheet, uint16_t highestFlatbed);
    // Writes a pair list at `at` and points the sheet (or flatbed) offset to it.
    InquiryBuilder &SheetPairs(uint16_t at, const std::vector<std::pair<uint16_t, uint16_t>> &pairs);
    InquiryBuilder &FlatbedPairs(uint16_t at, const std::vector<std::pair<uint16_t, uint16_t>> &pairs);

    const uint8_t *data() const { return data_.data(); }
    const uint8_t *ext() const { return ext_.data(); }
    // Hands the record to a model; the test fails when it is refused.
    void StoreIn(CScanner &model) const;

private:
    void WritePairs(uint16_t at, const std::vector<std::pair<uint16_t, uint16_t>> &pairs);

    std::vector<uint8_t> data_;
    std::vector<uint8_t> ext_;
};

// An application record with the fields most tests set: a sheet-feeder batch
// scan at `res` dpi of `width` x `length` (1/300 inch).
SCANPARAMETER_UNION MakeRequest(uint32_t mode, uint8_t bitsPerPixel, uint16_t res, uint32_t width = 2550,
                                uint32_t length = 3300);
