// Device byte order. Every multi-byte number exchanged with a device is
// big-endian; the driver runs on little-endian hosts, so each conversion is a
// byte swap and serves both directions.
#pragma once

#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the driver expects a little-endian host");

inline uint16_t DeviceToHostWORD(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t DeviceToHostDWORD(uint32_t v) { return __builtin_bswap32(v); }

inline void DeviceToHostWORDPtr(uint16_t *v) { *v = __builtin_bswap16(*v); }
inline void DeviceToHostDWORDPtr(uint32_t *v) { *v = __builtin_bswap32(*v); }

// Reads 8 bytes as a big-endian number, stores it back in host order in place
// and returns it. The pointer need not be aligned.
inline uint64_t DeviceToHostQWORDPtr(void *p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
    return v;
}

// Big-endian field access on byte buffers, for records parsed from or built
// for the device without casting to host-aligned structs.
inline uint16_t ReadBE16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadBE24(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
inline uint32_t ReadBE32(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void WriteBE16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void WriteBE24(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
inline void WriteBE32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Turns a field of a byte buffer between big-endian and host order in
// place (either way: the same swap).
inline void TurnBE16(uint8_t *p)
{
    uint16_t v = ReadBE16(p);
    std::memcpy(p, &v, sizeof v);
}
inline void TurnBE32(uint8_t *p)
{
    uint32_t v = ReadBE32(p);
    std::memcpy(p, &v, sizeof v);
}
