// The driver log: levelled lines, byte dumps, per-thread indent columns and
// raw dump files, configured by "Debug.conf" and at run time.
//
// A line of level L is written when the configured level is at least L (level
// 0 writes nothing). DbgPrintf and DbgDump check the level before anything is
// formatted, so a filtered-out call costs one load and a compare.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

extern std::atomic<uint32_t> gdwDebugLevel;
extern char CONFIG_FILE[256];

inline bool DbgLevelOn(uint32_t level)
{
    uint32_t configured = gdwDebugLevel.load(std::memory_order_relaxed);
    return level <= configured && configured != 0;
}

int DbgPrintfAlways(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void DbgDumpAlways(uint32_t level, const void *data, uint32_t length);

#define DbgPrintf(level, ...) (DbgLevelOn(level) ? DbgPrintfAlways((level), __VA_ARGS__) : 0)
#define DbgDump(level, data, length)                                                                                   \
    do {                                                                                                               \
        if (DbgLevelOn(level)) DbgDumpAlways((level), (data), (length));                                               \
    } while (0)

// Log start and stop. InitializeDbg reads CONFIG_FILE, makes the writer and
// writes the start banner once per start; TerminateDbg drains and deletes it.
void InitializeDbg(void *unused);
void TerminateDbg();
bool IsDbgInitialized();

// Run-time level and directory. A null path, or one too long for the log file
// name to fit, keeps the current directory.
void SetDbgInf(uint32_t level, const char *path);

void DbgNewThread(uint64_t thread);
void DbgDelThread(uint64_t thread);

// Raw dump files in the current save path. The name is a plain file name; one
// that holds a "/" is refused.
bool AppendDebugRawFile(const char *name, const void *data, uint32_t length);
bool DeleteDebugRawFile(const char *name);

// The directory of the library's own file, ending in "/"; 0 when not found.
int GetLLDFilePathLinux(char *path, uint32_t size);
void DumpSystemEnvironmentToLog();
const char *GetDriverPath();
void LogToDV(char *, ...);

// Current save path (ending in "/") and log file, copied under their lock.
void GetDbgSavePath(char *out, size_t size);
void GetDbgLogFile(char *out, size_t size);

// The base directory of the log and of "Debug.conf": "/tmp/DrvLog", or the
// value of KQDRV_LOG_DIR when set (tests run in parallel with their own).
const char *KqLogBaseDir();
// Formats CONFIG_FILE from the base directory; false when it does not fit.
bool FormatConfigFilePath();
// Reads one decimal key of the configuration file; false when absent or the
// file is not trusted.
bool ReadDebugConfigValue(const char *key, long *value);

// Waits until the writer has put every buffered line into the file.
void DbgFlush();
