/*
 * Answers true only when the setting is read and nonzero.
 */
#include "driver/models/ScanRealRawSetting.h"

#include "driver/core/log/dbg.h"

bool ScanRealRawRequested()
{
    long value = 0;
    return ReadDebugConfigValue("LLDScanRealRaw", &value) && value != 0;
}
