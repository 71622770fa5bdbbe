/*
 * Lays two sides of equal size into one stream and copies out a range of it. Whole units alternate
 * front and rear; after them come the front's tail, a gap of filler in mode 3, and the rear's
 * tail. The constructor fixes these sizes, and the position, count and copy calculations all rest
 * on them, so a change to the layout must reach each one.
 */
#include "sim/pages/interleaved_stream.h"

#include <algorithm>
#include <cstring>

namespace kqsim {

// Unit 0 makes each side a single unit; the minimum of 1 avoids dividing by zero for an empty
// side.
InterleavedStream::InterleavedStream(uint64_t sideBytes, uint64_t unit, uint8_t mode)
    : side_(sideBytes), unit_(unit == 0 ? std::max<uint64_t>(sideBytes, 1) : unit)
{
    whole_ = side_ / unit_;
    tail_ = side_ % unit_;
    // Side 250 with unit 100 leaves a tail of 50; mode 3 adds a gap of 50, making 550 bytes in
    // all.
    gap_ = mode == 3 && tail_ != 0 ? unit_ - tail_ : 0;
    size_ = 2 * side_ + gap_;
}

uint64_t InterleavedStream::PositionOf(bool rear, uint64_t offset) const
{
    const uint64_t u = offset / unit_, in = offset % unit_;
    // With side 250 and unit 100, rear offset 120 lands at 200 + 100 + 20 = 320.
    if (u < whole_) return 2 * unit_ * u + (rear ? unit_ : 0) + in;
    return 2 * unit_ * whole_ + (rear ? tail_ + gap_ : 0) + in;
}

uint64_t InterleavedStream::SideBytesBefore(bool rear, uint64_t at) const
{
    const uint64_t pairs = 2 * unit_ * whole_;
    if (at < pairs) {
        const uint64_t u = at / (2 * unit_), in = at % (2 * unit_);
        // With the same sizes, position 350 has 200 front bytes and 150 rear bytes before it.
        const uint64_t part = rear ? (in > unit_ ? in - unit_ : 0) : std::min(in, unit_);
        return unit_ * u + part;
    }
    const uint64_t in = at - pairs;
    const uint64_t start = rear ? tail_ + gap_ : 0;
    const uint64_t part = in > start ? std::min(in - start, tail_) : 0;
    return unit_ * whole_ + part;
}

void InterleavedStream::Copy(const uint8_t *front, const uint8_t *rear, uint64_t from, uint64_t n, uint8_t filler,
                             uint8_t *out) const
{
    // A range running past the end is cut short, and the rest of the output stays untouched.
    const uint64_t end = std::min(from + n, size_);
    uint64_t at = from;
    while (at < end) {
        // The piece of one side (or of the gap) that starts at `at`.
        const uint64_t pairs = 2 * unit_ * whole_;
        uint64_t pieceEnd;
        const uint8_t *source = nullptr;
        if (at < pairs) {
            const uint64_t u = at / (2 * unit_), in = at % (2 * unit_);
            const bool isRear = in >= unit_;
            pieceEnd = 2 * unit_ * u + (isRear ? 2 * unit_ : unit_);
            source = (isRear ? rear : front) + unit_ * u + (isRear ? in - unit_ : in);
        } else {
            const uint64_t in = at - pairs;
            if (in < tail_) {
                pieceEnd = pairs + tail_;
                source = front + unit_ * whole_ + in;
            } else if (in < tail_ + gap_) {
                // The source stays null here, which selects the filler below.
                pieceEnd = pairs + tail_ + gap_;
            } else {
                pieceEnd = size_;
                source = rear + unit_ * whole_ + (in - tail_ - gap_);
            }
        }
        const uint64_t take = std::min(pieceEnd, end) - at;
        if (source != nullptr)
            std::memcpy(out, source, take);
        else
            std::memset(out, filler, take);
        out += take;
        at += take;
    }
}

}  // namespace kqsim
