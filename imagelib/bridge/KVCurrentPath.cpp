#include "imagelib/bridge/KVCurrentPath.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "imagelib/base/KVDebugLog.h"

namespace {

std::mutex gPathLock;
char strCurrentPath[KVCurrentPathSize] = "";
size_t nStrPathLen = 0;
bool bPathKnown = false;  // found, or the map could not be read (an empty folder is remembered)

// The folder of the mapping that holds `address`, or an empty text.
std::string FolderOfMapping(std::ifstream &maps, uintptr_t address, int *pnLine)
{
    std::string line;
    for (int n = 1; std::getline(maps, line); ++n) {
        size_t first = line.find('/');
        if (first == std::string::npos) continue;
        uintptr_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &start, &end) != 2) continue;
        if (start > address || end <= address) continue;
        *pnLine = n;
        return line.substr(first, line.rfind('/') - first + 1);
    }
    return {};
}

// Searches the process map once the lock is held.
void SearchOwnFolder()
{
    char mapsName[64];
    std::snprintf(mapsName, sizeof mapsName, "/proc/%d/maps", static_cast<int>(getpid()));
    std::ifstream maps(mapsName);
    if (!maps) {
        KVLOG(1, "Read process maps failed: %s, return null string.\n", mapsName);
        strCurrentPath[0] = '\0';
        nStrPathLen = 0;
        bPathKnown = true;
        return;
    }
    int nDoGetLine = 0;
    std::string folder = FolderOfMapping(maps, reinterpret_cast<uintptr_t>(&GetCurrentPath), &nDoGetLine);
    if (folder.empty()) return;  // searched again at the next call
    // A folder cut short would name another place; one that does not fit is
    // treated as unknown.
    if (folder.size() >= KVCurrentPathSize) {
        KVLOG(1, "Warning!!Folder too long: %zu characters.\n", folder.size());
        folder.clear();
    }
    std::memcpy(strCurrentPath, folder.c_str(), folder.size() + 1);
    nStrPathLen = folder.size();
    bPathKnown = true;
    KVLOG(9, "nDoGetLine=%d, nStrPathLen=%zu, strCurrentPath=%s\n", nDoGetLine, nStrPathLen, strCurrentPath);
}

}  // namespace

long GetCurrentPath(u32 dwSize, char *strPath)
{
    if (strPath == nullptr || dwSize == 0) return 0;
    dwSize = std::min(dwSize, KVCurrentPathSize);
    strPath[0] = '\0';
    std::lock_guard<std::mutex> lock(gPathLock);
    if (bPathKnown) {
        KVLOG(10, "Return the last result.\n");
    } else {
        SearchOwnFolder();
    }
    if (!bPathKnown || nStrPathLen >= dwSize) return 0;
    std::memcpy(strPath, strCurrentPath, nStrPathLen + 1);
    return static_cast<long>(nStrPathLen);
}
