// Expected window descriptors, written field by field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct WindowField {
    uint32_t offset;
    uint32_t width;  // bytes, big-endian
    uint32_t value;
};

using WindowBytes = std::array<uint8_t, 96>;

// The descriptor with the fixed header (control id, version 2, length 96,
// unit 300) and the given fields; every other byte 0.
WindowBytes ExpectedWindow(uint16_t controlId, const std::vector<WindowField> &fields);
// "offset: got xx, want yy" for every byte that differs.
std::string WindowDiff(const WindowBytes &got, const WindowBytes &want);
