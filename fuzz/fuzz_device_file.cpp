// The companion service's device file and the JSON reader under it on any
// text: every copy into the record's fixed fields is bounded, and no query
// path reads past the text or the tree.
#include <cstdint>
#include <string>

#include "driver/io/tcp/device_file.h"
#include "driver/io/tcp/mJSONParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    CompanionDeviceFile file;
    ParseCompanionDeviceText(text, size, &file);

    const std::string ended(text, size);
    mJSONParser parser;
    long position = 0;
    if (!parser.Load(ended.c_str(), &position)) return 0;
    static const char *const kPaths[] = {"VendorName", "SerialNo", "a.b",  "a.b.c", "list[12]", "a[0].b",
                                         "a[",         "[1]",      "a[x]", ".",     "a..b",     "a[99999999999]"};
    for (const char *path : kPaths) {
        char *value = nullptr;
        int type = 0;
        parser.GetKeyValue(path, &value, &type);
    }
    return 0;
}
