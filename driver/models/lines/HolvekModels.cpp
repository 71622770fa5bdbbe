/*
 * Constructs the models of one scanner line and reshapes the gamma table for CPerlit. Each
 * constructor hands its feature list down to CScannerModel and then calls UseScanRules; base
 * constructors run first, so the most derived class makes the last call. The gamma path copies the
 * values out of the table, runs them through a curve chosen by scan mode and colour filter, and
 * writes them back in place.
 */
#include "driver/models/lines/HolvekModels.h"

#include "driver/models/ScanMode.h"
#include "driver/models/SpecialGamma.h"

CHolvek::CHolvek(const Device_Features *list) : CScannerModel(list, kHolvekLine) { UseScanRules(kTableARules); }

CHolvek_DPI200with300X200::CHolvek_DPI200with300X200(const Device_Features *list) : CHolvek(list)
{
    UseScanRules(kTableCRules);
}

// UseScanRules runs three times for this class: with kTableARules, then kTableCRules, then
// kRavuskRules.
CRavusk::CRavusk(const Device_Features *list) : CHolvek_DPI200with300X200(list) { UseScanRules(kRavuskRules); }

CRavusk_DPI200with300X300::CRavusk_DPI200with300X300(const Device_Features *list) : CHolvek_DPI200with300X200(list)
{
    UseScanRules(kRavuskTableDRules);
}

CRavusk_DynamicRes::CRavusk_DynamicRes(const Device_Features *list) : CHolvek_DPI200with300X200(list)
{
    UseScanRules(kRavuskDynamicResRules);
}

CSindra::CSindra(const Device_Features *list) : CHolvek(list) { UseScanRules(kTableBRules); }

CHolvek_DPI300with300X200::CHolvek_DPI300with300X200(const Device_Features *list) : CHolvek(list)
{
    UseScanRules(kTableGRules);
}

CHolvek_DPI200with300X300::CHolvek_DPI200with300X300(const Device_Features *list) : CHolvek(list)
{
    UseScanRules(kTableDRules);
}

CHolvek_DynamicRes::CHolvek_DynamicRes(const Device_Features *list) : CHolvek(list)
{
    UseScanRules(kHolvekDynamicResRules);
}

// Each class needs its own Create. Without one, CRavusk::Create would name the inherited static
// function and build a CHolvek_DPI200with300X200.
CScanner *CHolvek::Create() { return CreateModel<CHolvek>(); }
CScanner *CHolvek_DPI200with300X200::Create() { return CreateModel<CHolvek_DPI200with300X200>(); }
CScanner *CMiravo::Create() { return CreateModel<CMiravo>(); }
CScanner *CRavusk::Create() { return CreateModel<CRavusk>(); }
CScanner *CRavusk_DPI200with300X300::Create() { return CreateModel<CRavusk_DPI200with300X300>(); }
CScanner *CRavusk_DynamicRes::Create() { return CreateModel<CRavusk_DynamicRes>(); }
CScanner *CSindra::Create() { return CreateModel<CSindra>(); }
CScanner *CPerlit::Create() { return CreateModel<CPerlit>(); }
CScanner *CHolvek_DPI300with300X200::Create() { return CreateModel<CHolvek_DPI300with300X200>(); }
CScanner *CHolvek_DPI200with300X300::Create() { return CreateModel<CHolvek_DPI200with300X300>(); }
CScanner *CHolvek_DynamicRes::Create() { return CreateModel<CHolvek_DynamicRes>(); }

void CPerlit::AdjustSendingGammaTable(uint8_t *table, uint8_t, uint32_t size, const SCANPARAMETER_UNION *param)
{
    // The device keeps the value in the second byte of each two-byte entry;
    // a one-byte table is reshaped in place byte by byte.
    GammaChannelValues q;
    // A table of another size is left exactly as it came.
    if (!q.Load(table, size, GammaChannelValues::EntryByte::Second)) return;
    // The copy carries the byte layout that Store needs, and holds the original values for modes
    // and filters that no branch below handles. q stays unchanged as the source of the lookup.
    GammaChannelValues r = q;
    uint8_t filter = param->ColorFilter;
    // The full mode is compared, so a mode with a transfer byte, such as 0x6000002, matches
    // neither this test nor the gray one.
    bool binary = param->ScanMode == scanmode::kLineart || param->ScanMode == scanmode::kHalftone;
    if (binary && filter >= 1 && filter <= 3) {
        // With low 0 and high 255 each index maps to itself, so the values come out unchanged.
        MakeSpecialGamma(q.values, r.values, 1.0, 0, 0, 255, 0);
    } else if (param->ScanMode == scanmode::kGray) {
        // Entry 0 takes the value at 31, entry 52 the one at 126 + 31 = 157, and entries from 93
        // up take the last value. The other two filters work alike with their own lift and end
        // point.
        if (filter == 1) MakeSpecialGamma(q.values, r.values, 1.0, 31, 0, 105, 0);
        if (filter == 2) MakeSpecialGamma(q.values, r.values, 1.0, 21, 0, 71, 0);
        if (filter == 3) MakeSpecialGamma(q.values, r.values, 1.0, 15, 0, 75, 0);
    }
    r.Store(table);
}
