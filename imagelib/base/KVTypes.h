// Result codes and basic types shared by every part of the image library.
// The library never throws: every operation reports through these codes.
#pragma once

#include <cstddef>
#include <cstdint>

using uchar = unsigned char;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Functions that the shared library exports keep default visibility; the
// rest of the library is hidden.
#define KV_EXPORT extern "C" __attribute__((visibility("default")))

// Message code returned by every image-library operation.
using KVMsg = long;
constexpr KVMsg KVMsg_Ok = 0;
constexpr KVMsg KVMsg_Failed = -4000;
constexpr KVMsg KVMsg_LowMemory = -4001;
constexpr KVMsg KVMsg_Unsupported = -4002;
constexpr KVMsg KVMsg_BadValue = -4003;
constexpr KVMsg KVMsg_Exception = -4004;
constexpr KVMsg KVMsg_WrongSequence = -4005;
constexpr KVMsg KVMsg_IllegalBuffer = -4007;

// Status code written through the caller's optional status pointer.
using KVStatus = long;
constexpr KVStatus KVStatus_Ok = 0;
constexpr KVStatus KVStatus_UnsupportedImage = -1006;
constexpr KVStatus KVStatus_BadValue = -1007;
constexpr KVStatus KVStatus_UnsupportedBitsPerPixel = -1008;
constexpr KVStatus KVStatus_IllegalParameters = -1009;
constexpr KVStatus KVStatus_MemoryTestFailed = -1011;
constexpr KVStatus KVStatus_LowMemory = -1012;
constexpr KVStatus KVStatus_BadPointer = -1013;
constexpr KVStatus KVStatus_UnsupportedMode = -1014;
constexpr KVStatus KVStatus_IllegalId = -1015;
constexpr KVStatus KVStatus_IllegalBuffer = -1018;
constexpr KVStatus KVStatus_MoreStrips = -1036;

// Result code of the own codec; every value of 0 or above is success.
using JPGMsg = int;
constexpr JPGMsg JPGMsg_Ok = 1;
constexpr JPGMsg JPGMsg_WrongParameters = -2;
constexpr JPGMsg JPGMsg_NotSupported = -4;
constexpr JPGMsg JPGMsg_BadImageId = -6;
constexpr JPGMsg JPGMsg_Busy = -8;
constexpr JPGMsg JPGMsg_LowMemory = -9;
constexpr JPGMsg JPGMsg_DamagedData = -301;
constexpr JPGMsg JPGMsg_DamagedHeader = -302;

inline bool JPGSucceeded(JPGMsg code) { return code >= 0; }

// Size arithmetic in 64 bits that refuses what does not fit.
inline bool KVMulSize(size_t a, size_t b, size_t *out) { return !__builtin_mul_overflow(a, b, out); }
inline bool KVAddSize(size_t a, size_t b, size_t *out) { return !__builtin_add_overflow(a, b, out); }
