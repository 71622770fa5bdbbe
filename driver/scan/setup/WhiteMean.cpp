/*
 * Computes a trimmed mean in two ways that share one rule for how many values to drop: one partly
 * sorts the caller's array, the other sorts a local copy. Both must keep using the same rule to
 * agree.
 */
#include "driver/scan/setup/WhiteMean.h"

#include <algorithm>
#include <utility>

namespace {

struct Trim {
    int stop;
    int low;
};

// Count 11 gives last = 10, stop = 3, low = 1: one smallest and two largest are dropped, 8 values
// remain.
Trim TrimOf(int count)
{
    int last = count - 1;
    int stop = last / 3;  // truncates toward zero: 0 for counts 0 to 3
    return {stop, stop / 2};
}

uint16_t MeanFrom(const uint16_t *values, int from, int count)
{
    if (from >= count) return 0;
    uint32_t sum = 0;
    for (int i = from; i < count; ++i) sum += values[i];
    return static_cast<uint16_t>(sum / static_cast<uint32_t>(count - from));
}

}  // namespace

uint16_t BubbleSort(uint16_t *values, uint8_t count)
{
    const int n = count;
    const int last = n - 1;
    const Trim t = TrimOf(n);
    for (int j = 0; j < t.low; ++j)
        for (int k = j + 1; k < last; ++k)
            if (values[j] > values[k]) std::swap(values[j], values[k]);
    // Starts behind the low smallest, so those stay in place while the largest of the rest move up
    // to stop.
    for (int j = t.low; j < t.stop; ++j)
        for (int k = j + 1; k < last; ++k)
            if (values[j] < values[k]) std::swap(values[j], values[k]);
    return MeanFrom(values, t.stop, n);
}

uint16_t TrimmedWhiteMean(const uint16_t *values, uint8_t count)
{
    const int n = count;
    const Trim t = TrimOf(n);
    // True only for count 0, which would otherwise make searched -1.
    if (t.stop >= n) return 0;
    uint16_t sorted[256];
    const int searched = n - 1;  // the last value is never dropped
    std::copy(values, values + searched, sorted);
    std::sort(sorted, sorted + searched);
    const int high = t.stop - t.low;
    // At most 255 x 65535, so 32 bits are enough.
    uint32_t sum = values[n - 1];
    for (int i = t.low; i < searched - high; ++i) sum += sorted[i];
    return static_cast<uint16_t>(sum / static_cast<uint32_t>(n - t.stop));
}
