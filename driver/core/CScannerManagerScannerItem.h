// The per-device record: one for each device the scanner manager found and
// opened, from driver start to driver stop.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem {
    CScannerManagerScannerItem *pNextItem = nullptr;

    // Last status: an IO object's code copied by the exported function that
    // met the failure, or a job failure stored by the scan engine.
    int32_t lLastStatus = 0;
    // Last message: a condition the scan engine reports without failing.
    int32_t lLastMessage = 0;
};
