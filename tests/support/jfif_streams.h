// JFIF streams one after the other in a byte sequence, as a page longer
// than one stream is delivered: where each begins and ends, found by
// walking its segments by their lengths and its entropy-coded data up to
// the next marker that is neither a stuffed byte nor a restart.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The streams the bytes hold end to end; none when they are not whole
// streams from the first byte to the last.
std::optional<std::vector<std::vector<uint8_t>>> SplitJfifStreams(const std::vector<uint8_t> &bytes);
