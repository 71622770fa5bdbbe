/*
 * Carries bytes from one writing thread to one reading thread through a ring held in memory or in
 * a file. Write and Read cut a transfer into pieces. Each piece waits under mPipe for room or
 * data, copies through a private position, then stores the new position and sizes. A large piece
 * can be copied with the mutex released because its range still counts as free for the writer, or
 * as data for the reader, until that last step. A side that sleeps first records the size it
 * needs, so the other side knows when to signal. Reset replaces the ring, so neither side may be
 * transferring then.
 */
#include "driver/scan/pipe/CExtPipe.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "driver/core/log/dbg.h"
#include "kqdriver.h"

namespace {

// One path for the whole process. Pipes read it while they are being built, so a change affects
// later pipes and leaves existing thresholds alone.
std::string &MemInfoPath()
{
    static std::string path = "/proc/meminfo";
    return path;
}

// Keeps the low 32 bits of the address, enough to tell pipes apart in the log but not to get the
// pointer back.
unsigned PipeId(const void *pipe) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pipe)); }

// The result is above size even when size is an exact multiple: 0 gives 2 MiB, 3 MiB gives 4 MiB
// and 4 MiB gives 6 MiB.
int64_t RoundUpToBlocks(int64_t size)
{
    return ((size + CExtPipe::kBlockSize) / CExtPipe::kBlockSize) * CExtPipe::kBlockSize;
}

}  // namespace

// A divider of 0 becomes 1, because InitialThresholdValues divides by it.
CExtPipe::CExtPipe(const Limits &limits, int64_t minimum, int64_t maximum)
    : dwUsageDivider(limits.usageDivider != 0 ? limits.usageDivider : 1), qwHardLimit(limits.hardLimit)
{
    // Must come before Reset, which compares the sizes with the threshold to choose between memory
    // and disk mode.
    InitialThresholdValues();
    InitialInvalidKqMutex(&mPipe);
    InitialInvalidKqCondition(&cData);
    InitialInvalidKqCondition(&cSpace);
    CreateKqMutex(&mPipe);
    CreateKqCondition(&cData);
    CreateKqCondition(&cSpace);
    try {
        Reset(minimum, maximum);
    } catch (...) {
        DestroyKqCondition(&cSpace);
        DestroyKqCondition(&cData);
        DestroyKqMutex(&mPipe);
        throw;
    }
}

// Takes no lock: both threads must be done with the pipe, since its mutex is destroyed here too.
CExtPipe::~CExtPipe()
{
    DeleteBuffer();
    DestroyKqCondition(&cSpace);
    DestroyKqCondition(&cData);
    DestroyKqMutex(&mPipe);
}

void CExtPipe::SetMemInfoPathForTesting(const char *path) { MemInfoPath() = path != nullptr ? path : "/proc/meminfo"; }

// Reads "name: number kB" lines, taking the figures as units of 1024 bytes. For example, MemFree
// 1000, Buffers 200 and Cached 300 without MemAvailable give 1500 * 1024 = 1536000 bytes. On
// failure *bytes is 0.
bool CExtPipe::ParseMemInfo(FILE *file, uint64_t *bytes)
{
    bool haveAvailable = false, haveFree = false, haveBuffers = false, haveCached = false;
    uint64_t available = 0, free = 0, buffers = 0, cached = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        char *colon = std::strchr(line, ':');
        // A name with nothing after its colon is skipped, so that it does not count as a value of
        // 0 that was found.
        if (colon == nullptr || colon[1] == '\0' || colon[1] == '\n') continue;
        *colon = '\0';
        // strtoull skips the blanks before the number and stops at the unit behind it.
        uint64_t kilobytes = std::strtoull(colon + 1, nullptr, 10);
        if (strcasecmp(line, "MemAvailable") == 0) {
            available = kilobytes;
            haveAvailable = true;
        } else if (strcasecmp(line, "MemFree") == 0) {
            free = kilobytes;
            haveFree = true;
        } else if (strcasecmp(line, "Buffers") == 0) {
            buffers = kilobytes;
            haveBuffers = true;
        } else if (strcasecmp(line, "Cached") == 0) {
            cached = kilobytes;
            haveCached = true;
        }
    }
    if (haveAvailable) {
        *bytes = available * 1024;
        return true;
    }
    // All three are needed: a partial sum would understate the memory without any sign of it.
    if (haveFree && haveBuffers && haveCached) {
        *bytes = (free + buffers + cached) * 1024;
        return true;
    }
    *bytes = 0;
    return false;
}

bool CExtPipe::GetMemAvailable(uint64_t *bytes)
{
    FILE *file = std::fopen(MemInfoPath().c_str(), "re");
    if (file == nullptr) {
        *bytes = 0;
        return false;
    }
    bool ok = ParseMemInfo(file, bytes);
    std::fclose(file);
    return ok;
}

// The threshold is the smaller of the memory share and the hard limit. With a divider of 2 and a
// limit of 128 MiB, 200 MiB available gives 100 MiB, while 8 GiB available gives 128 MiB. If the
// memory cannot be read, the hard limit alone applies.
void CExtPipe::InitialThresholdValues()
{
    uint64_t available = 0;
    if (GetMemAvailable(&available)) {
        uint64_t share = available / dwUsageDivider;
        qwMemoryThreshold = share < static_cast<uint64_t>(qwHardLimit) ? static_cast<int64_t>(share) : qwHardLimit;
    } else {
        qwMemoryThreshold = qwHardLimit;
    }
}

// Sets new limits and then rebuilds the ring. Reset() adjusts the stored limits to the mode it
// picks, so a later Reset() without arguments starts from the adjusted values, not from the ones
// given here.
bool CExtPipe::Reset(int64_t minimum, int64_t maximum)
{
    {
        KqMutexLock lock(&mPipe);
        qwRequestedMinimumSize = minimum;
        qwMinimizeAllocateSize = RoundUpToBlocks(minimum);
        qwMaximumAllocateSize = RoundUpToBlocks(maximum);
        // The maximum is never left below the minimum, so a maximum that is too small means a ring
        // of fixed size.
        if (qwMaximumAllocateSize < qwMinimizeAllocateSize) qwMaximumAllocateSize = qwMinimizeAllocateSize;
        DbgPrintf(2, "Pipe=%x Allocate size = %lld ~ %lld", PipeId(this),
                  static_cast<long long>(qwMinimizeAllocateSize), static_cast<long long>(qwMaximumAllocateSize));
    }
    return Reset();
}

// Returns null instead of throwing, with nothing left allocated. Each caller decides what that
// means: Reset throws, GrowForWrite lets the writer wait and EnlargeBuffer returns false.
CExtPipe::PipeBlock *CExtPipe::NewBlock()
{
    auto *block = new (std::nothrow) PipeBlock{nullptr, nullptr};
    if (block == nullptr) return nullptr;
    block->pData = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(kBlockSize)));
    if (block->pData == nullptr) {
        delete block;
        return nullptr;
    }
    return block;
}

void CExtPipe::FreeBlock(PipeBlock *block)
{
    std::free(block->pData);
    delete block;
}

// Links an empty block behind the write block, where writing continues once that block is full. No
// unread data may lie between the write offset and the end of the write block;
// UnreadDataWrapsIntoWriteBlock tests for that.
void CExtPipe::InsertBlockAfterWrite(PipeBlock *block)
{
    block->pNext = write_.block->pNext;
    write_.block->pNext = block;
    qwTotalBufferSize += kBlockSize;
    qwFreeSize += kBlockSize;
    PublishSizes();
}

// Drops all unread bytes and builds an empty ring. Throws std::bad_alloc in memory mode when a
// block cannot be had, after freeing those it got.
bool CExtPipe::Reset()
{
    KqMutexLock lock(&mPipe);
    dwCurrentPageCount = 0;
    dwWaitPageCount = 0;
    DeleteBuffer();
    // With a threshold of 100 MiB, a minimum of 128 MiB rounds up to 130 MiB and selects disk
    // mode.
    if (qwMinimizeAllocateSize > qwMemoryThreshold && qwMaximumAllocateSize > 0) {
        DbgPrintf(2, "  !!! disk mode");
        qwMinimizeAllocateSize = qwMaximumAllocateSize;
        // The whole file acts as a single block, so CopyIn and CopyOut wrap to offset 0 at its end
        // without following block pointers.
        qwBlockSize = qwMaximumAllocateSize;
        blDiskMode = true;
        // A missing file does not throw: the failure code is set, and the first piece written
        // returns false.
        if (!OpenTemporaryFile()) Fail(KQ_ERR_SYSTEM);
        qwTotalBufferSize = qwFreeSize = qwMaximumAllocateSize;
        qwDataSize = 0;
        read_ = write_ = {nullptr, 0};
    } else {
        // The threshold need not be a multiple of the block size, so growth, which adds whole
        // blocks while the total is below the maximum, can end up to almost one block above it.
        if (qwMaximumAllocateSize > qwMemoryThreshold) qwMaximumAllocateSize = qwMemoryThreshold;
        DbgPrintf(2, "  !!! memory mode");
        blDiskMode = false;
        qwBlockSize = kBlockSize;
        PipeBlock *first = NewBlock();
        PipeBlock *second = first != nullptr ? NewBlock() : nullptr;
        if (second == nullptr) {
            if (first != nullptr) FreeBlock(first);
            throw std::bad_alloc();
        }
        first->pNext = second;
        second->pNext = first;
        pRing = first;
        qwTotalBufferSize = 2 * kBlockSize;
        write_ = {second, 0};
        // The ring starts at 4 MiB and grows block by block to the minimum: 10 MiB asked for
        // rounds up to 12 MiB, which takes four more blocks.
        while (qwTotalBufferSize < qwMinimizeAllocateSize) {
            PipeBlock *more = NewBlock();
            if (more == nullptr) {
                DeleteBuffer();
                throw std::bad_alloc();
            }
            InsertBlockAfterWrite(more);
            // The write position moves along so that the next block is linked behind this one. It
            // is set back to the ring's start below.
            write_.block = more;
        }
        qwFreeSize = qwTotalBufferSize;
        qwDataSize = 0;
        read_ = write_ = {pRing, 0};
    }
    qwReadWaitSize = qwWriteWaitSize = 0;
    PublishSizes();
    DbgPrintf(2, "Pipe=%x Reset Total=%lld Free=%lld Data=%lld", PipeId(this),
              static_cast<long long>(qwTotalBufferSize), static_cast<long long>(qwFreeSize),
              static_cast<long long>(qwDataSize));
    return true;
}

// Leaves an empty pipe without ring or file, and can be called again in that state. The caller
// holds the mutex or is the destructor.
void CExtPipe::DeleteBuffer()
{
    if (pRing != nullptr) {
        PipeBlock *block = pRing->pNext;
        while (block != pRing) {
            // The link has to be read before its block is freed.
            PipeBlock *next = block->pNext;
            FreeBlock(block);
            block = next;
        }
        FreeBlock(pRing);
        pRing = nullptr;
    }
    CloseMappingFile();
    qwTotalBufferSize = qwFreeSize = qwDataSize = 0;
    read_ = write_ = {nullptr, 0};
}

// The file has no name once this returns, so its space is given back when the descriptor closes,
// even if the process dies.
bool CExtPipe::OpenTemporaryFile()
{
    const char *dir = std::getenv("TMPDIR");
    if (dir == nullptr || dir[0] == '\0') dir = "/tmp";
    iFile = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Not every file system supports O_TMPFILE. The fallback creates a named file and unlinks it
    // at once; mkostemp writes the chosen name into pattern, which unlink then uses.
    if (iFile < 0) {
        std::string pattern = std::string(dir) + "/kqpipe.XXXXXX";
        iFile = mkostemp(pattern.data(), O_CLOEXEC);
        if (iFile >= 0) unlink(pattern.c_str());
    }
    return iFile >= 0;
}

void CExtPipe::CloseMappingFile()
{
    if (iFile >= 0) close(iFile);
    iFile = -1;
}

// pread takes its offset as an argument, so reader and writer can share the descriptor without the
// mutex and without disturbing a common file position. Short reads are continued.
bool CExtPipe::ReadMappingFile(uint8_t *buffer, int64_t size, int64_t offset)
{
    while (size > 0) {
        ssize_t n = pread(iFile, buffer, static_cast<size_t>(size), offset);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 means the end of the file, where the missing bytes will not come, so it
        // counts as a failure.
        if (n <= 0) return false;
        buffer += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool CExtPipe::WriteMappingFile(const uint8_t *buffer, int64_t size, int64_t offset)
{
    while (size > 0) {
        ssize_t n = pwrite(iFile, buffer, static_cast<size_t>(size), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer += n;
        size -= n;
        offset += n;
    }
    return true;
}

// The first code stays: the exchange succeeds while lFailure is still 0, and later failures do not
// replace it.
void CExtPipe::Fail(long code)
{
    long none = 0;
    lFailure.compare_exchange_strong(none, code);
}

void CExtPipe::Abort()
{
    // The flag is set under the mutex, so a side cannot miss it between its check and its sleep.
    KqMutexLock lock(&mPipe);
    blAborted = true;
    BroadcastKqCondition(&cData);
    BroadcastKqCondition(&cSpace);
}

// With data present, a read offset of 300 and a write offset of 100 in one block mean the data
// goes round the whole ring. Equal offsets mean a full ring, or an empty one, which the data size
// rules out. A read offset below the write offset leaves the rest of the block free.
bool CExtPipe::UnreadDataWrapsIntoWriteBlock() const
{
    // The unread data runs from the read offset round the ring back to the
    // write offset of this same block: a block inserted after it would land
    // inside that data.
    return write_.block == read_.block && qwDataSize > 0 && read_.offset >= write_.offset;
}

void CExtPipe::InsertBlockBeforeWrite(PipeBlock *block)
{
    // The new block takes the place of the written start of the write block:
    // those bytes move into it, it is linked in just before the write block,
    // and writing goes on in it. The reader is at least a block away from
    // those bytes (a piece is smaller than a block), so nothing it copies
    // moves.
    static_assert(kPieceSize < kBlockSize);
    // The links go one way, so the block before the write block is found by walking round the
    // ring.
    PipeBlock *before = write_.block;
    while (before->pNext != write_.block) before = before->pNext;
    std::memcpy(block->pData, write_.block->pData, static_cast<size_t>(write_.offset));
    block->pNext = write_.block;
    before->pNext = block;
    // The write offset stays as it is. With writing at 100 and reading at 300, the free range was
    // 200 bytes; it is now the new block from 100 on plus the first 300 bytes of the old one,
    // exactly one block more.
    write_.block = block;
    qwTotalBufferSize += kBlockSize;
    qwFreeSize += kBlockSize;
    PublishSizes();
}

// Adds blocks until a piece of size bytes fits, the maximum is reached or growth is not possible.
// It promises no space: WritePiece checks qwFreeSize afterwards.
void CExtPipe::GrowForWrite(int64_t size)
{
    blGrowBlocked = false;
    while (!blDiskMode && qwTotalBufferSize < qwMaximumAllocateSize) {
        if (UnreadDataWrapsIntoWriteBlock()) {
            if (size > qwFreeSize) {
                DbgPrintf(2, "graw size skipped (Need wait), write & read in same block and may overran existed data");
                // Makes WakeWriterIfReady wake the writer after any read, even one that frees too
                // little, because the read position may then have moved enough to allow growth.
                blGrowBlocked = true;
            }
            return;
        }
        bool grow;
        // When the next block is the reader's, grow before the write position enters it, since
        // growth could be blocked from there. At offset 1900000 of 2097152, 197152 bytes are left,
        // so a piece of 262144 adds a block even if the ring has enough free space.
        if (write_.block->pNext == read_.block && write_.block != read_.block)
            grow = size >= qwBlockSize - write_.offset;
        else
            grow = size > qwFreeSize;
        if (!grow) return;
        PipeBlock *block = NewBlock();
        if (block == nullptr) return;  // no error: the writer waits for space instead
        InsertBlockAfterWrite(block);
    }
}

// The copies are hints for SpinUntil. Decisions are made on the plain fields under the mutex.
void CExtPipe::PublishSizes()
{
    aDataSize.store(qwDataSize, std::memory_order_release);
    aFreeSize.store(qwFreeSize, std::memory_order_release);
}

int CExtPipe::SpinRounds()
{
    // A pause lasts from a few to over a hundred cycles by the processor:
    // its length is measured once, and a probe cut short by the scheduler
    // only makes the spin shorter.
    static const int rounds = [] {
        constexpr int kProbeRounds = 2000;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kProbeRounds; ++i) __builtin_ia32_pause();
        const int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        // A clock that shows no progress would lead to a division by zero. Otherwise, 2000 pauses
        // in 80000 ns give 2000 * 400 / 80000 = 10 rounds.
        if (ns <= 0) return kProbeRounds;
        return static_cast<int>(std::clamp<int64_t>(kProbeRounds * kSpinNanoseconds / ns, 1, kProbeRounds));
    }();
    return rounds;
}

// Enters and leaves with the mutex held, but releases it in between, and does not report whether
// the size was reached.
void CExtPipe::SpinUntil(const std::atomic<int64_t> &value, int64_t size)
{
    // Both sides of a pipe usually run at once: a short spin before sleeping
    // saves the two system calls of a wait and its wake-up on most packets.
    const int rounds = SpinRounds();
    UnlockKqMutex(&mPipe);
    bool reached = false;
    for (int i = 0; i < rounds && !reached; ++i) {
        __builtin_ia32_pause();
        reached = value.load(std::memory_order_acquire) >= size;
    }
    LockKqMutex(&mPipe);
}

void CExtPipe::WakeWriterIfReady()
{
    if (qwWriteWaitSize == 0) return;
    // A writer in WaitFreeAndPageCount also needs the page count to drop: waiting for 1 page with
    // 3 current, it sleeps on even if the space is there. A dwWaitPageCount of 0 means that pages
    // do not matter.
    bool spaceReady = qwFreeSize >= qwWriteWaitSize && (dwWaitPageCount == 0 || dwWaitPageCount >= dwCurrentPageCount);
    if (!spaceReady && !blGrowBlocked) return;
    // Cleared before the signal so that further reads do not signal again. A writer that has to go
    // on waiting records its size anew.
    qwWriteWaitSize = 0;
    dwWaitPageCount = 0;
    DbgPrintf(2, "Pipe=%x Set write data ready", PipeId(this));
    SignalKqCondition(&cSpace);
}

// Advances at, which is the caller's own copy, so a failed write leaves write_ untouched. From 100
// bytes before a block's end, 300 bytes go in as 100 and 200, ending at offset 200 of the next
// block.
bool CExtPipe::CopyIn(Position &at, int64_t size, const uint8_t *buffer)
{
    while (size > 0) {
        int64_t chunk = size < qwBlockSize - at.offset ? size : qwBlockSize - at.offset;
        if (buffer != nullptr) {
            if (blDiskMode) {
                if (!WriteMappingFile(buffer, chunk, at.offset)) return false;
            } else {
                std::memcpy(at.block->pData + at.offset, buffer, static_cast<size_t>(chunk));
            }
            buffer += chunk;
        }
        at.offset += chunk;
        size -= chunk;
        // Wrapping happens at once, so an offset stays below qwBlockSize between pieces.
        if (at.offset == qwBlockSize) {
            at.offset = 0;
            if (!blDiskMode) at.block = at.block->pNext;
        }
    }
    return true;
}

// The counterpart of CopyIn. A null buffer skips the bytes without touching the block or the file.
bool CExtPipe::CopyOut(Position &at, int64_t size, uint8_t *buffer)
{
    while (size > 0) {
        int64_t chunk = size < qwBlockSize - at.offset ? size : qwBlockSize - at.offset;
        if (buffer != nullptr) {
            if (blDiskMode) {
                if (!ReadMappingFile(buffer, chunk, at.offset)) return false;
            } else {
                std::memcpy(buffer, at.block->pData + at.offset, static_cast<size_t>(chunk));
            }
            buffer += chunk;
        }
        at.offset += chunk;
        size -= chunk;
        if (at.offset == qwBlockSize) {
            at.offset = 0;
            if (!blDiskMode) at.block = at.block->pNext;
        }
    }
    return true;
}

bool CExtPipe::WritePiece(int64_t size, const uint8_t *buffer)
{
    bool spun = false;
    LockKqMutex(&mPipe);
    for (;;) {
        if (blAborted || FailureCode() != 0) {
            UnlockKqMutex(&mPipe);
            return false;
        }
        // Growth comes before waiting and is tried again after each wake-up, as the reader may
        // have moved out of the way.
        GrowForWrite(size);
        if (size <= qwFreeSize) break;
        if (!spun && !blGrowBlocked) {  // the mutex is let go while spinning: check everything again after it
            spun = true;
            SpinUntil(aFreeSize, size);
            continue;
        }
        // Recorded before sleeping, because WakeWriterIfReady does nothing while it is 0.
        qwWriteWaitSize = size;
        DbgPrintf(2, "Pipe=%x Need to wait free for size=%lld", PipeId(this), static_cast<long long>(size));
        WaitKqCondition(&cSpace, &mPipe);
    }
    // Small pieces (packet headers) are copied under the mutex: one lock
    // round instead of two costs less than the copy.
    Position at = write_;
    const bool small = size <= kSmallCopy;
    if (!small) UnlockKqMutex(&mPipe);
    bool copied = CopyIn(at, size, buffer);
    if (!small) LockKqMutex(&mPipe);
    // Takes over the mutex already held, so that the returns below release it.
    KqMutexAdopt lock(&mPipe);
    if (!copied) {
        Fail(KQ_ERR_SYSTEM);
        DbgPrintf(1, "Pipe=%x temporary file write failed", PipeId(this));
        // A sleeping reader has to wake to see the failure code, as the data it waits for will not
        // arrive.
        BroadcastKqCondition(&cData);
        return false;
    }
    write_ = at;
    qwDataSize += size;
    qwFreeSize -= size;
    PublishSizes();
    DbgPrintf(2, "Pipe=%x Write Total=%lld Free=%lld Data=%lld", PipeId(this),
              static_cast<long long>(qwTotalBufferSize), static_cast<long long>(qwFreeSize),
              static_cast<long long>(qwDataSize));
    // The reader is woken once its whole piece is there, which spares it wake-ups for parts.
    if (qwReadWaitSize != 0 && qwDataSize >= qwReadWaitSize) {
        qwReadWaitSize = 0;
        SignalKqCondition(&cData);
    }
    return true;
}

bool CExtPipe::ReadPiece(int64_t size, uint8_t *buffer)
{
    bool spun = false;
    LockKqMutex(&mPipe);
    // The data size is tested before the abort and failure flags, so bytes already in the pipe can
    // still be read after an abort.
    while (qwDataSize < size) {
        if (blAborted || FailureCode() != 0) {
            UnlockKqMutex(&mPipe);
            return false;
        }
        if (blNoWaitRead.load(std::memory_order_relaxed)) {
            UnlockKqMutex(&mPipe);
            DbgPrintf(2, "Not enough data for read package header!!");
            return false;
        }
        if (!spun) {  // the mutex is let go while spinning: check everything again after it
            spun = true;
            SpinUntil(aDataSize, size);
            continue;
        }
        qwReadWaitSize = size;
        WaitKqCondition(&cData, &mPipe);
    }
    Position at = read_;
    const bool small = size <= kSmallCopy;
    if (!small) UnlockKqMutex(&mPipe);
    bool copied = CopyOut(at, size, buffer);
    if (!small) LockKqMutex(&mPipe);
    KqMutexAdopt lock(&mPipe);
    if (!copied) {
        Fail(KQ_ERR_SYSTEM);
        DbgPrintf(1, "Pipe=%x temporary file read failed", PipeId(this));
        BroadcastKqCondition(&cSpace);
        return false;
    }
    // Until here the piece counted as data, which kept the writer from reusing its bytes during
    // the copy.
    read_ = at;
    qwFreeSize += size;
    qwDataSize -= size;
    PublishSizes();
    DbgPrintf(2, "Pipe=%x Read Total=%lld Free=%lld Data=%lld", PipeId(this), static_cast<long long>(qwTotalBufferSize),
              static_cast<long long>(qwFreeSize), static_cast<long long>(qwDataSize));
    WakeWriterIfReady();
    return true;
}

// Large transfers go in pieces, so that a packet larger than the ring can
// still pass through it, and so that the reader copies out one piece while
// the writer copies in the next (pieces this size stay in the cache between
// the two).
bool CExtPipe::Write(uint32_t size, const uint8_t *buffer)
{
    int64_t rest = size;
    while (rest > 0) {
        int64_t piece = rest < kPieceSize ? rest : kPieceSize;
        // Pieces already written stay in the pipe when a later one fails.
        if (!WritePiece(piece, buffer)) return false;
        if (buffer != nullptr) buffer += piece;
        rest -= piece;
    }
    return true;
}

bool CExtPipe::Read(uint32_t size, uint8_t *buffer)
{
    // A read that may not wait takes all its bytes or none: one of several
    // pieces must not be taken when the next would find too little.
    if (size > kPieceSize && blNoWaitRead.load(std::memory_order_relaxed) && DataSize() < size) {
        DbgPrintf(2, "Not enough data for read package header!!");
        return false;
    }
    int64_t rest = size;
    while (rest > 0) {
        int64_t piece = rest < kPieceSize ? rest : kPieceSize;
        // A blocking read that fails part way has already consumed the earlier pieces.
        if (!ReadPiece(piece, buffer)) return false;
        if (buffer != nullptr) buffer += piece;
        rest -= piece;
    }
    return true;
}

bool CExtPipe::IsHighUsage()
{
    KqMutexLock lock(&mPipe);
    // As total minus free is the unread data, this asks whether maximum minus data is below the
    // minimum: 64 MiB less 50 MiB of data is under a minimum of 16 MiB. In disk mode both limits
    // are equal, so a single unread byte counts as high usage.
    if (qwMaximumAllocateSize + qwFreeSize - qwTotalBufferSize < qwMinimizeAllocateSize) return true;
    return dwMaximumPageCount != 0 && dwCurrentPageCount >= dwMaximumPageCount;
}

// Waits for a good deal more space than IsHighUsage asks for. With limits of 16 and 64 MiB the
// target is 48 MiB free.
void CExtPipe::WaitToLowUsage()
{
    int64_t low;
    bool pageLimited;
    {
        KqMutexLock lock(&mPipe);
        int64_t spare = qwMaximumAllocateSize - qwMinimizeAllocateSize;
        low = spare > qwMinimizeAllocateSize ? spare : qwMinimizeAllocateSize;
        // Free space cannot exceed the ring, so a higher target would never be met. For a ring of
        // 16 MiB the target becomes 16 MiB, that is, an empty pipe.
        if (low > qwTotalBufferSize) low = qwTotalBufferSize;
        pageLimited = dwMaximumPageCount != 0 && dwCurrentPageCount >= dwMaximumPageCount;
    }
    DbgPrintf(2, "Pipe=%x Low size = %lld ", PipeId(this), static_cast<long long>(low));
    if (low == 0) return;
    if (pageLimited)
        WaitFreeAndPageCount(low, 1);
    else
        WaitFree(low);
}

void CExtPipe::WaitFree(int64_t size)
{
    KqMutexLock lock(&mPipe);
    if (size <= 0 || qwFreeSize >= size) return;
    DbgPrintf(2, "Pipe=%x need to wait ", PipeId(this));
    while (qwFreeSize < size && !blAborted) {
        // Set again on every round, because the side that wakes this one clears it.
        qwWriteWaitSize = size;
        WaitKqCondition(&cSpace, &mPipe);
    }
}

void CExtPipe::WaitFreeAndPageCount(int64_t size, uint32_t page)
{
    KqMutexLock lock(&mPipe);
    if (size <= 0 || qwFreeSize >= size || page >= dwCurrentPageCount) return;
    while ((qwFreeSize < size || page < dwCurrentPageCount) && !blAborted) {
        qwWriteWaitSize = size;
        // Keeps WakeWriterIfReady from signalling on free space alone.
        dwWaitPageCount = page;
        WaitKqCondition(&cSpace, &mPipe);
    }
}

// Waits without consuming anything. WritePiece signals when the recorded size is reached.
void CExtPipe::WaitData(int64_t size)
{
    KqMutexLock lock(&mPipe);
    while (qwDataSize < size && !blAborted) {
        qwReadWaitSize = size;
        WaitKqCondition(&cData, &mPipe);
    }
}

bool CExtPipe::IsBufferFull(uint32_t size)
{
    KqMutexLock lock(&mPipe);
    return qwFreeSize < static_cast<int64_t>(size);
}

// Adds one block whatever the argument, without regard to qwMaximumAllocateSize. It belongs on the
// writer's side: WritePiece works on a copy of write_ while the mutex is released and stores it
// back afterwards.
bool CExtPipe::EnlargeBuffer(uint32_t)
{
    KqMutexLock lock(&mPipe);
    if (blDiskMode) return false;  // the file ring never grows
    PipeBlock *block = NewBlock();
    if (block == nullptr) return false;
    if (UnreadDataWrapsIntoWriteBlock())
        InsertBlockBeforeWrite(block);
    else
        InsertBlockAfterWrite(block);
    return true;
}

// 0 means no page limit.
void CExtPipe::SetMaximumPageCount(uint32_t pages)
{
    KqMutexLock lock(&mPipe);
    dwMaximumPageCount = pages;
}

void CExtPipe::IncreasePageCount()
{
    KqMutexLock lock(&mPipe);
    ++dwCurrentPageCount;
}

void CExtPipe::DecreasePageCount()
{
    KqMutexLock lock(&mPipe);
    // Stops at 0, where the unsigned count would otherwise wrap to a huge number and look like a
    // reached limit.
    if (dwCurrentPageCount > 0) --dwCurrentPageCount;
    DbgPrintf(2, "Pipe=%x DecreasePageCount after=%d", PipeId(this), static_cast<int>(dwCurrentPageCount));
    // A lower page count can be what a waiting writer still lacks, even when no bytes were read.
    WakeWriterIfReady();
}

int64_t CExtPipe::TotalBufferSize() const
{
    KqMutexLock lock(&mPipe);
    return qwTotalBufferSize;
}

int64_t CExtPipe::FreeSize() const
{
    KqMutexLock lock(&mPipe);
    return qwFreeSize;
}

int64_t CExtPipe::DataSize() const
{
    KqMutexLock lock(&mPipe);
    return qwDataSize;
}

// The value after Reset has adjusted it, so in memory mode it may be the threshold instead of the
// maximum asked for.
int64_t CExtPipe::MaximumAllocateSize() const
{
    KqMutexLock lock(&mPipe);
    return qwMaximumAllocateSize;
}

int64_t CExtPipe::MinimizeAllocateSize() const
{
    KqMutexLock lock(&mPipe);
    return qwMinimizeAllocateSize;
}

uint32_t CExtPipe::CurrentPageCount() const
{
    KqMutexLock lock(&mPipe);
    return dwCurrentPageCount;
}

// Covers WaitFree and WaitFreeAndPageCount as well as a blocked Write.
bool CExtPipe::WriterWaiting() const
{
    KqMutexLock lock(&mPipe);
    return qwWriteWaitSize != 0;
}

bool CExtPipe::ReaderWaiting() const
{
    KqMutexLock lock(&mPipe);
    return qwReadWaitSize != 0;
}
