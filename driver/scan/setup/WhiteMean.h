// The robust mean of one column of white samples: the smallest and the
// largest values are dropped before the mean is taken.
#pragma once

#include <cstdint>

// The reference form: reorders values (the low smallest to the front, then
// the largest of the rest) and means what is left. last = count - 1,
// stop = last / 3, low = stop / 2; the searches never look at the last
// value, so it always counts. 0 for a count of 0.
uint16_t BubbleSort(uint16_t *values, uint8_t count);

// The same result without the quadratic searches and without reordering
// values: the mean of the count - stop values that remain once the low
// smallest and the stop - low largest of the first count - 1 are dropped.
uint16_t TrimmedWhiteMean(const uint16_t *values, uint8_t count);
