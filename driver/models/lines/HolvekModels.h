// The CHolvek line: models that choose the device resolution from a fixed
// table (or the device's resolution-pair list) and JPEG transfer themselves.
#pragma once

#include "driver/models/CScannerModel.h"
#include "driver/models/lines/DeviceFeatureLists.h"

// Base of the line. A feature list is a defaulted constructor argument throughout, so Create() can
// build a model without one while a derived class hands its own list up the chain.
class CHolvek : public CScannerModel {
public:
    explicit CHolvek(const Device_Features *list = HolvekLFeatures);
    static CScanner *Create();
};

// Scans by resolution table C: a request of 250 becomes 300 x 300, but 200 and below become 300 x
// 200.
class CHolvek_DPI200with300X200 : public CHolvek {
public:
    explicit CHolvek_DPI200with300X200(const Device_Features *list = Holvek_DPI200with300X200Features);
    static CScanner *Create();
};

// Sets no scan rules of its own, so it scans exactly as its base does and only the feature list
// differs.
class CMiravo : public CHolvek_DPI200with300X200 {
public:
    explicit CMiravo(const Device_Features *list = MiravoFeatures) : CHolvek_DPI200with300X200(list) {}
    static CScanner *Create();
};

// Shares table C with its base; what differs is the JPEG colour mode, kColorJpeg3 in place of
// kColorJpeg2.
class CRavusk : public CHolvek_DPI200with300X200 {
public:
    explicit CRavusk(const Device_Features *list = RavuskFeatures);
    static CScanner *Create();
};

// Despite its base it follows table D, so a request of 200 is scanned at 300 x 300 and not at 300
// x 200.
class CRavusk_DPI200with300X300 : public CHolvek_DPI200with300X200 {
public:
    explicit CRavusk_DPI200with300X300(const Device_Features *list = Ravusk_DPI200with300X300Features);
    static CScanner *Create();
};

// The model of the default device table.
class CRavusk_DynamicRes : public CHolvek_DPI200with300X200 {
public:
    explicit CRavusk_DynamicRes(const Device_Features *list = Ravusk_DynamicResFeatures);
    static CScanner *Create();
};

// Follows table B, where 200 is not a kept value: it still gives 200 x 200, but counts as changed.
class CSindra : public CHolvek {
public:
    explicit CSindra(const Device_Features *list = SindraFeatures);
    static CScanner *Create();
};

// Scans gray through a colour filter reshaped in the gamma table.
class CPerlit : public CHolvek {
public:
    explicit CPerlit(const Device_Features *list = PerlitFeatures) : CHolvek(list) {}
    static CScanner *Create();

    void AdjustSendingGammaTable(uint8_t *table, uint8_t channel, uint32_t size,
                                 const SCANPARAMETER_UNION *param) override;
};

// Follows table G, where even a request of 300 is scanned at 300 x 200.
class CHolvek_DPI300with300X200 : public CHolvek {
public:
    explicit CHolvek_DPI300with300X200(const Device_Features *list = Holvek_DPI300with300X200Features);
    static CScanner *Create();
};

class CHolvek_DPI200with300X300 : public CHolvek {
public:
    explicit CHolvek_DPI200with300X300(const Device_Features *list = Holvek_DPI200with300X300Features);
    static CScanner *Create();
};

// Searches the device's pair list first; table C is there for requests the search leaves without a
// pair.
class CHolvek_DynamicRes : public CHolvek {
public:
    explicit CHolvek_DynamicRes(const Device_Features *list = Holvek_DynamicResFeatures);
    static CScanner *Create();
};
