// Models of their own lines that share the CHolvek behaviour: model form of
// the device scan parameter, JPEG colour as 0x4000004.
#pragma once

#include "driver/models/CScannerModel.h"
#include "driver/models/lines/DeviceFeatureLists.h"

class CQuorel : public CScannerModel {
public:
    explicit CQuorel(const Device_Features *list = QuorelLFeatures);
    static CScanner *Create();
};

class CPellaro : public CScannerModel {
public:
    explicit CPellaro(const Device_Features *list = PellaroLFeatures);
    static CScanner *Create();
};

class CPellaro_DPI300with200X200 : public CScannerModel {
public:
    explicit CPellaro_DPI300with200X200(const Device_Features *list = Pellaro_DPI300with200X200LFeatures);
    static CScanner *Create();
};

// Cuts the pixels that rounding adds to a sheet-feeder line on the left.
class CZandor : public CScannerModel {
public:
    explicit CZandor(const Device_Features *list = ZandorLFeatures);
    static CScanner *Create();
};

class CLutema : public CZandor {
public:
    explicit CLutema(const Device_Features *list = LutemaFeatures);
    static CScanner *Create();
};
