// Holder of a private copy of the settings record that an application may
// pass to KQInitializeDriverEx. The driver never makes one, so the settings
// are accepted and not used; the holder is kept for the record's form.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct DRIVERSETTING_VER200 {
    uint16_t wVersion;
    uint16_t wSize;
    char *pSavePath;
    char *pCachePath;
    uint32_t dwGrantDevCount;
    int *pGrantDevFd;
    uint8_t bReserved[250];
};
#pragma pack(pop)
static_assert(sizeof(DRIVERSETTING_VER200) == 282);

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
