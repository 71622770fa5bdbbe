// The image library's own debug log: levelled text lines appended to a file
// in the debug folder, and raw dumps of buffers into files of their own.
//
// Level word: bits 0-27 the level (a message is written when its own level
// is at most this value), bit 29 memory accounting, bit 30 raw dumps, bit 31
// every message whose own level also carries bit 31. In a message's level
// bit 31 also asks for the time mark in front of the line.
#pragma once

#include <atomic>

#include "imagelib/base/KVTypes.h"

constexpr u32 KVLevelMask = 0x0FFFFFFF;
constexpr u32 KVLevelAccounting = 0x20000000;
constexpr u32 KVLevelRawDumps = 0x40000000;
constexpr u32 KVLevelTimeMark = 0x80000000;
// Folder size including its terminator.
constexpr size_t KVDebugPathSize = 256;

extern std::atomic<u32> nDebugLevel;

inline u32 KVDebugLevel() { return nDebugLevel.load(std::memory_order_relaxed); }

// The level test of MDBG, cheap enough to run before any argument is formed.
inline bool KVLogWanted(u32 ulLevel)
{
    u32 set = KVDebugLevel();
    if (set == 0) return false;
    if ((ulLevel & KVLevelMask) <= (set & KVLevelMask)) return true;
    return (ulLevel & set & KVLevelTimeMark) != 0;
}

void MDBG(u32 ulLevel, const char *pName, const char *pPrefix, const char *pFormat, ...)
    __attribute__((format(printf, 4, 5)));
void MDBG_RAWLv(u32 ulLevel, const uchar *pData, int nSize, const char *pName);
// Image dump hook and tick counter of the library; they do nothing.
inline void MDBG_IMG(...) {}
inline void MGetTickCount() {}

void DebugVarInitilize(u32 ulLevel, const char *pFolder);
void SetFixedFolder(const char *pFolder);
// The debug folder as set; empty when none is.
const char *KVDebugPath();
// The folder used when the caller sets none: "/tmp/", or the folder named by
// KVJPG_LOG_DIR so that parallel tests keep their logs apart.
const char *KVDefaultDebugFolder();
int GetLibVersion(int nLen, char *pText);

// One library message: the level test first, then "[file:line] function "
// and the text, with the time mark.
#define KVLOG(level, fmt, ...)                                                                                         \
    do {                                                                                                               \
        if (KVLogWanted(static_cast<u32>(level) | KVLevelTimeMark))                                                    \
            MDBG(static_cast<u32>(level) | KVLevelTimeMark, "", "", "[%s:%d] %s " fmt, __FILE__, __LINE__,             \
                 __func__ __VA_OPT__(, ) __VA_ARGS__);                                                                 \
    } while (0)
// The same under a step's own name, for code whose C++ function is not the
// step a log reader looks for (an inlined inner loop, a parser helper).
// KVLOG spells __func__ in its own body rather than passing it here: as an
// argument, clang-tidy's lambda check would flag every line logged in a lambda.
#define KVLOG_IN(level, step, fmt, ...)                                                                                \
    do {                                                                                                               \
        if (KVLogWanted(static_cast<u32>(level) | KVLevelTimeMark))                                                    \
            MDBG(static_cast<u32>(level) | KVLevelTimeMark, "", "", "[%s:%d] %s " fmt, __FILE__, __LINE__,             \
                 step __VA_OPT__(, ) __VA_ARGS__);                                                                     \
    } while (0)
