// The companion service's greeting, the first text it sends on a connection.
#pragma once

#include <cstddef>
#include <cstdint>

// The outcome of a greeting, with the status numbers the connect logs.
enum class GreetingStatus : int {
    kAccepted = 0,
    kWrongDevice = 4,  // also a receive error or an unreadable greeting
    kNoDevice = 5,
    kBusy = 6,
    kRealDevicePlugin = 7,
};

// The longest greeting read: 126 bytes of text.
constexpr size_t kMaxGreetingBytes = 126;

// Judges a greeting: "BUSY" or a text beginning "BUSY_", "HAVEREALDEVICEPLUGIN"
// and "NODEVICE" (case ignored) refuse; otherwise it must read "%x&%x&%s" with
// both ids equal and the serial number equal in any letter case (nothing
// after the second '&' is an empty serial number). Only the first
// kMaxGreetingBytes bytes are looked at.
GreetingStatus ParseGreeting(const char *text, size_t length, uint16_t vid, uint16_t pid, const char *serial);
