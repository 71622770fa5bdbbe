// The one stream in which the simulated device sends both sides of a sheet
// in the interleaved duplex modes (1, 2 and 3): chunks of the
// de-multiplexing unit in turn, front first. A side whose bytes are not a
// whole number of units ends on a short chunk: right before its rear chunk
// in modes 1 and 2, and in mode 3 with the rest of its unit left empty (a
// gap) between the two. The gap is not image data: a read that carries it
// counts as valid only the bytes of the two sides.
#pragma once

#include <cstdint>

namespace kqsim {

class InterleavedStream {
public:
    // `sideBytes` of each side, chunks of `unit` bytes (0 counts as the
    // whole side), `mode` 1, 2 or 3.
    InterleavedStream(uint64_t sideBytes, uint64_t unit, uint8_t mode);

    uint64_t Size() const { return size_; }
    // Where byte `offset` of a side lies in the stream.
    uint64_t PositionOf(bool rear, uint64_t offset) const;
    // Bytes of each side before stream position `at` (clamped to the side).
    uint64_t SideBytesBefore(bool rear, uint64_t at) const;
    // Copies stream bytes [from, from + n) into `out` from the two sides'
    // bytes; the gap gets `filler`.
    void Copy(const uint8_t *front, const uint8_t *rear, uint64_t from, uint64_t n, uint8_t filler, uint8_t *out) const;

private:
    uint64_t side_;
    uint64_t unit_;
    uint64_t whole_;  // whole units per side
    uint64_t tail_;   // bytes of the short last chunk
    uint64_t gap_;
    uint64_t size_;
};

}  // namespace kqsim
