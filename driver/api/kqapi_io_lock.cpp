// The application's hold of a device's IO lock over several calls.
#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/io/IoObject.h"

extern "C" {

KQ_API long KQIOLock(unsigned int /*dwReserved*/, unsigned int *phDevice)
{
    return KqDeviceFunction("KQIOLock", phDevice, [&](KqCall &c) -> long {
        IoObject &io = *c.item->pIoObject;
        if (!io.IoLockHold()) c.FailWith(io);
        return 0;
    });
}

// Ends one hold, whoever took it; with none held it changes nothing.
KQ_API long KQIOUnlock(unsigned int /*dwReserved*/, unsigned int *phDevice)
{
    return KqDeviceFunction("KQIOUnlock", phDevice, [&](KqCall &c) -> long {
        c.item->pIoObject->IoLockRelease();
        return 0;
    });
}

}  // extern "C"
