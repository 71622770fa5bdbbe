/*
 * Appends debug messages to named log files in one folder and writes raw dumps beside them. A
 * message passes the level test, finds its name in a small table, and is written to a file opened
 * and closed for it alone. The table, the folder and the writing share one lock that is not
 * recursive, so nothing called under it may log or set the folder. Failures drop the message
 * silently.
 */
#include "imagelib/base/KVDebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/private_files.h"

std::atomic<u32> nDebugLevel{0};

namespace {

constexpr const char *kDefaultLogName = "KVJPGDebugLog.Log";
constexpr size_t kMaxNames = 50;
constexpr size_t kNameSize = 50;  // 49 characters and the terminator
// 64 MiB.
constexpr off_t kLogSizeCap = 0x4000000;
constexpr int kOpenTries = 1024;
constexpr size_t kLineSize = 8192;

struct LogName {
    char szName[kNameSize];
    u32 ulCount;
};

// The name table and the folder. Messages come from several threads at
// once; one lock keeps the table and each message's open-write-close whole.
std::mutex gLogLock;
LogName gNames[kMaxNames];
size_t gNameCount = 0;
// The entry found last, which FindName tries before it scans the table.
size_t gCurrentName = 0;
char DebugPath[KVDebugPathSize] = "";

// Index of the name in the table, appending it when there is room; false
// when the table is full. isNew tells whether it was appended.
bool FindName(const char *name, size_t *index, bool *isNew)
{
    if (gCurrentName < gNameCount && std::strcmp(gNames[gCurrentName].szName, name) == 0) {
        *index = gCurrentName;
        *isNew = false;
        return true;
    }
    for (size_t i = 0; i < gNameCount; ++i) {
        if (std::strcmp(gNames[i].szName, name) == 0) {
            *index = gCurrentName = i;
            *isNew = false;
            return true;
        }
    }
    if (gNameCount >= kMaxNames) return false;
    // Nothing is cut here, because MDBG turns away names that do not fit.
    std::snprintf(gNames[gNameCount].szName, kNameSize, "%s", name);
    gNames[gNameCount].ulCount = 0;
    *index = gCurrentName = gNameCount++;
    *isNew = true;
    return true;
}

// Formats into a bounded line and writes it; longer texts are cut.
void WriteTextV(int fd, const char *format, va_list args)
{
    char text[kLineSize];
    int n = std::vsnprintf(text, sizeof text, format, args);
    // vsnprintf returns the length the whole text would have, so it is limited to the 8191
    // characters stored; a negative result writes nothing.
    if (n > 0) kq::files::WriteAll(fd, text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

void WriteText(int fd, const char *format, ...) __attribute__((format(printf, 2, 3)));
void WriteText(int fd, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    WriteTextV(fd, format, args);
    va_end(args);
}

unsigned long MonotonicMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long>(ts.tv_sec) * 1000UL + static_cast<unsigned long>(ts.tv_nsec) / 1000000UL;
}

}  // namespace

void MDBG(u32 ulLevel, const char *pName, const char *pPrefix, const char *pFormat, ...)
{
    // Tested before the lock, so unwanted messages do not wait for other threads.
    if (!KVLogWanted(ulLevel)) return;
    if (pName == nullptr) pName = "";
    // Too long a name is refused, not cut, since two cut names could fall on the same entry.
    if (std::strlen(pName) >= kNameSize) return;
    const char *name = pName[0] != '\0' ? pName : kDefaultLogName;

    std::lock_guard<std::mutex> lock(gLogLock);
    size_t index = 0;
    bool isNew = false;
    if (!FindName(name, &index, &isNew)) return;
    char path[KVDebugPathSize + kNameSize + 1];
    if (!kq::files::JoinPath(DebugPath, name, path, sizeof path)) return;
    int fd = kq::files::OpenPrivate(path, O_WRONLY | O_CREAT | O_APPEND, kOpenTries);
    if (fd < 0) return;

    LogName &entry = gNames[index];
    // The size is looked at on a name's first use and then every 65536 messages, so a file can
    // grow past the cap in between.
    if (isNew || (entry.ulCount & 0xFFFF) == 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size > kLogSizeCap && ftruncate(fd, 0) == 0) {
            WriteText(fd, "Delete the previous log data.\n");
            // A count of 0 makes the block below write a new start time into the emptied file.
            entry.ulCount = 0;
        }
    }
    if (isNew || entry.ulCount == 0) {
        time_t now = time(nullptr);
        struct tm local {};
        char when[64] = "";
        if (localtime_r(&now, &local) != nullptr) asctime_r(&local, when);
        WriteText(fd, "\nStart time:\t%s\n", when);
    }
    if (pFormat != nullptr && (ulLevel & KVLevelTimeMark) != 0) WriteText(fd, "%11lu => ", MonotonicMilliseconds());
    if (pPrefix != nullptr && pPrefix[0] != '\0') WriteText(fd, "%s", pPrefix);
    if (pFormat != nullptr) {
        va_list args;
        va_start(args, pFormat);
        WriteTextV(fd, pFormat, args);
        va_end(args);
    }
    close(fd);
    ++entry.ulCount;
}

void MDBG_RAWLv(u32 ulLevel, const uchar *pData, int nSize, const char *pName)
{
    u32 set = KVDebugLevel();
    if (set == 0 || pName == nullptr || pName[0] == '\0' || pData == nullptr || nSize <= 0) return;
    // A dump needs the raw-dump flag and a level no higher than the one set.
    if ((set & KVLevelRawDumps) == 0 || (ulLevel & KVLevelMask) > (set & KVLevelMask)) return;
    std::lock_guard<std::mutex> lock(gLogLock);
    char path[KVDebugPathSize + kNameSize + 1];
    if (!kq::files::JoinPath(DebugPath, pName, path, sizeof path)) return;
    // Each dump replaces the one before it under the same name.
    int fd = kq::files::OpenPrivate(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return;
    kq::files::WriteAll(fd, pData, static_cast<size_t>(nSize));
    close(fd);
}

void DebugVarInitilize(u32 ulLevel, const char *pFolder)
{
    // The level goes first, because SetFixedFolder creates the folder only when logging is on.
    nDebugLevel.store(ulLevel, std::memory_order_relaxed);
    SetFixedFolder(pFolder);
}

void SetFixedFolder(const char *pFolder)
{
    std::lock_guard<std::mutex> lock(gLogLock);
    // A null folder keeps the current one. The caller may pass the pointer from KVDebugPath back,
    // and snprintf must not copy a buffer onto itself.
    if (pFolder != nullptr && pFolder != DebugPath) std::snprintf(DebugPath, sizeof DebugPath, "%s", pFolder);
    if (DebugPath[0] != '\0' && KVDebugLevel() != 0) kq::files::MakePrivateFolder(DebugPath);
}

// Points at the shared buffer, so its text changes with a later SetFixedFolder.
const char *KVDebugPath() { return DebugPath; }

const char *KVDefaultDebugFolder()
{
    const char *folder = std::getenv("KVJPG_LOG_DIR");
    return (folder != nullptr && folder[0] != '\0') ? folder : "/tmp/";
}

int GetLibVersion(int nLen, char *pText)
{
    // The stored form of the version; blanks are dropped and commas become points.
    static constexpr char kStoredVersion[] = "1, 3, 7, 0";
    if (pText == nullptr || nLen <= 0) return 0;
    std::memset(pText, 0, static_cast<size_t>(nLen));
    int written = 0;
    for (const char *p = kStoredVersion; *p != '\0' && written < nLen; ++p) {
        if (*p == ' ') continue;
        pText[written++] = (*p == ',') ? '.' : *p;
    }
    return written;
}
