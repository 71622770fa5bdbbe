// The integer coefficients of the YCC-to-RGB stages, scaled by 2000, from
// the luma weights of R, G and B.
#pragma once

#include <cstdint>

struct YccCoefficients {
    int32_t cR;   // Cr to R
    int32_t cRG;  // Cr to G
    int32_t cBG;  // Cb to G
    int32_t cB;   // Cb to B
};

inline constexpr int32_t kYccScale = 2000;

// False for weights that leave a coefficient undefined (kR or kB of 1, kG
// of 0) or outside 0..1.
bool MakeYccCoefficients(double kR, double kG, double kB, YccCoefficients *out);
