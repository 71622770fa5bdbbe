/*
 * Builds the 96-byte window descriptor a test expects and lists the bytes where a captured one
 * differs.
 */
#include "tests/driver/models/window_expect.h"

#include <cstdio>

namespace {

void Put(WindowBytes &w, const WindowField &f)
{
    // The most significant byte goes first: width 2 and value 300 (0x012C) store 0x01, then 0x2C;
    // at() throws if a field runs past the array.
    for (uint32_t i = 0; i < f.width; ++i)
        w.at(f.offset + i) = static_cast<uint8_t>(f.value >> (8 * (f.width - 1 - i)));
}

}  // namespace

WindowBytes ExpectedWindow(uint16_t controlId, const std::vector<WindowField> &fields)
{
    WindowBytes w{};
    Put(w, {0, 2, controlId});
    Put(w, {2, 1, 2});
    Put(w, {3, 2, 96});
    Put(w, {5, 2, 300});
    for (const WindowField &f : fields) Put(w, f);
    return w;
}

std::string WindowDiff(const WindowBytes &got, const WindowBytes &want)
{
    std::string text;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == want[i]) continue;
        char line[64];
        std::snprintf(line, sizeof line, "byte %zu: got %02x, want %02x\n", i, got[i], want[i]);
        text += line;
    }
    return text;
}
