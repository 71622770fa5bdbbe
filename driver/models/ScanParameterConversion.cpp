#include "driver/models/ScanParameterConversion.h"

#include <cstdint>
#include <cstring>

#include "driver/core/log/dbg.h"

namespace {

// The version is the first field of every record; the record may sit at any
// address, so it is read bytewise. A missing record is refused like a wrong
// version.
int CopyVersion200(void *out, const void *in, size_t size)
{
    if (out == nullptr || in == nullptr) return 0;
    uint16_t version;
    std::memcpy(&version, in, sizeof version);
    if (version != KQ_RECORD_VERSION) {
        DbgPrintf(1, "Not support version = %d", version);
        return 0;
    }
    std::memcpy(out, in, size);
    return 1;
}

}  // namespace

int TransToUnionScanParameter(SCANPARAMETER_UNION *out, const void *in) { return CopyVersion200(out, in, sizeof *out); }

int TransToUnionHWImageProcParm(HWIMAGEPROCPARAMETER_UNION *out, const void *in)
{
    return CopyVersion200(out, in, sizeof *out);
}
