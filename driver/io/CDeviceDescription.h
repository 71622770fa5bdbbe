// One entry of the device configuration table, or a parsed target string:
// what kind of device it names (interface type, ids or texts, serial number)
// and, for a table entry, the factory of the device's model object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/io/KqDrvDeviceInformation.h"

class CScanner;

using CScannerFactory = CScanner *(*)();

class CDeviceDescription {
public:
    static constexpr size_t kModelClassSize = 64;
    static constexpr size_t kSerialSize = 128;
    // A parsed target string keeps at most this many ':'-separated fields;
    // text after the last kept field is ignored.
    static constexpr size_t kMaxTargetFields = 16;
    static constexpr size_t kMaxTargetLength = 256;

    // Type 0 (ends a table), model class "?", ids, texts and serial empty.
    CDeviceDescription();
    // A null model class name gives "?".
    CDeviceDescription(uint32_t type, const char *modelClass, CScannerFactory factory, uint16_t vid, uint16_t pid);
    CDeviceDescription(uint32_t type, const char *modelClass, CScannerFactory factory, uint16_t vid, uint16_t pid,
                       uint16_t vid2, uint16_t pid2);
    // The first text keeps at most 7 characters, the second at most 119.
    CDeviceDescription(uint32_t type, const char *modelClass, CScannerFactory factory, const char *first,
                       const char *second);
    // Parses a target string ("usb:0x1234:0x5678:SN01" and the other forms);
    // the interface name is compared without case. A target that cannot be
    // held whole (an id above 0xFFFF, a text or serial number longer than
    // its field) gives the default description, which matches no device.
    explicit CDeviceDescription(const char *target);

    // Whether this description accepts the found device.
    bool CheckMatch(const KqDrvDeviceInformation *info) const;
    // The same rule with the other description standing for the device, its
    // serial number left out.
    bool CheckMatch(const CDeviceDescription *other) const;
    // Writes the record's target string into its DeviceName.
    static void FillDeviceName(KqDrvDeviceInformation *info);
    // Writes the text form ("USB %04X:%04X", ...) into text, which holds at
    // least 512 bytes; its length, or 0 for a null pointer.
    int GetDescriptionString(char *text) const;

    const char *FirstText() const { return ids.text.szFirst; }
    const char *SecondText() const { return ids.text.szSecond; }

    char szModelClass[kModelClassSize];
    KqDrvDeviceIds ids;
    char SerialNumber[kSerialSize];
    uint32_t dwInterfaceType;
    CScannerFactory pfnCreate;

private:
    // The texts are written through the raw bytes of the id area, which the
    // compiler's bounds tracking follows correctly across the union.
    bool SetTexts(const char *first, const char *second);
    void Reset(uint32_t type, const char *modelClass, CScannerFactory factory);
    bool ParseTarget(const char *target);
};

static_assert(sizeof(KqDrvDeviceIds) == 128);
