/*
 * Writes debug lines to a file, either directly or through a ring buffer that a writer thread
 * empties. Each print call formats its line in a buffer on its own stack, then appends it to the
 * file under csPrint or copies it into the ring under mRing. The ring is tracked by two running
 * byte counts, written and read, whose difference is the unread data. The writer takes everything
 * between them, writes it with the lock released, and then moves the read count, which frees space
 * and ends a Flush.
 */
#include "driver/core/log/DbgPrint.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/private_files.h"
#include "driver/core/log/dbg.h"

namespace {

// Local hour, minute and second of the current second, cached per thread:
// localtime_r is far dearer than the rest of a log line.
struct TimeOfDay {
    int hour, minute, second, usec;
};

TimeOfDay CurrentTimeOfDay()
{
    thread_local time_t cachedSecond = -1;
    thread_local struct tm cachedTm {
    };
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The start value -1 forces a conversion on each thread's first line; after that, lines within
    // the same second reuse the result.
    if (now.tv_sec != cachedSecond) {
        localtime_r(&now.tv_sec, &cachedTm);
        cachedSecond = now.tv_sec;
    }
    // The microseconds come from the fresh clock reading, since only the broken-down time is
    // cached.
    return {cachedTm.tm_hour, cachedTm.tm_min, cachedTm.tm_sec, static_cast<int>(now.tv_usec)};
}

// The process id, read once and again in a forked child: getpid is a system
// call, and every line carries the id.
std::atomic<uint32_t> gCachedPid{0};

uint32_t ProcessId()
{
    uint32_t pid = gCachedPid.load(std::memory_order_relaxed);
    // Zero means not read yet. Threads that race here store the same id, so relaxed ordering is
    // enough.
    if (pid == 0) {
        // The static initialiser registers the fork handler once per process. Without the reset a
        // forked child would go on printing its parent's id.
        static const bool registered = [] {
            pthread_atfork(nullptr, nullptr, [] { gCachedPid.store(0, std::memory_order_relaxed); });
            return true;
        }();
        (void)registered;
        pid = GetCurrentKqProcessId();
        gCachedPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// Hand-made number formatting for the prefix of every line: the same text
// as "%x" and "%d", without the cost of a format parse.
char *PutHex(char *out, uint32_t value)
{
    // Eight digits hold any 32-bit value. They are produced lowest first and copied out in
    // reverse, and the do loop makes zero come out as "0".
    char digits[8];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

char *PutDec(char *out, uint32_t value, int minDigits)
{
    // Ten digits hold the largest 32-bit value, so minDigits must not exceed 10. With minDigits 6,
    // 1234 becomes 001234, as a fraction of a second needs.
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < minDigits) digits[n++] = '0';
    while (n > 0) *out++ = digits[--n];
    return out;
}

// Writes "%x-%x:" with the process and thread ids and/or
// "[%d:%d:%d.%06d] : " with the time of day; at most 46 bytes.
int PutPrefix(char *line, bool ids, bool time, uint64_t thread)
{
    char *p = line;
    if (ids) {
        p = PutHex(p, ProcessId());
        *p++ = '-';
        // Only the low 32 bits of the thread id are printed, while the columns compare the full
        // id.
        p = PutHex(p, static_cast<uint32_t>(thread));
        *p++ = ':';
    }
    if (time) {
        TimeOfDay t = CurrentTimeOfDay();
        *p++ = '[';
        p = PutDec(p, static_cast<uint32_t>(t.hour), 1);
        *p++ = ':';
        p = PutDec(p, static_cast<uint32_t>(t.minute), 1);
        *p++ = ':';
        p = PutDec(p, static_cast<uint32_t>(t.second), 1);
        *p++ = '.';
        p = PutDec(p, static_cast<uint32_t>(t.usec), 6);
        std::memcpy(p, "] : ", 4);
        p += 4;
    }
    // No terminator is written; the caller continues the line at the returned length.
    return static_cast<int>(p - line);
}

}  // namespace

CDbgPrint::CDbgPrint(const char *file, uint32_t flags, uint32_t level)
    : dwLevel(level), blTimeStamp(flags & kTimeStamp), blProcessThreadId((flags & kProcessThreadId) >> 1),
      blBuffered((flags & kBuffered) >> 2), blReserved((flags & kReserved) >> 3)
{
    std::snprintf(szFileName, sizeof szFileName, "%s", file != nullptr ? file : "");
    for (auto &column : dwThreadColumn) column.store(0, std::memory_order_relaxed);
    // All handles are marked invalid before any is created, because the constructor can return
    // early at several points and the destructor still destroys every one of them. valid_ is set
    // only on the paths that succeed.
    InitialInvalidKqMutex(&mRing);
    InitialInvalidKqCondition(&cDataReady);
    InitialInvalidKqCondition(&cSpaceFree);
    InitialInvalidKqCondition(&cDrained);
    InitialInvalidKqCriticalSection(&csPrint);
    if (dwLevel == 0) {
        valid_ = true;  // a writer at level 0 writes nothing and needs nothing
        return;
    }
    // The constructing thread takes column 0, so its lines are not indented.
    dwThreadColumn[0].store(GetCurrentKqThreadId(), std::memory_order_relaxed);
    if (!CreateKqCriticalSection(&csPrint)) return;
    if (!blBuffered) {
        valid_ = true;
        return;
    }
    if (!CreateKqMutex(&mRing) || !CreateKqCondition(&cDataReady) || !CreateKqCondition(&cSpaceFree) ||
        !CreateKqCondition(&cDrained))
        return;
    pRing = static_cast<char *>(std::malloc(kRingSize));
    if (pRing == nullptr) return;
    // The thread starts last because WriterLoop uses the mutex, the conditions and the ring at
    // once.
    if (!CreateKqThread(&hWriterThread, &CDbgPrint::DebugPrintThread, this, nullptr)) {
        // A zero handle tells the destructor and Flush that there is no writer to wait for.
        hWriterThread = 0;
        return;
    }
    pthread_setname_np(static_cast<pthread_t>(hWriterThread), kWriterThreadName);
    valid_ = true;
}

CDbgPrint::~CDbgPrint()
{
    if (hWriterThread != 0) {
        LockKqMutex(&mRing);
        // Set under the mutex, so the writer cannot test the flag, miss the signal and then sleep
        // for good.
        blStop = true;
        SignalKqCondition(&cDataReady);
        UnlockKqMutex(&mRing);
        WaitKqThread(&hWriterThread);  // the writer drains the ring before it ends
        hWriterThread = 0;
    }
    DestroyKqCondition(&cDrained);
    DestroyKqCondition(&cSpaceFree);
    DestroyKqCondition(&cDataReady);
    DestroyKqMutex(&mRing);
    DestroyKqCriticalSection(&csPrint);
    std::free(pRing);
}

int CDbgPrint::ColumnOf(uint64_t thread) const
{
    // Read without csPrint, which is why the slots are atomic. A thread without a slot shares
    // column 0.
    for (int i = 0; i < kColumns; ++i)
        if (dwThreadColumn[i].load(std::memory_order_relaxed) == thread) return i;
    return 0;
}

bool CDbgPrint::NewThreadColumn(uint64_t thread)
{
    // At level 0 the constructor returns before creating csPrint, so the lock below must not be
    // reached.
    if (dwLevel == 0) return false;
    KqCriticalSectionLock lock(&csPrint);
    for (auto &column : dwThreadColumn) {
        // A slot holding 0 is free. An id that is already present is not looked for, so adding it
        // twice uses two slots.
        if (column.load(std::memory_order_relaxed) == 0) {
            column.store(thread, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

bool CDbgPrint::DeleteThreadColumn(uint64_t thread)
{
    if (dwLevel == 0) return false;
    KqCriticalSectionLock lock(&csPrint);
    for (auto &column : dwThreadColumn) {
        if (column.load(std::memory_order_relaxed) == thread) {
            column.store(0, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

int CDbgPrint::FormatLine(char *line, uint64_t thread, const char *format, va_list args)
{
    const int capacity = static_cast<int>(kMaxLineBytes) - 2;  // room for CR LF
    int used = PutPrefix(line, blProcessThreadId != 0, blTimeStamp != 0, thread);
    // Each column indents by four spaces, so column 3 gives twelve; the loop stops early if the
    // line has no room.
    for (int column = ColumnOf(thread); column > 0 && used + 4 <= capacity; --column) {
        std::memcpy(line + used, "    ", 4);
        used += 4;
    }
    if (used < capacity) {
        // The extra byte is for vsnprintf's terminator, which may land in the space kept for CR LF
        // and is overwritten there.
        int n = vsnprintf(line + used, static_cast<size_t>(capacity - used) + 1, format, args);
        // vsnprintf returns the full length even when it cuts the text: with 100 bytes left and a
        // message of 250, used grows by 100. An error leaves just the prefix.
        if (n > 0) used += (n > capacity - used) ? capacity - used : n;
    }
    line[used++] = '\r';
    line[used++] = '\n';
    return used;
}

void CDbgPrint::PutInRing(const char *line, uint32_t length)
{
    // A full ring makes the caller wait instead of dropping the line. The length must not exceed
    // kRingSize, or the wait would never end.
    KqMutexLock lock(&mRing);
    while (kRingSize - (qwWritten - qwRead) < length) WaitKqCondition(&cSpaceFree, &mRing);
    uint32_t at = static_cast<uint32_t>(qwWritten % kRingSize);
    // A line may wrap: with 10 bytes left before the end, a line of 30 puts 10 there and 20 at the
    // start. Without a wrap the second copy has length 0.
    uint32_t first = length < kRingSize - at ? length : kRingSize - at;
    std::memcpy(pRing + at, line, first);
    std::memcpy(pRing, line + first, length - first);
    qwWritten += length;
    // The writer gathers lines for a moment before it writes; wake it only
    // when it sleeps with nothing to do, or when the ring fills up.
    if (blWriterIdle || qwWritten - qwRead >= kRingSize / 2) SignalKqCondition(&cDataReady);
}

int CDbgPrint::ThreadvPrintf(uint64_t thread, uint32_t level, const char *format, va_list args)
{
    // Level 0 on the writer blocks even messages of level 0, as neither the locks nor the ring
    // exist then.
    if (dwLevel < level || dwLevel == 0) return 0;
    char line[kMaxLineBytes];
    int length = FormatLine(line, thread, format, args);
    if (blBuffered) {
        PutInRing(line, static_cast<uint32_t>(length));
    } else {
        KqCriticalSectionLock lock(&csPrint);  // keeps lines whole and in order in the file
        DebugSaveFileBin(szFileName, line, static_cast<uint32_t>(length), 0);
    }
    return length;
}

int CDbgPrint::ThreadPrintf(uint32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = ThreadvPrintf(GetCurrentKqThreadId(), level, format, args);
    va_end(args);
    return n;
}

int CDbgPrint::Print(uint32_t level, const char *text)
{
    // Passed as an argument and not as the format, so percent signs in the text are printed as
    // they are.
    return ThreadPrintf(level, "%s", text != nullptr ? text : "");
}

int CDbgPrint::Printf(uint32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = ThreadvPrintf(GetCurrentKqThreadId(), level, format, args);
    va_end(args);
    return n;
}

void CDbgPrint::Flush()
{
    // Without a writer thread there is nothing to drain, since direct writes are done before the
    // print call returns.
    if (hWriterThread == 0) return;
    KqMutexLock lock(&mRing);
    // Only bytes present now are waited for, so other threads that keep logging cannot hold the
    // caller here forever.
    uint64_t target = qwWritten;
    // The count makes the writer skip its gathering pause while someone waits.
    ++dwFlushWaiters;
    SignalKqCondition(&cDataReady);
    while (qwRead < target) WaitKqCondition(&cDrained, &mRing);
    --dwFlushWaiters;
}

void *CDbgPrint::DebugPrintThread(void *self)
{
    static_cast<CDbgPrint *>(self)->WriterLoop();
    return nullptr;
}

void CDbgPrint::WriterLoop()
{
    LockKqMutex(&mRing);
    for (;;) {
        // The condition is tested again after each wake, so a stray wake-up with an empty ring
        // does no harm.
        while (qwWritten == qwRead && !blStop) {
            blWriterIdle = true;
            WaitKqCondition(&cDataReady, &mRing);
        }
        blWriterIdle = false;
        if (qwWritten == qwRead) break;  // stopping, and every line is out
        // Let a batch gather so that the file is opened once for many lines.
        if (!blStop && dwFlushWaiters == 0 && qwWritten - qwRead < kRingSize / 2)
            TimedWaitKqCondition(&cDataReady, &mRing, kGatherMs);
        // Both counts are taken under the lock. Lines added during the write lie beyond this range
        // and are left for the next round.
        uint64_t from = qwRead;
        uint64_t to = qwWritten;
        UnlockKqMutex(&mRing);

        // The bytes between the two counts stay put until the read count moves,
        // so they can be written without the lock.
        int fd = kq::files::OpenPrivate(szFileName, O_WRONLY | O_APPEND | O_CREAT);
        uint64_t pos = from;
        while (pos < to) {
            uint32_t at = static_cast<uint32_t>(pos % kRingSize);
            uint64_t run = to - pos;
            // A range that crosses the end of the ring is written in two runs.
            if (run > kRingSize - at) run = kRingSize - at;
            // If the file could not be opened the bytes are dropped but still counted as read, so
            // printing threads and Flush do not hang.
            if (fd >= 0) kq::files::WriteAll(fd, pRing + at, static_cast<size_t>(run));
            pos += run;
        }
        if (fd >= 0) close(fd);

        LockKqMutex(&mRing);
        qwRead = to;
        // Several threads may wait with lines of different lengths, so all are woken and each
        // checks the space again.
        BroadcastKqCondition(&cSpaceFree);
        BroadcastKqCondition(&cDrained);
    }
    UnlockKqMutex(&mRing);
}

bool CDbgPrint::DebugSaveFileBin(const char *path, const void *data, uint32_t length, uint32_t mode)
{
    char full[512];
    // Bit 0x100 puts the debug save directory in front of the path. A low byte of 1 starts the
    // file anew, and other values append.
    if (mode & 0x100) {
        char dir[256];
        GetDbgSavePath(dir, sizeof dir);
        // A path that would be cut is refused, since the shortened name would be another file.
        if (std::snprintf(full, sizeof full, "%s%s", dir, path) >= static_cast<int>(sizeof full)) return false;
    } else {
        if (std::snprintf(full, sizeof full, "%s", path) >= static_cast<int>(sizeof full)) return false;
    }
    bool fromEmpty = (mode & 0xFF) == 1;
    // Starting anew with no data removes the file; the result is false if it did not exist.
    if (fromEmpty && length == 0) return unlink(full) == 0;
    int fd = kq::files::OpenPrivate(full, O_WRONLY | O_CREAT | (fromEmpty ? O_TRUNC : O_APPEND));
    if (fd < 0) return false;
    bool ok = kq::files::WriteAll(fd, data, length);
    close(fd);
    return ok;
}
