// Settings of a scan parameter that the read thread, the page end, the job
// end and the JPEG decode thread all look at.
#pragma once

#include <cstdint>

#include "kqdriver.h"

// CtrlMode: the page has its fixed length (padded or cut to LineNum).
inline constexpr uint16_t kCtrlFixedSize = 0x2;

// ExtParam0 bits 4-5 at 0x10: on a multi-feed the device stops and ejects
// the sheet.
inline bool StopsAndEjectsOnMultiFeed(const SCANPARAMETER_UNION &p) { return (p.ExtParam0 & 0x30) == 0x10; }

// The JFIF writer's sampling kind of a device JPEG mode.
inline int JfifSamplingOf(uint32_t mode)
{
    switch (mode) {
    case 0x3000004: return 3;
    case 0x4000004: return 1;
    default: return 0;  // 0x5000004, 0x6000002
    }
}
