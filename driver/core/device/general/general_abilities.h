// The ability bits that gate the device-touching tags of the general
// operation: a bit of an inquiry byte, or of byte 6 of the extended ability
// table, which counts only when inquiry byte 125 announces the table (all
// its bits are clear otherwise).
#pragma once

#include <cstdint>

#include "driver/models/InquiryData.h"

class CScanner;

struct GeneralAbility {
    bool blExtended;  // a bit of the extended table's byte 6, not of the inquiry
    uint32_t dwByte;  // the inquiry byte
    uint8_t bMask;
};

namespace gate {
constexpr GeneralAbility Inquiry(uint32_t byte, uint8_t mask) { return {false, byte, mask}; }
constexpr GeneralAbility Extended(uint8_t mask) { return {true, inquiry::kExtServiceAbilities, mask}; }

inline constexpr GeneralAbility kLengthsFirst = Inquiry(inquiry::kLengthAbilities, 0x01);   // reads 1-4
inline constexpr GeneralAbility kLengthsSecond = Inquiry(inquiry::kLengthAbilities, 0x02);  // reads 5-8
inline constexpr GeneralAbility kValueBlocks = Inquiry(inquiry::kSettingAbilities, 0x10);   // 0xE0-0xE2
inline constexpr GeneralAbility kSetting9D = Inquiry(inquiry::kSettingAbilities, 0x20);     // 0x9D, byte 6
inline constexpr GeneralAbility kSetting9C = Inquiry(inquiry::kSettingAbilities, 0x40);     // 0x9C / 0x9D u16
inline constexpr GeneralAbility kSetting8E = Inquiry(inquiry::kServiceAbilities, 0x01);     // write 0x8E
inline constexpr GeneralAbility kSetting20F = Inquiry(inquiry::kServiceAbilities, 0x04);    // 0x20F, 0x210
inline constexpr GeneralAbility kSettingF0 = Inquiry(inquiry::kServiceAbilities, 0x08);     // 0xF0
inline constexpr GeneralAbility kSetting8C = Inquiry(inquiry::kServiceAbilities, 0x80);     // 0x8C
inline constexpr GeneralAbility kDeviceReset = Inquiry(inquiry::kDeviceServices, 0x01);     // reset record alone
inline constexpr GeneralAbility kReadF0 = Inquiry(inquiry::kDeviceServices, 0x04);          // with kSettingF0
inline constexpr GeneralAbility kSettingD5 = Inquiry(inquiry::kDeviceServices, 0x08);       // 0xD5
inline constexpr GeneralAbility kSettings8D = Extended(0x10);                               // 0x8D-0x90
inline constexpr GeneralAbility kSetting9E = Extended(0x20);                                // 0x9E
}  // namespace gate

bool HasAbility(const CScanner &scanner, GeneralAbility ability);
