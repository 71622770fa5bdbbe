/*
 * Gives each model its line and scan rules at construction. All of them pass kHolvekLine to the
 * base and then choose their rules in the constructor body.
 */
#include "driver/models/lines/PellaroModels.h"

CQuorel::CQuorel(const Device_Features *list) : CScannerModel(list, kHolvekLine) { UseScanRules(kTableARules); }

CPellaro::CPellaro(const Device_Features *list) : CScannerModel(list, kHolvekLine) { UseScanRules(kTableARules); }

CPellaro_DPI300with200X200::CPellaro_DPI300with200X200(const Device_Features *list) : CScannerModel(list, kHolvekLine)
{
    // Table F has no 300: a request of 300 is scanned at 200 x 200, and 301 at 600 x 600.
    UseScanRules(kTableFRules);
}

CZandor::CZandor(const Device_Features *list) : CScannerModel(list, kHolvekLine) { UseScanRules(kZandorRules); }

// The CZandor constructor runs first and sets kZandorRules, so this call has to come after it to
// put table C in place.
CLutema::CLutema(const Device_Features *list) : CZandor(list) { UseScanRules(kLutemaRules); }

CScanner *CQuorel::Create() { return CreateModel<CQuorel>(); }
CScanner *CPellaro::Create() { return CreateModel<CPellaro>(); }
CScanner *CPellaro_DPI300with200X200::Create() { return CreateModel<CPellaro_DPI300with200X200>(); }
CScanner *CZandor::Create() { return CreateModel<CZandor>(); }
CScanner *CLutema::Create() { return CreateModel<CLutema>(); }
