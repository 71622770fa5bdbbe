// Process-wide driver state: it exists between a successful start and the
// next stop, and is null otherwise.
#pragma once

class CScannerManager;
class CLLDMemoryManager;
class CKelvane;
class CDriverSetting;

extern CScannerManager *pManager;
extern CLLDMemoryManager *pMemManager;
extern CKelvane *pKelvane;
extern CDriverSetting *pCDriverSetting;  // never set; deleted at stop if it were
