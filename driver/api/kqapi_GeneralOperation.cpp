// The general tagged operation: device settings that have no function of
// their own, read or written by tag.
#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/device/general/general_operation.h"

namespace {

const char *OperationName(unsigned int operation)
{
    switch (operation) {
    case KQ_GENERAL_READ: return "Read";
    case KQ_GENERAL_WRITE: return "Write";
    default: return "Unknow";
    }
}

}  // namespace

extern "C" {

KQ_API long KQGeneralOperation(unsigned int dwReserved, unsigned int *phDevice, unsigned int dwOperation,
                               uint32_t dwTag, DDS_DATA_TYPE eDataType, uint32_t dwCount, void *pData)
{
    return KqDeviceFunction("KQGeneralOperation", phDevice, [&](KqCall &c) -> long {
        DbgPrintf(1, "  Operation=%s, Tag=%d(0x%x), DataType=0x%x , Data Count=%d", OperationName(dwOperation),
                  static_cast<int>(dwTag), dwTag, static_cast<unsigned>(eDataType), static_cast<int>(dwCount));
        bool done = false;
        if (dwOperation == KQ_GENERAL_READ)
            done = GeneralRead(dwReserved, phDevice, c.item, dwTag, eDataType, dwCount, pData);
        else if (dwOperation == KQ_GENERAL_WRITE)
            done = GeneralSend(dwReserved, phDevice, c.item, dwTag, eDataType, dwCount, pData);
        else
            // An operation that is neither is a malformed argument, not the
            // outcome of whatever failed last.
            c.Fail(KQ_ERR_PARAMETER);
        // A failed tag leaves its reason in the record's last status.
        if (!done) KqThrow();
        return 0;
    });
}

}  // extern "C"
