// The CKestova line: models that use the base form of the device scan
// parameter and report flash-RAM sensor type 3.
#pragma once

#include "driver/models/CScannerModel.h"
#include "driver/models/lines/DeviceFeatureLists.h"

class CKestova : public CScannerModel {
public:
    explicit CKestova(const Device_Features *list = KestovaFeatures) : CScannerModel(list, kKestovaLine) {}
    static CScanner *Create();
};

class CBrumel : public CKestova {
public:
    explicit CBrumel(const Device_Features *list = BrumelFeatures) : CKestova(list) {}
    static CScanner *Create();
};

class CTarnic : public CKestova {
public:
    explicit CTarnic(const Device_Features *list = TarnicFeatures) : CKestova(list) {}
    static CScanner *Create();
};

// Drops a colour channel through the gamma table in binary and gray scans.
class CKestova_CorvaneColorDrop : public CKestova {
public:
    explicit CKestova_CorvaneColorDrop(const Device_Features *list = Kestova_CorvaneColorDropFeatures) : CKestova(list)
    {
    }
    static CScanner *Create();

    void AdjustSendingGammaTable(uint8_t *table, uint8_t channel, uint32_t size,
                                 const SCANPARAMETER_UNION *param) override;
};

class COsprav_OneStackOfPaperPerJob : public CKestova {
public:
    explicit COsprav_OneStackOfPaperPerJob(const Device_Features *list = Osprav_OneStackOfPaperPerJobFeatures)
        : CKestova(list)
    {
    }
    static CScanner *Create();
};
