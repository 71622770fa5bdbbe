// Scan mode codes of SCANPARAMETER_UNION::ScanMode: the low 24 bits are the
// base mode, the high byte the form in which the device transfers it.
#pragma once

#include <cstdint>

namespace scanmode {

// Base modes.
inline constexpr uint32_t kLineart = 0;
inline constexpr uint32_t kHalftone = 1;
inline constexpr uint32_t kGray = 2;
inline constexpr uint32_t kDynamicLineart = 3;
inline constexpr uint32_t kColor = 4;
inline constexpr uint32_t kErrorDiffusion = 5;
inline constexpr uint32_t kInfrared = 6;
inline constexpr uint32_t kUltraviolet = 7;
inline constexpr uint32_t kLastBaseMode = kUltraviolet;

// Combined codes the models choose or look for.
inline constexpr uint32_t kColorYCC422 = 0x1000004;
inline constexpr uint32_t kColorYCC420 = 0x2000004;
inline constexpr uint32_t kColorJpeg1 = 0x3000004;
inline constexpr uint32_t kColorJpeg2 = 0x4000004;
inline constexpr uint32_t kColorJpeg3 = 0x5000004;
inline constexpr uint32_t kGrayJpeg = 0x6000002;

constexpr uint32_t BaseMode(uint32_t mode) { return mode & 0xFFFFFF; }
constexpr uint32_t TransferByte(uint32_t mode) { return mode >> 24; }

// JPEG, JBIG and the CCITT forms: the device sends compressed data.
constexpr bool IsCompressedTransfer(uint32_t mode)
{
    uint32_t t = TransferByte(mode);
    return (t >= 3 && t <= 7) || (t >= 11 && t <= 13);
}

// The one-bit modes: line art, halftone, dynamic line art, error diffusion.
constexpr bool IsBilevel(uint32_t mode) { return mode == 0 || mode == 1 || mode == 3 || mode == 5; }

// The device codes the image as JPEG itself.
constexpr bool IsDeviceJpeg(uint32_t mode)
{
    uint32_t t = TransferByte(mode);
    return t >= 3 && t <= 6;
}

}  // namespace scanmode
