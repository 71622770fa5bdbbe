// The driver log writer: formats levelled lines with process and thread ids,
// the time of day and a per-thread indent, and either hands them to a ring
// buffer drained by a writer thread of its own (buffered mode) or appends each
// line to the file at once.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "driver/core/KQDrvThreadType.h"

class CDbgPrint {
public:
    enum Flags : uint32_t {
        kTimeStamp = 1u << 0,
        kProcessThreadId = 1u << 1,
        kBuffered = 1u << 2,
        kReserved = 1u << 3,
    };

    static constexpr uint32_t kRingSize = 512u * 1024u;
    // A line, prefixes and CR LF included, holds at most this many bytes;
    // longer text is cut and the line still ends in CR LF.
    static constexpr uint32_t kMaxLineBytes = 1024u;
    static constexpr int kColumns = 8;
    // The writer thread's name, as ps and /proc show it.
    static constexpr const char kWriterThreadName[] = "kqdrv-log";

    CDbgPrint(const char *file, uint32_t flags, uint32_t level);
    ~CDbgPrint();
    CDbgPrint(const CDbgPrint &) = delete;
    CDbgPrint &operator=(const CDbgPrint &) = delete;

    // False when the ring, the line buffer or the writer thread could not be made.
    bool IsValid() const { return valid_; }
    uint32_t Level() const { return dwLevel; }
    bool Buffered() const { return blBuffered != 0; }

    int ThreadvPrintf(uint64_t thread, uint32_t level, const char *format, va_list args);
    int ThreadPrintf(uint32_t level, const char *format, ...) __attribute__((format(printf, 3, 4)));
    // Lines of the calling thread: a text as it is, or a formatted one.
    // Nothing in the driver uses them; DbgPrintf is the driver's way in.
    int Print(uint32_t level, const char *text);
    int Printf(uint32_t level, const char *format, ...) __attribute__((format(printf, 3, 4)));

    bool NewThreadColumn(uint64_t thread);
    bool DeleteThreadColumn(uint64_t thread);

    // Blocks until every line written so far has reached the file.
    void Flush();

    // Mode bit 0x100: path relative to the current save path. Low byte 1:
    // write from empty (a length of 0 deletes the file); otherwise append.
    static bool DebugSaveFileBin(const char *path, const void *data, uint32_t length, uint32_t mode);

private:
    static void *DebugPrintThread(void *self);
    void WriterLoop();
    int FormatLine(char *line, uint64_t thread, const char *format, va_list args);
    int ColumnOf(uint64_t thread) const;
    void PutInRing(const char *line, uint32_t length);

    uint32_t dwLevel;
    uint32_t blTimeStamp;
    uint32_t blProcessThreadId;
    uint32_t blBuffered;
    uint32_t blReserved;
    char szFileName[260];
    bool valid_ = false;

    // Ring: monotonically growing byte counts, so that a full ring and an
    // empty one can never be confused.
    char *pRing = nullptr;
    uint64_t qwWritten = 0;       // guarded by mRing
    uint64_t qwRead = 0;          // guarded by mRing
    bool blStop = false;          // guarded by mRing
    bool blWriterIdle = false;    // guarded by mRing: the writer waits for lines
    uint32_t dwFlushWaiters = 0;  // guarded by mRing
    // How long the writer lets lines gather before it writes them out.
    static constexpr int kGatherMs = 2;
    mutex_Info mRing;
    cond_Info cDataReady;
    cond_Info cSpaceFree;
    cond_Info cDrained;
    uint64_t hWriterThread = 0;

    crit_Info csPrint;  // serialises unbuffered appends and column changes
    std::atomic<uint64_t> dwThreadColumn[kColumns];
};
