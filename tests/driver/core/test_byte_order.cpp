/*
 * Checks the conversions between big-endian device data and host integers, by value, in place and
 * through byte buffers. The expected swaps hold on a little-endian host.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"

TEST(ByteOrder, WordAndDwordFromDeviceBytes)
{
    const uint8_t word[2] = {0x12, 0x34};
    uint16_t w;
    std::memcpy(&w, word, 2);
    EXPECT_EQ(DeviceToHostWORD(w), 0x1234);
    const uint8_t dword[4] = {0x12, 0x34, 0x56, 0x78};
    uint32_t d;
    std::memcpy(&d, dword, 4);
    EXPECT_EQ(DeviceToHostDWORD(d), 0x12345678u);
}

TEST(ByteOrder, InPlaceFormsAndTwiceIsIdentity)
{
    uint16_t w = 0xBEEF;
    DeviceToHostWORDPtr(&w);
    EXPECT_EQ(w, 0xEFBE);
    DeviceToHostWORDPtr(&w);
    EXPECT_EQ(w, 0xBEEF);
    uint32_t d = 0x01020304;
    DeviceToHostDWORDPtr(&d);
    EXPECT_EQ(d, 0x04030201u);
    // Swapping twice restores the value, so converting a field a second time by mistake would
    // silently undo the first conversion.
    EXPECT_EQ(DeviceToHostDWORD(DeviceToHostDWORD(0xCAFEF00Du)), 0xCAFEF00Du);
}

TEST(ByteOrder, QwordInPlaceReturnsTheNumber)
{
    uint8_t bytes[9] = {0xAA, 1, 2, 3, 4, 5, 6, 7, 8};  // unaligned on purpose
    // The number is both returned and left in host order in the buffer, which memcpy reads because
    // the address is odd.
    uint64_t v = DeviceToHostQWORDPtr(bytes + 1);
    EXPECT_EQ(v, 0x0102030405060708ull);
    uint64_t stored;
    std::memcpy(&stored, bytes + 1, 8);
    EXPECT_EQ(stored, 0x0102030405060708ull);
}

TEST(ByteOrder, BufferHelpers)
{
    uint8_t b[4];
    WriteBE32(b, 0x11223344);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(ReadBE32(b), 0x11223344u);
    WriteBE24(b, 0xABCDEF);
    EXPECT_EQ(ReadBE24(b), 0xABCDEFu);
    WriteBE16(b, 0x0102);
    EXPECT_EQ(b[1], 0x02);
    EXPECT_EQ(ReadBE16(b), 0x0102);
}
