/*
 * Judges the service's greeting by testing the fixed refusal words first and then comparing both
 * hexadecimal ids and the serial number.
 */
#include "driver/io/tcp/greeting.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

GreetingStatus ParseGreeting(const char *text, size_t length, uint16_t vid, uint16_t pid, const char *serial)
{
    // The received text need not be terminated, so a bounded copy gets the NUL the string
    // functions need.
    char greeting[kMaxGreetingBytes + 1];
    if (length > kMaxGreetingBytes) length = kMaxGreetingBytes;
    std::memcpy(greeting, text, length);
    greeting[length] = '\0';

    if (strcasecmp(greeting, "BUSY") == 0 || strncasecmp(greeting, "BUSY_", 5) == 0) return GreetingStatus::kBusy;
    if (strcasecmp(greeting, "HAVEREALDEVICEPLUGIN") == 0) return GreetingStatus::kRealDevicePlugin;
    if (strcasecmp(greeting, "NODEVICE") == 0) return GreetingStatus::kNoDevice;

    unsigned int gotVid = 0;
    unsigned int gotPid = 0;
    int consumed = -1;
    // %n is not counted in the result and stays -1 when the second '&' is missing. For
    // "4a9&1234&AB12" consumed is 9, where the serial number starts.
    if (std::sscanf(greeting, "%x&%x&%n", &gotVid, &gotPid, &consumed) != 2 || consumed < 0)
        return GreetingStatus::kWrongDevice;
    // A device without a serial number is greeted with nothing after the
    // second '&', which equals an empty expected serial number.
    char gotSerial[kMaxGreetingBytes + 1] = "";
    std::sscanf(greeting + consumed, "%126s", gotSerial);
    if (gotVid != vid || gotPid != pid || serial == nullptr || strcasecmp(gotSerial, serial) != 0)
        return GreetingStatus::kWrongDevice;
    return GreetingStatus::kAccepted;
}
