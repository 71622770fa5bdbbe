/*
 * Builds device descriptions, decides whether one accepts a device and turns one into text.
 * Construction goes through Reset and then fills the id area, either as numbers or as two texts;
 * both share the same bytes, so dwInterfaceType decides how they are read. The two CheckMatch
 * overloads only unpack their argument, and Matches holds the rule for both.
 */
#include "driver/io/CDeviceDescription.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "driver/core/bounded_text.h"
#include "driver/io/device_target.h"

namespace {

bool IsUsbLike(uint32_t type) { return type == KQ_INTERFACE_USB || type == KQ_INTERFACE_VIRTUAL; }
bool IsScsiLike(uint32_t type) { return type == KQ_INTERFACE_SCSI || type == KQ_INTERFACE_FIREWIRE; }

// Texts of the id area compared without case, each bounded by its field.
bool SameText(const char *a, size_t aSize, const char *b, size_t bSize)
{
    // The lengths are bounded because a full field may lack a terminator. Comparing them first
    // keeps a prefix from matching: "ABC" equals "abc" but not "abcd". Two empty texts are equal.
    size_t la = strnlen(a, aSize);
    size_t lb = strnlen(b, bSize);
    return la == lb && strncasecmp(a, b, la) == 0;
}

// The matching rule, with the device's parts given one by one so that a
// found device and another description can both stand for the device.
bool Matches(const CDeviceDescription &d, uint32_t type, const KqDrvDeviceIds &ids, const char *vendor,
             size_t vendorSize, const char *serial, size_t serialSize)
{
    // Serial numbers count only when both sides have one, and then case matters. The bound is the
    // smaller field, so neither array is read past its end.
    size_t serialBound = serialSize < sizeof d.SerialNumber ? serialSize : sizeof d.SerialNumber;
    if (d.SerialNumber[0] != '\0' && serial[0] != '\0' && std::strncmp(d.SerialNumber, serial, serialBound) != 0)
        return false;
    const KqDrvDeviceIds &mine = d.ids;
    // The switch is on the device's type, not the description's, so each case states which
    // descriptions may accept such a device.
    switch (type) {
    case KQ_INTERFACE_USB:
    case KQ_INTERFACE_VIRTUAL:
        // USB and virtual are interchangeable here: a virtual device is accepted by a USB
        // description with the same VID and PID, and the other way round.
        return IsUsbLike(d.dwInterfaceType) && mine.usb.VID == ids.usb.VID && mine.usb.PID == ids.usb.PID;
    case KQ_INTERFACE_SCSI:
    case KQ_INTERFACE_FIREWIRE:
        if (IsScsiLike(d.dwInterfaceType))
            return SameText(ids.text.szFirst, sizeof ids.text.szFirst, mine.text.szFirst, sizeof mine.text.szFirst);
        return SameText(ids.text.szSecond, sizeof ids.text.szSecond, mine.text.szSecond, sizeof mine.text.szSecond);
    case KQ_INTERFACE_DUAL_USB:
        // Both id pairs must agree in order, and a plain USB description does not accept the
        // device even if its one pair fits.
        return d.dwInterfaceType == KQ_INTERFACE_DUAL_USB && mine.usb.VID == ids.usb.VID &&
               mine.usb.PID == ids.usb.PID && mine.usb.VID2 == ids.usb.VID2 && mine.usb.PID2 == ids.usb.PID2;
    case KQ_INTERFACE_TCPIP:
        if (d.dwInterfaceType != KQ_INTERFACE_TCPIP && d.dwInterfaceType != KQ_INTERFACE_VIRTUAL) return false;
        // A description without a first text accepts any vendor.
        return mine.text.szFirst[0] == '\0' ||
               SameText(vendor, vendorSize, mine.text.szFirst, sizeof mine.text.szFirst);
    default: return false;
    }
}

}  // namespace

CDeviceDescription::CDeviceDescription() { Reset(0, nullptr, nullptr); }

CDeviceDescription::CDeviceDescription(uint32_t type, const char *modelClass, CScannerFactory factory, uint16_t vid,
                                       uint16_t pid)
{
    // Must come before the ids are set, since Reset zeroes the whole id area. The constructor with
    // four ids delegates to this one for the same reason and adds its second pair afterwards.
    Reset(type, modelClass, factory);
    ids.usb.VID = vid;
    ids.usb.PID = pid;
}

CDeviceDescription::CDeviceDescription(uint32_t type, const char *modelClass, CScannerFactory factory, uint16_t vid,
                                       uint16_t pid, uint16_t vid2, uint16_t pid2)
    : CDeviceDescription(type, modelClass, factory, vid, pid)
{
    ids.usb.VID2 = vid2;
    ids.usb.PID2 = pid2;
}

CDeviceDescription::CDeviceDescription(uint32_t type, const char *modelClass, CScannerFactory factory,
                                       const char *first, const char *second)
{
    Reset(type, modelClass, factory);
    // The result is dropped, so a text that is too long stays cut here, whereas ParseTarget
    // rejects the whole target.
    SetTexts(first, second);
}

bool CDeviceDescription::SetTexts(const char *first, const char *second)
{
    char *raw = reinterpret_cast<char *>(ids.raw);
    constexpr size_t kFirst = sizeof ids.text.szFirst;
    // Kept in a variable so that the second text is written even when the first does not fit.
    // Writing at raw + kFirst relies on the second text starting right after the first and filling
    // the rest of the area.
    bool fits = CopyBoundedText(raw, kFirst, first);
    return CopyBoundedText(raw + kFirst, sizeof ids.raw - kFirst, second) && fits;
}

CDeviceDescription::CDeviceDescription(const char *target)
{
    Reset(0, nullptr, nullptr);
    // A failed parse can leave fields half set: "usb:0x1234:0x10000" has already stored the type
    // and VID when the PID is refused. The second Reset removes them. A null target counts as
    // parsed and keeps the defaults.
    if (!ParseTarget(target)) Reset(0, nullptr, nullptr);
}

void CDeviceDescription::Reset(uint32_t type, const char *modelClass, CScannerFactory factory)
{
    std::memset(szModelClass, 0, sizeof szModelClass);
    CopyBoundedText(szModelClass, modelClass != nullptr ? modelClass : "?");
    // Clears the numbers and both texts at once, so whatever a constructor does not set reads as 0
    // or empty.
    std::memset(&ids, 0, sizeof ids);
    std::memset(SerialNumber, 0, sizeof SerialNumber);
    dwInterfaceType = type;
    pfnCreate = factory;
}

bool CDeviceDescription::CheckMatch(const KqDrvDeviceInformation *info) const
{
    if (info == nullptr) return false;
    // For a found device the vendor comes from VendorName, not from the id area; only the TCPIP
    // case uses it.
    return Matches(*this, static_cast<uint32_t>(info->dwInterfaceType), info->ids, info->VendorName,
                   sizeof info->VendorName, info->SerialNumber, sizeof info->SerialNumber);
}

bool CDeviceDescription::CheckMatch(const CDeviceDescription *other) const
{
    if (other == nullptr) return false;
    // The first text of the other description stands in for the vendor name. The empty serial
    // makes Matches skip the serial test.
    return Matches(*this, other->dwInterfaceType, other->ids, other->ids.text.szFirst, sizeof other->ids.text.szFirst,
                   "", 1);
}

void CDeviceDescription::FillDeviceName(KqDrvDeviceInformation *info)
{
    // The record is both source and destination, and info must not be null.
    FormatDeviceTarget(*info, info->DeviceName, sizeof info->DeviceName);
}

int CDeviceDescription::GetDescriptionString(char *text) const
{
    if (text == nullptr) return 0;
    // The longest form, two bounded texts of the id area, fits in 512 bytes.
    constexpr size_t kSize = 512;
    // The precision given to %.*s must be an int, and it stops the read at the end of a field
    // without a terminator.
    const int first = static_cast<int>(BoundedLength(ids.text.szFirst));
    const int second = static_cast<int>(BoundedLength(ids.text.szSecond));
    int n;
    switch (dwInterfaceType) {
    case 0: n = std::snprintf(text, kSize, "None"); break;
    // Ids are padded to four upper-case hex digits: 0x4A9 and 0x1F print as "USB 04A9:001F".
    case KQ_INTERFACE_USB: n = std::snprintf(text, kSize, "USB %04X:%04X", ids.usb.VID, ids.usb.PID); break;
    case KQ_INTERFACE_SCSI:
        n = std::snprintf(text, kSize, "SCSI %.*s %.*s", first, ids.text.szFirst, second, ids.text.szSecond);
        break;
    case KQ_INTERFACE_FIREWIRE:
        n = std::snprintf(text, kSize, "Firewire %.*s %.*s", first, ids.text.szFirst, second, ids.text.szSecond);
        break;
    case KQ_INTERFACE_DUAL_USB:
        n = std::snprintf(text, kSize, "Dual USB %04X:%04X+%04X:%04X", ids.usb.VID, ids.usb.PID, ids.usb.VID2,
                          ids.usb.PID2);
        break;
    case KQ_INTERFACE_TCPIP:
        n = std::snprintf(text, kSize, "TCPIP %.*s %.*s", first, ids.text.szFirst, second, ids.text.szSecond);
        break;
    case KQ_INTERFACE_VIRTUAL: n = std::snprintf(text, kSize, "Virtual USB %04X:%04X", ids.usb.VID, ids.usb.PID); break;
    default: n = std::snprintf(text, kSize, "???"); break;
    }
    return n;
}
