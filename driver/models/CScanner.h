// The model object of a device: made at discovery by the factory of the
// matching device configuration entry and owned by the per-device record.
#pragma once

#include "driver/core/kqobj.h"

class CScanner : public KQObj {
public:
    CScanner() = default;
    virtual ~CScanner() = default;
    CScanner(const CScanner &) = delete;
    CScanner &operator=(const CScanner &) = delete;
};
