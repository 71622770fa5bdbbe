// The companion service's greeting on any bytes, judged against ids and a
// serial number taken from the input's first bytes.
#include <cstdint>
#include <string>

#include "driver/io/tcp/greeting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5) return 0;
    const uint16_t vid = static_cast<uint16_t>(data[0] | (data[1] << 8));
    const uint16_t pid = static_cast<uint16_t>(data[2] | (data[3] << 8));
    const size_t serialLength = data[4] % 16 < size - 5 ? data[4] % 16 : size - 5;
    const std::string serial(reinterpret_cast<const char *>(data + 5), serialLength);
    const uint8_t *greeting = data + 5 + serialLength;
    ParseGreeting(reinterpret_cast<const char *>(greeting), size - 5 - serialLength, vid, pid, serial.c_str());
    return 0;
}
