// Holder of a private copy of the settings record that an application may
// pass to KQInitializeDriverEx. The driver never makes one, so the settings
// are accepted and not used; the places that would consult a holder (the
// log directory at log start, the driver stop and a failed start) find none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kqdriver.h"

static_assert(sizeof(DRIVERSETTING_VER200) == 282);
static_assert(offsetof(DRIVERSETTING_VER200, pSavePath) == 4);
static_assert(offsetof(DRIVERSETTING_VER200, pCachePath) == 12);
static_assert(offsetof(DRIVERSETTING_VER200, dwGrantDevCount) == 20);
static_assert(offsetof(DRIVERSETTING_VER200, pGrantDevFd) == 24);
static_assert(offsetof(DRIVERSETTING_VER200, bReserved) == 32);

class CDriverSetting {
public:
    CDriverSetting() = default;
    ~CDriverSetting();
    CDriverSetting(const CDriverSetting &) = delete;
    CDriverSetting &operator=(const CDriverSetting &) = delete;

    bool Initialize(const void *record);
    const char *GetSavePath() const;
    const char *GetCachePath() const;
    uint32_t GetGrantDevCount() const;
    int GetGrantDevFd(int index) const;

    static DRIVERSETTING_VER200 *Dup_DRIVERSETTING_VER200(const DRIVERSETTING_VER200 *record);
    static void Free_DRIVERSETTING_VER200(DRIVERSETTING_VER200 *record);
    static char *Dup_cstring(const char *text);
    static int *Dup_ints(const int *values, uint32_t count);
    static void RemoveLastSeparator(char *text);

private:
    DRIVERSETTING_VER200 *pSetting = nullptr;
};
