/*
 * Defines the process-wide driver pointers, each null until something sets it.
 */
#include "driver/core/driver_state.h"

CScannerManager *pManager = nullptr;
CLLDMemoryManager *pMemManager = nullptr;
CKelvane *pKelvane = nullptr;
CDriverSetting *pCDriverSetting = nullptr;
