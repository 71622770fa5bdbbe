/*
 * Builds page-numbered dump names and, as the shared level word allows, passes non-empty buffers
 * to MDBG_RAWLv.
 */
#include "imagelib/base/KVDumps.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "imagelib/base/KVDebugLog.h"

void KVDumpName(char *pName, size_t ulSize, const char *pPattern, unsigned nPage)
{
    const char *mark = std::strstr(pPattern, "XXXX");
    if (mark == nullptr) {
        std::snprintf(pName, ulSize, "%s", pPattern);
        return;
    }
    // Page 12345 with the pattern "inXXXX.raw" gives 12345 % 10000 = 2345, hence "in2345.raw".
    std::snprintf(pName, ulSize, "%.*s%04u%s", static_cast<int>(mark - pPattern), pPattern, nPage % 10000, mark + 4);
}

void KVDumpStream(u32 ulLevel, const uchar *pData, u64 ulSize, const char *pName)
{
    // MDBG_RAWLv takes an int size, so larger streams are skipped, not cut.
    if ((KVDebugLevel() & KVLevelRawDumps) == 0 || ulSize == 0 || ulSize > INT_MAX) return;
    MDBG_RAWLv(ulLevel, pData, static_cast<int>(ulSize), pName);
}

void KVDumpStreamForced(const uchar *pData, u64 ulSize, const char *pName)
{
    if ((KVDebugLevel() & KVLevelMask) <= 4 || ulSize == 0 || ulSize > INT_MAX) return;
    // The earlier word tells whether bit 30 was already set, so the clearing below leaves a
    // caller's own setting alone.
    const u32 before = nDebugLevel.fetch_or(KVLevelRawDumps);
    MDBG_RAWLv(1, pData, static_cast<int>(ulSize), pName);
    if ((before & KVLevelRawDumps) == 0) nDebugLevel.fetch_and(~KVLevelRawDumps);
}
