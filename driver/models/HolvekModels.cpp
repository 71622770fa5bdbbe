/*
 * Builds the models of one scanner line, whose constructors differ in the rule table they pass to
 * UseScanRules. Base constructors run first, so a model's own UseScanRules call comes after those
 * of its bases. The feature list goes unchanged up the chain to CScannerModel, where CHolvek adds
 * kHolvekLine. Each Create makes its own class through CreateModel and returns it as a CScanner
 * pointer.
 */
#include "driver/models/HolvekModels.h"


CHolvek::CHolvek(const Device_Features *list) : CScannerModel(list, kHolvekLine) { UseScanRules(kTableARules); }

CHolvek_DPI200with300X200::CHolvek_DPI200with300X200(const Device_Features *list) : CHolvek(list)
{
    UseScanRules(kTableCRules);
}

// Three calls run in turn: kTableARules from CHolvek, kTableCRules from the direct base, then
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

// Derives straight from CHolvek, so kTableCRules is not applied on the way to kTableBRules.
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
