/*
 * Log lines go through DbgPrintfAlways, which passes them to the CDbgPrint writer held in pDbg, or
 * appends them to the log file itself while there is no writer. FormatConfigFilePath must run
 * before InitializeDbg, which reads CONFIG_FILE for the level, save path and buffering and then
 * makes the writer. Save path and log file name change together under gPathLock, and other code
 * works on copies taken under that lock. gdwDebugLevel and pDbg are atomics, so callers need no
 * lock to filter a line or find the writer.
 */
#include "driver/core/log/dbg.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/private_files.h"
#include "driver/core/CDriverSetting.h"
#include "driver/core/KQDrvThreadType.h"
#include "driver/core/driver_state.h"
#include "driver/core/log/DbgPrint.h"

std::atomic<uint32_t> gdwDebugLevel{0};
char CONFIG_FILE[256];

namespace {

constexpr const char kDefaultBaseDir[] = "/tmp/DrvLog";
constexpr const char kConfigName[] = "Debug.conf";
constexpr const char kLogName[] = "KQDrv.txt";

std::atomic<bool> blDebugInitialized{false};
std::atomic<CDbgPrint *> pDbg{nullptr};
char DriverPath[256];

// Guards szSavePath and szLogFile: the scan engine writes raw dumps while the
// application may redirect the log.
mutex_Info gPathLock = {PTHREAD_MUTEX_INITIALIZER, 1};
char szSavePath[256] = "/tmp/DrvLog/";
char szLogFile[256];

// Sets the save path and log file from a directory; false (and nothing
// changed) when the directory with "/" and the log name would not fit.
bool SetSavePathLocked(const char *dir)
{
    size_t length = std::strlen(dir);
    bool addSlash = length == 0 || dir[length - 1] != '/';
    size_t withSlash = length + (addSlash ? 1 : 0);
    // sizeof kLogName counts the NUL, 10 bytes for 9 characters, so the path with its slash may
    // take at most 246 of the 256 bytes. "/tmp/x" is 6 long, becomes 7 with the slash, and 7 + 10
    // passes. Testing before the first copy keeps both buffers unchanged on refusal. An empty
    // directory becomes "/".
    if (withSlash + sizeof kLogName > sizeof szLogFile) return false;
    std::memcpy(szSavePath, dir, length);
    if (addSlash) szSavePath[length] = '/';
    szSavePath[withSlash] = '\0';
    std::memcpy(szLogFile, szSavePath, withSlash);
    std::memcpy(szLogFile + withSlash, kLogName, sizeof kLogName);
    return true;
}

// Reads the configuration file, if it is present and trusted, calling the
// visitor for each "key value" line.
template <class Visitor>
bool ReadConfigFile(Visitor &&visit)
{
    int fd = kq::files::OpenPrivate(CONFIG_FILE, O_RDONLY);
    if (fd < 0) return false;
    // The check looks at the open descriptor, not the path, so the file that was checked is the
    // one that is read, even if the name is replaced meanwhile.
    if (!kq::files::IsTrustedFile(fd)) {
        close(fd);
        return false;
    }
    FILE *file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        char key[256];
        char value[256];
        if (std::sscanf(line, "%255s %255s", key, value) == 2) visit(key, value);
    }
    std::fclose(file);
    return true;
}

bool IsNamePart(const char *name)
{
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, "..") != 0;
}

}  // namespace

const char *KqLogBaseDir()
{
    const char *dir = std::getenv("KQDRV_LOG_DIR");
    return (dir != nullptr && dir[0] != '\0') ? dir : kDefaultBaseDir;
}

bool FormatConfigFilePath()
{
    int n = std::snprintf(CONFIG_FILE, sizeof CONFIG_FILE, "%s/%s", KqLogBaseDir(), kConfigName);
    // snprintf returns the length it wanted: 255 characters and the NUL just fit, 256 means the
    // path was cut. A cut path could name another file, so it is cleared instead.
    if (n < 0 || n > 255) {
        CONFIG_FILE[0] = '\0';
        return false;
    }
    return true;
}

bool ReadDebugConfigValue(const char *key, long *value)
{
    bool found = false;
    ReadConfigFile([&](const char *k, const char *v) {
        // The scan does not stop at a match, so the last of several equal keys wins. Without a
        // match *value keeps what the caller put there; text that is not a number reads as 0 and
        // counts as found.
        if (std::strcmp(k, key) == 0) {
            *value = std::strtol(v, nullptr, 10);
            found = true;
        }
    });
    return found;
}

void GetDbgSavePath(char *out, size_t size)
{
    KqMutexLock lock(&gPathLock);
    std::snprintf(out, size, "%s", szSavePath);
}

void GetDbgLogFile(char *out, size_t size)
{
    KqMutexLock lock(&gPathLock);
    std::snprintf(out, size, "%s", szLogFile);
}

void InitializeDbg(void *)
{
    if (blDebugInitialized.load()) return;

    uint32_t buffered = 1;
    bool pathRefused = false;
    char base[256];
    std::snprintf(base, sizeof base, "%s/", KqLogBaseDir());
    // A settings holder would name the folder; the driver never makes one.
    if (pCDriverSetting != nullptr && pCDriverSetting->GetSavePath() != nullptr)
        std::snprintf(base, sizeof base, "%s/", pCDriverSetting->GetSavePath());
    {
        KqMutexLock lock(&gPathLock);
        // A base cut by snprintf is 255 characters long, and 255 + 10 exceeds 256, so it is
        // refused and the built-in folder is used rather than a shortened path. The block releases
        // the lock before the visitor below takes it again.
        if (!SetSavePathLocked(base)) SetSavePathLocked("/tmp/DrvLog/");
    }
    bool trusted = ReadConfigFile([&](const char *key, const char *value) {
        if (std::strcmp(key, "DebugLevel") == 0) {
            gdwDebugLevel.store(static_cast<uint32_t>(std::strtoul(value, nullptr, 10)));
        } else if (std::strcmp(key, "SavePath") == 0) {
            KqMutexLock lock(&gPathLock);
            // The refusal is only noted here: the writer does not exist yet and a DebugLevel line
            // may still follow. The folder chosen before stays in force.
            if (!SetSavePathLocked(value)) pathRefused = true;
        } else if (std::strcmp(key, "BufferedLog") == 0) {
            buffered = std::strtoul(value, nullptr, 10) != 0 ? 1 : 0;
        }
    });

    uint32_t level = gdwDebugLevel.load();
    char logFile[256];
    GetDbgLogFile(logFile, sizeof logFile);
    if (level > 0) {
        char dir[256];
        GetDbgSavePath(dir, sizeof dir);
        kq::files::MakePrivateFolders(dir);
    }
    uint32_t flags = CDbgPrint::kTimeStamp | CDbgPrint::kProcessThreadId |
                     (buffered ? static_cast<uint32_t>(CDbgPrint::kBuffered) : 0u);
    CDbgPrint *writer = new (std::nothrow) CDbgPrint(logFile, flags, level);
    if (writer != nullptr && !writer->IsValid()) {
        delete writer;
        writer = nullptr;
    }
    // Published before the banner, so that its lines go through the writer. After a failed start
    // pDbg is null and DbgPrintfAlways appends to the file instead.
    pDbg.store(writer);

    DumpSystemEnvironmentToLog();
    if (!trusted && access(CONFIG_FILE, F_OK) == 0)
        DbgPrintf(1, "*** %s ignored: not owned by this user or writable by others", CONFIG_FILE);
    if (pathRefused) DbgPrintf(1, "*** SavePath ignored: too long");
    blDebugInitialized.store(true);
}

void TerminateDbg()
{
    // The exchange clears pDbg before the writer is destroyed, so later calls find null and use
    // the fallback. Deleting null does nothing, and clearing the flag lets InitializeDbg run
    // again.
    delete pDbg.exchange(nullptr);
    blDebugInitialized.store(false);
}

bool IsDbgInitialized() { return blDebugInitialized.load(); }

void SetDbgInf(uint32_t level, const char *path)
{
    gdwDebugLevel.store(level);
    if (path == nullptr) return;
    char dir[256];
    {
        KqMutexLock lock(&gPathLock);
        if (!SetSavePathLocked(path)) return;
        std::snprintf(dir, sizeof dir, "%s", szSavePath);
    }
    kq::files::MakePrivateFolders(dir);
}

int DbgPrintfAlways(uint32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int written = 0;
    if (CDbgPrint *writer = pDbg.load(std::memory_order_acquire)) {
        written = writer->ThreadvPrintf(GetCurrentKqThreadId(), level, format, args);
    } else {
        char logFile[256];
        GetDbgLogFile(logFile, sizeof logFile);
        if (logFile[0] != '\0') {
            char line[CDbgPrint::kMaxLineBytes];
            int n = vsnprintf(line, sizeof line - 1, format, args);
            if (n >= 0) {
                // vsnprintf was given 1023 bytes, so it stores at most 1022 characters and a NUL.
                // A text of 2000 characters is cut to 1022, the line feed replaces the NUL at
                // index 1022, and 1023 bytes are written. WriteAll takes a length, so no NUL is
                // needed.
                size_t length = static_cast<size_t>(n) < sizeof line - 2 ? static_cast<size_t>(n) : sizeof line - 2;
                line[length++] = '\n';
                int fd = kq::files::OpenPrivate(logFile, O_WRONLY | O_APPEND | O_CREAT);
                if (fd >= 0) {
                    kq::files::WriteAll(fd, line, length);
                    close(fd);
                    written = static_cast<int>(length);
                }
            }
        }
    }
    va_end(args);
    return written;
}

void DbgDumpAlways(uint32_t level, const void *data, uint32_t length)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    for (uint32_t offset = 0; offset < length; offset += 16) {
        // Seven characters for the offset, three for each of up to 16 bytes and a NUL make 56. A
        // dump of 20 bytes gives two lines, 0000 with 16 bytes and 0010 with 4.
        char text[7 + 16 * 3 + 1];
        int used = std::snprintf(text, sizeof text, "%04x : ", offset);
        for (uint32_t i = offset; i < length && i < offset + 16; ++i)
            used += std::snprintf(text + used, sizeof text - static_cast<size_t>(used), "%02x ", bytes[i]);
        DbgPrintfAlways(level, "%s", text);
    }
}

void DbgNewThread(uint64_t thread)
{
    if (CDbgPrint *writer = pDbg.load(std::memory_order_acquire)) writer->NewThreadColumn(thread);
}

void DbgDelThread(uint64_t thread)
{
    if (CDbgPrint *writer = pDbg.load(std::memory_order_acquire)) writer->DeleteThreadColumn(thread);
}

bool AppendDebugRawFile(const char *name, const void *data, uint32_t length)
{
    if (!IsNamePart(name)) return false;
    return CDbgPrint::DebugSaveFileBin(name, data, length, 0x100);
}

bool DeleteDebugRawFile(const char *name)
{
    if (!IsNamePart(name)) return false;
    char dir[256];
    GetDbgSavePath(dir, sizeof dir);
    char full[512];
    // SetSavePathLocked allows at most 246 characters, so even a name of 255, the usual Linux
    // limit, fits with its NUL: 502 of 512 bytes.
    std::snprintf(full, sizeof full, "%s%s", dir, name);
    return unlink(full) == 0;
}

int GetLLDFilePathLinux(char *path, uint32_t size)
{
    if (path == nullptr || size == 0) return 0;
    std::memset(path, 0, size);
    FILE *maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) return 0;
    const uintptr_t self = reinterpret_cast<uintptr_t>(&GetLLDFilePathLinux);
    char line[1024];
    int found = 0;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        const char *slash = std::strchr(line, '/');
        if (std::strstr(line, " r-xp ") == nullptr || slash == nullptr) continue;
        unsigned long from = 0, to = 0;
        if (std::sscanf(line, "%lx-%lx ", &from, &to) != 2) continue;
        if (self < from || self >= to) continue;
        const char *last = std::strrchr(slash, '/');
        // The last slash is kept: in "/opt/drv/libx.so" it lies 8 characters after the first, so 9
        // are copied and the result is "/opt/drv/".
        size_t length = static_cast<size_t>(last - slash) + 1;
        if (length >= size) length = size - 1;
        std::memcpy(path, slash, length);
        path[length] = '\0';
        if (path[length - 1] != '/' && length + 1 < size) path[length] = '/';
        found = 1;
        break;
    }
    std::fclose(maps);
    return found;
}

void DumpSystemEnvironmentToLog()
{
    if (!DbgLevelOn(1)) return;
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    struct utsname system {};
    const bool named = uname(&system) == 0;
    char libraryDir[256];
    GetLLDFilePathLinux(libraryDir, sizeof libraryDir);

    DbgPrintf(1, "============Debug Start============");
    DbgPrintf(1, "Date: %d/%d/%d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
              local.tm_min, local.tm_sec);
    DbgPrintf(1, "Process ID: %x", GetCurrentKqProcessId());
    DbgPrintf(1, "%s: Version %s", named ? system.sysname : "", named ? system.release : "");
    DbgPrintf(1, "Driver LLD path (%s) version = %s.%s", libraryDir, __DATE__, __TIME__);
}

const char *GetDriverPath() { return DriverPath; }

void LogToDV(char *, ...) {}

void DbgFlush()
{
    // Without a writer there is nothing to wait for, since the fallback writes each line before it
    // returns.
    if (CDbgPrint *writer = pDbg.load(std::memory_order_acquire)) writer->Flush();
}
