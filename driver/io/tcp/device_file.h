// The companion service's description of the scanner it offers, read from
// "%s/Documents/Brox/Brox.json" under the user's home directory.
#pragma once

#include <cstddef>
#include <cstdint>

struct CompanionDeviceFile {
    char VendorName[64];
    char ModelName[64];
    char SerialNumber[128];
    uint16_t VID;
    uint16_t PID;
    char szServiceAddress[16];  // dotted IPv4
    uint16_t wServicePort;
    uint32_t dwDeviceType;  // 1: 64 KiB bulk-in chunks, otherwise 128 KiB
};

// Largest device file read; the file is a few hundred bytes.
constexpr size_t kMaxCompanionDeviceFileBytes = 64 * 1024;

// The device file's path under $HOME into out; false, logging " can't find
// HOME path !!", without HOME, or when the path does not fit.
bool CompanionDeviceFilePath(char *out, size_t size);
// Reads the device file under $HOME. False, with the reason logged, when HOME
// is unset, the file is missing, empty, too large or malformed, or a required
// key is missing or out of range.
bool ReadCompanionDeviceFile(CompanionDeviceFile *out);
// Parses the text of a device file (CR and LF are removed first).
bool ParseCompanionDeviceText(const char *text, size_t length, CompanionDeviceFile *out);
// True for a dotted IPv4 address of four decimal octets 0 to 255.
bool IsDottedIPv4(const char *text);
