// A 5 x 7 dot font for the labels drawn into test pages: the digits, and the
// letters P, F (front) and R (rear).
#pragma once

#include <cstdint>

namespace kqsim {

inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 7;

// The rows of a character, top first, bit 4 the leftmost dot; null for a
// character the font does not have.
const uint8_t *GlyphRows(char c);

}  // namespace kqsim
