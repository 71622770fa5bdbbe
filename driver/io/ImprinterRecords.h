// The records the imprinter is driven with. Every record begins with two
// zero bytes and the format byte 1; most carry their total length as a
// big-endian u32 in bytes 3-6.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

inline constexpr uint32_t kImprinterBlockHead = 7;  // bytes before a data block's payload

using ImprinterHeadRecord = std::array<uint8_t, 8>;
using ImprinterMotorRecord = std::array<uint8_t, 8>;
using ImprinterModeRecord = std::array<uint8_t, 8>;
using ImprinterDateTimeRecord = std::array<uint8_t, 14>;
using ImprinterParameterRecord = std::array<uint8_t, 39>;
using ImprinterHeadTestRecord = std::array<uint8_t, 9>;

// What the motor record asks for.
enum ImprinterMotorAction : uint8_t {
    kMotorStopWithoutCheck = 0,
    kMotorStartWithPrefire = 1,
    kMotorStopWithCheck = 2,
    kMotorStartWithoutPrefire = 5,
};

// Bytes 0-2 of a data block (0, 0, 1) and its total length in bytes 3-6.
void WriteImprinterBlockHead(uint8_t *block, uint32_t total);

ImprinterHeadRecord MakeImprinterHeadRecord(bool enable);
ImprinterMotorRecord MakeImprinterMotorRecord(ImprinterMotorAction action);
// Local time: year with century (u16), month 1 to 12, day, hour, minute, second.
ImprinterDateTimeRecord MakeImprinterDateTimeRecord(const std::tm &now);
// Mode 0 switches printing off.
ImprinterModeRecord MakeImprinterModeRecord(uint8_t mode);
// Bit 0 print image, bits 1-2 the counter, bit 3 date-time with bits 4-7
// the date-time type minus 1.
uint8_t ImprinterModeBits(bool counter, bool printImage, bool dateTime, uint8_t dateTimeTypeMinusOne);

struct ImprinterPositions {
    uint32_t dwCounterStartValue;
    uint32_t dwCounterLength;
    uint32_t dwCounterYPosition;
    uint32_t dwPrintImageYPosition;
    uint32_t dwDateTimeYPosition;
    uint8_t bCounterControl;
};
ImprinterParameterRecord MakeImprinterParameterRecord(const ImprinterPositions &p);
ImprinterHeadTestRecord MakeImprinterHeadTestRecord();
