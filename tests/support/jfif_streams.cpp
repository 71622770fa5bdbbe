/*
 * Cuts a byte sequence into its JFIF streams by finding where the one at the current offset ends
 * and starting the next there, so one broken stream voids the whole split.
 */
#include "tests/support/jfif_streams.h"

namespace {

// Where the stream that starts at `at` ends (past its EOI); 0 when it is no
// whole stream.
size_t StreamEnd(const std::vector<uint8_t> &b, size_t at)
{
    if (at + 2 > b.size() || b[at] != 0xFF || b[at + 1] != 0xD8) return 0;
    size_t i = at + 2;
    while (i + 1 < b.size()) {
        if (b[i] != 0xFF) return 0;
        const uint8_t marker = b[i + 1];
        if (marker == 0xD9) return i + 2;
        if (marker >= 0xD0 && marker <= 0xD7) {
            i += 2;
            continue;
        }
        if (i + 4 > b.size()) return 0;
        // The length counts its own two bytes but not the marker's, hence the 2: FF E0 00 10 at
        // offset 2 leads to offset 20.
        i += 2 + ((size_t{b[i + 2]} << 8) | b[i + 3]);
        if (marker != 0xDA) continue;
        while (i + 1 < b.size() && !(b[i] == 0xFF && b[i + 1] != 0 && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7))) ++i;
    }
    return 0;
}

}  // namespace

std::optional<std::vector<std::vector<uint8_t>>> SplitJfifStreams(const std::vector<uint8_t> &bytes)
{
    // Empty input gives an empty list, not nullopt.
    std::vector<std::vector<uint8_t>> streams;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = StreamEnd(bytes, at);
        if (end == 0) return std::nullopt;
        streams.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(end));
        at = end;
    }
    return streams;
}
