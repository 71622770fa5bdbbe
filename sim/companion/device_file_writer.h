// The companion service's device file: "Documents/Brox/Brox.json" under a
// home directory, naming the scanner the service offers and where.
#pragma once

#include <cstdint>
#include <string>

namespace kqsim {

struct DeviceFileFields {
    std::string vendor;
    std::string product;
    std::string serial;
    uint16_t wVendorId = 0;
    uint16_t wProductId = 0;
    std::string address = "127.0.0.1";
    uint16_t wPort = 0;
    uint32_t dwDeviceType = 0;
};

// The file's path under the home directory.
std::string DeviceFilePath(const std::string &home);
// The JSON text of the file, on one line.
std::string DeviceFileText(const DeviceFileFields &fields);
// Writes the file (directories 0700, the file 0600, replaced whole); false
// with errno set when it cannot be written.
bool WriteDeviceFile(const std::string &home, const DeviceFileFields &fields);

}  // namespace kqsim
