// Greatest common divisor and least common multiple of two 32-bit counts.
// Nothing in the driver uses them today.
#pragma once

#include <cstdint>

// Euclid's algorithm; GetGCD(a, 0) is a.
constexpr uint32_t GetGCD(uint32_t a, uint32_t b)
{
    while (b != 0) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// a / GetGCD(a, b) x b, in 64 bits: the multiple of two 32-bit counts may
// not fit in 32. With a and b both 0 there is no divisor: 0.
constexpr uint64_t GetLCM(uint32_t a, uint32_t b)
{
    const uint32_t d = GetGCD(a, b);
    return d == 0 ? 0 : uint64_t{a / d} * b;
}
