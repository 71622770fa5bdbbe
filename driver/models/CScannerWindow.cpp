/*
 * Fills a window descriptor from a scan parameter set and the manager's control ID; the short
 * overload describes newScanParameter, the settings sent to the device.
 */
#include "driver/core/CScannerManager.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"

void CScanner::GetWindowDescriptor(KQ_WindowDataSet_VER2 *out, const SCANPARAMETER_UNION *p)
{
    DbgPrintf(2, "=>CScanner::GetWindowDescriptor");
    BuildWindowDescriptor(CScannerManager::GetCtrlID(), *p, out);
    DbgPrintf(2, "<=CScanner::GetWindowDescriptor");
}

void CScanner::GetWindowDescriptor(KQ_WindowDataSet_VER2 *out) const { GetWindowDescriptor(out, &newScanParameter); }
