// The target-string parser of CDeviceDescription.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "driver/core/bounded_text.h"
#include "driver/io/CDeviceDescription.h"

namespace {

// The fields of a target, split at every ':' of its first 256 characters.
class TargetFields {
public:
    explicit TargetFields(const char *target)
    {
        CopyBoundedText(text_, sizeof text_, target);
        char *p = text_;
        count_ = 0;
        while (count_ < CDeviceDescription::kMaxTargetFields) {
            fields_[count_++] = p;
            char *colon = std::strchr(p, ':');
            if (colon == nullptr) break;
            *colon = '\0';
            p = colon + 1;
        }
    }
    // Field n counted from 1; a field that is not present is empty.
    const char *operator[](size_t n) const { return n >= 1 && n <= count_ ? fields_[n - 1] : ""; }

private:
    char text_[CDeviceDescription::kMaxTargetLength + 1];
    const char *fields_[CDeviceDescription::kMaxTargetFields];
    size_t count_;
};

// A 16-bit id with the automatic base ("0x" hexadecimal, a leading 0 octal,
// else decimal); an empty field is 0. False for a value above 0xFFFF.
bool ParseId(const char *field, uint16_t *id)
{
    errno = 0;
    unsigned long value = field[0] != '\0' ? std::strtoul(field, nullptr, 0) : 0;
    if (errno != 0 || value > 0xFFFF || field[0] == '-') return false;
    *id = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

bool CDeviceDescription::ParseTarget(const char *target)
{
    if (target == nullptr) return true;
    TargetFields f(target);
    const char *kind = f[1];
    size_t serialField;
    if (strcasecmp(kind, "usb") == 0 || strcasecmp(kind, "virtual") == 0) {
        dwInterfaceType = strcasecmp(kind, "usb") == 0 ? KQ_INTERFACE_USB : KQ_INTERFACE_VIRTUAL;
        if (!ParseId(f[2], &ids.usb.VID) || !ParseId(f[3], &ids.usb.PID)) return false;
        serialField = 4;
    } else if (strcasecmp(kind, "scsi") == 0) {
        dwInterfaceType = KQ_INTERFACE_SCSI;
        if (!SetTexts(f[2], f[3])) return false;
        serialField = 4;
    } else if (strcasecmp(kind, "tcpip") == 0) {
        // The address and the port (fields 2 and 3) are not kept.
        dwInterfaceType = KQ_INTERFACE_TCPIP;
        if (!SetTexts(f[4], f[5])) return false;
        serialField = 6;
    } else if (strcasecmp(kind, "dualusb") == 0) {
        dwInterfaceType = KQ_INTERFACE_DUAL_USB;
        if (!ParseId(f[2], &ids.usb.VID) || !ParseId(f[3], &ids.usb.PID) || !ParseId(f[4], &ids.usb.VID2) ||
            !ParseId(f[5], &ids.usb.PID2))
            return false;
        serialField = 6;
    } else {
        // Anything else names a device by its serial number alone.
        dwInterfaceType = 0;
        serialField = 1;
    }
    return CopyBoundedText(SerialNumber, f[serialField]);
}
