/*
 * Keeps a deep copy of a caller's settings record, so that the caller may release its own strings
 * and array afterwards. Initialize checks the record's head, has the whole record duplicated and
 * only then replaces the copy it held. The getters read that copy and give null, 0 or -1 while
 * there is none. All memory comes from the C allocator, and one release function frees both
 * finished and half-built copies.
 */
#include "driver/core/CDriverSetting.h"

#include <cstdlib>
#include <cstring>

CDriverSetting::~CDriverSetting() { Free_DRIVERSETTING_VER200(pSetting); }

bool CDriverSetting::Initialize(const void *record)
{
    if (record == nullptr) return false;
    // The head first: a record that says it is shorter is not read further.
    uint16_t head[2];
    std::memcpy(head, record, sizeof head);
    // The version must be exactly 200, but a larger size is accepted: of a record that says 300
    // bytes, only the first 282 are read.
    if (head[0] != 200 || head[1] < sizeof(DRIVERSETTING_VER200)) return false;
    DRIVERSETTING_VER200 setting;
    std::memcpy(&setting, record, sizeof setting);
    // The new copy is made before the old one is freed, so a failed call leaves the earlier
    // settings in force.
    DRIVERSETTING_VER200 *copy = Dup_DRIVERSETTING_VER200(&setting);
    if (copy == nullptr) return false;
    Free_DRIVERSETTING_VER200(pSetting);
    pSetting = copy;
    return true;
}

// The returned string belongs to the holder. It is valid until the next successful Initialize or
// the holder's end, and must not be freed by the caller.
const char *CDriverSetting::GetSavePath() const { return pSetting ? pSetting->pSavePath : nullptr; }
const char *CDriverSetting::GetCachePath() const { return pSetting ? pSetting->pCachePath : nullptr; }
uint32_t CDriverSetting::GetGrantDevCount() const { return pSetting ? pSetting->dwGrantDevCount : 0; }

int CDriverSetting::GetGrantDevFd(int index) const
{
    // Negative values are refused before the cast, which would turn them into large unsigned
    // numbers. With a count of 3, indexes 0 to 2 are valid and 3 gives -1.
    if (pSetting == nullptr || index < 0 || static_cast<uint32_t>(index) >= pSetting->dwGrantDevCount) return -1;
    return pSetting->pGrantDevFd[index];
}

DRIVERSETTING_VER200 *CDriverSetting::Dup_DRIVERSETTING_VER200(const DRIVERSETTING_VER200 *record)
{
    if (record == nullptr || record->pSavePath == nullptr || record->pCachePath == nullptr) return nullptr;
    // Zeroed memory matters: pointers not yet filled are null, so the release below can free a
    // partly built copy.
    auto *copy = static_cast<DRIVERSETTING_VER200 *>(std::calloc(1, sizeof(DRIVERSETTING_VER200)));
    if (copy == nullptr) return nullptr;
    copy->wVersion = record->wVersion;
    copy->wSize = record->wSize;
    copy->pSavePath = Dup_cstring(record->pSavePath);
    copy->pCachePath = Dup_cstring(record->pCachePath);
    copy->dwGrantDevCount = record->dwGrantDevCount;
    bool ok = copy->pSavePath != nullptr && copy->pCachePath != nullptr;
    if (ok && record->dwGrantDevCount > 0) {
        // A count above 0 with no array makes the whole record fail, while a count of 0 leaves the
        // pointer null and is accepted. GetGrantDevFd can thus index the array without a null
        // test.
        copy->pGrantDevFd = record->pGrantDevFd ? Dup_ints(record->pGrantDevFd, record->dwGrantDevCount) : nullptr;
        ok = copy->pGrantDevFd != nullptr;
    }
    if (!ok) {
        Free_DRIVERSETTING_VER200(copy);
        return nullptr;
    }
    RemoveLastSeparator(copy->pSavePath);
    RemoveLastSeparator(copy->pCachePath);
    return copy;
}

void CDriverSetting::Free_DRIVERSETTING_VER200(DRIVERSETTING_VER200 *record)
{
    if (record == nullptr) return;
    std::free(record->pSavePath);
    std::free(record->pCachePath);
    std::free(record->pGrantDevFd);
    std::free(record);
}

char *CDriverSetting::Dup_cstring(const char *text)
{
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(length));
    if (copy != nullptr) std::memcpy(copy, text, length);
    return copy;
}

int *CDriverSetting::Dup_ints(const int *values, uint32_t count)
{
    if (values == nullptr || count == 0) return nullptr;
    int *copy = static_cast<int *>(std::malloc(sizeof(int) * count));
    if (copy != nullptr) std::memcpy(copy, values, sizeof(int) * count);
    return copy;
}

void CDriverSetting::RemoveLastSeparator(char *text)
{
    if (text == nullptr) return;
    size_t length = std::strlen(text);
    // Only one trailing separator goes, of either kind: "a/b/" becomes "a/b", and "a/b//" becomes
    // "a/b/".
    if (length > 0 && (text[length - 1] == '/' || text[length - 1] == '\\')) text[length - 1] = '\0';
}
