// The CGrisel line: the model form without JPEG transfer, table E, and the
// CKestova line's answers (flash-RAM sensor type 3, JPEG boundary 16).
#pragma once

#include "driver/models/CScannerModel.h"
#include "driver/models/lines/DeviceFeatureLists.h"

// Rounds the device width down to the pixel boundary.
class CGrisel : public CScannerModel {
public:
    explicit CGrisel(const Device_Features *list = GriselFeatures);
    static CScanner *Create();
};

class CDovrin : public CGrisel {
public:
    explicit CDovrin(const Device_Features *list = DovrinFeatures);
    static CScanner *Create();

    using CScanner::SetInquiryData;
    // Stores inquiry data (without an extension) with the two JPEG
    // capability bits cleared in the caller's buffer first. Device open does
    // not use it.
    bool SetInquiryData(uint8_t *data);
};
