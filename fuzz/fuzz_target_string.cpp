// Target strings on any text: the parser keeps every field within its own
// size, and a parsed description's text form and target string stay in
// their buffers.
#include <cstdint>
#include <string>

#include "driver/io/CDeviceDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string target(reinterpret_cast<const char *>(data), size);
    CDeviceDescription description(target.c_str());
    char text[512];
    description.GetDescriptionString(text);

    KqDrvDeviceInformation info{};
    info.dwInterfaceType = static_cast<int32_t>(description.dwInterfaceType);
    info.ids = description.ids;
    for (size_t i = 0; i < sizeof info.SerialNumber; ++i) info.SerialNumber[i] = description.SerialNumber[i];
    CDeviceDescription::FillDeviceName(&info);
    description.CheckMatch(&info);
    return 0;
}
