// The byte pipe between two threads of a scan job: one writer and one reader.
// Bytes live in a ring of 2 MiB memory blocks that grows on demand up to a
// limit, or, when the memory the pipe may use is below its minimum size, in
// an anonymous temporary file used as a ring.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "driver/core/KQDrvThreadType.h"

class CExtPipe {
public:
    static constexpr int64_t kBlockSize = 2 * 1024 * 1024;
    // Reads and writes move at most this much at a time (see Write).
    static constexpr int64_t kPieceSize = 256 * 1024;
    // Pieces up to this size are copied while the mutex is held.
    static constexpr int64_t kSmallCopy = 4096;

    // The per-job limits a pipe copies when it is built.
    struct Limits {
        uint32_t usageDivider = 2;                // of the available memory
        int64_t hardLimit = 128ll * 1024 * 1024;  // most memory before disk mode
    };

    // Throws std::bad_alloc when memory mode cannot allocate its first blocks.
    CExtPipe(const Limits &limits, int64_t minimum, int64_t maximum);
    ~CExtPipe();
    CExtPipe(const CExtPipe &) = delete;
    CExtPipe &operator=(const CExtPipe &) = delete;

    bool Reset(int64_t minimum, int64_t maximum);
    bool Reset();

    // Takes size bytes into buffer (or discards them when buffer is null).
    // Blocks until they are there; false at once when NoWaitRead is set and
    // they are not, and false when the pipe failed or was aborted.
    bool Read(uint32_t size, uint8_t *buffer);
    // Puts size bytes into the pipe (a null buffer only advances). Blocks for
    // space; false only when the pipe failed or was aborted.
    bool Write(uint32_t size, const uint8_t *buffer);

    void SetNoWaitRead(bool on) { blNoWaitRead.store(on, std::memory_order_relaxed); }

    // The IO thread's throttle before each page.
    bool IsHighUsage();
    void WaitToLowUsage();
    void WaitFree(int64_t size);
    void WaitFreeAndPageCount(int64_t size, uint32_t page);
    void WaitData(int64_t size);

    bool IsBufferFull(uint32_t size);
    bool EnlargeBuffer(uint32_t unused);

    void SetMaximumPageCount(uint32_t pages);
    void IncreasePageCount();
    void DecreasePageCount();

    // Ends every wait of both sides; later writes fail, and so do reads that
    // would have to wait (the bytes already there can still be read). Used
    // when the thread on the other side is gone.
    void Abort();
    // A failed read or write of the temporary file fails the pipe; the job
    // reports this code (0 while the pipe is sound).
    long FailureCode() const { return lFailure.load(std::memory_order_relaxed); }

    bool IsDiskMode() const { return blDiskMode; }
    int64_t TotalBufferSize() const;
    int64_t FreeSize() const;
    int64_t DataSize() const;
    int64_t MaximumAllocateSize() const;
    int64_t MinimizeAllocateSize() const;
    int64_t MemoryThreshold() const { return qwMemoryThreshold; }
    uint32_t CurrentPageCount() const;
    // True while a writer waits for space, or a reader for data.
    bool WriterWaiting() const;
    bool ReaderWaiting() const;

    // Available memory from a meminfo text: MemAvailable, else the sum of
    // MemFree, Buffers and Cached; false when neither can be had.
    static bool GetMemAvailable(uint64_t *bytes);
    static bool ParseMemInfo(FILE *file, uint64_t *bytes);
    // Reads another file in place of /proc/meminfo (tests).
    static void SetMemInfoPathForTesting(const char *path);

private:
    struct PipeBlock {
        PipeBlock *pNext;
        uint8_t *pData;
    };
    struct Position {
        PipeBlock *block;
        int64_t offset;
    };

    void InitialThresholdValues();
    void DeleteBuffer();
    bool OpenTemporaryFile();
    void CloseMappingFile();
    bool ReadMappingFile(uint8_t *buffer, int64_t size, int64_t offset);
    bool WriteMappingFile(const uint8_t *buffer, int64_t size, int64_t offset);
    PipeBlock *NewBlock();
    static void FreeBlock(PipeBlock *block);
    void InsertBlockAfterWrite(PipeBlock *block);
    void InsertBlockBeforeWrite(PipeBlock *block);
    bool UnreadDataWrapsIntoWriteBlock() const;  // under the mutex

    void GrowForWrite(int64_t size);                                  // under the mutex
    void PublishSizes();                                              // under the mutex
    void SpinUntil(const std::atomic<int64_t> &value, int64_t size);  // under the mutex, released while spinning
    void WakeWriterIfReady();                                         // under the mutex
    bool WritePiece(int64_t size, const uint8_t *buffer);
    bool ReadPiece(int64_t size, uint8_t *buffer);
    bool CopyIn(Position &at, int64_t size, const uint8_t *buffer);
    bool CopyOut(Position &at, int64_t size, uint8_t *buffer);
    void Fail(long code);

    PipeBlock *pRing = nullptr;
    int64_t qwTotalBufferSize = 0;
    int64_t qwFreeSize = 0;
    int64_t qwDataSize = 0;
    int64_t qwRequestedMinimumSize = 0;
    int64_t qwMaximumAllocateSize = 0;
    int64_t qwMinimizeAllocateSize = 0;
    int64_t qwBlockSize = kBlockSize;
    uint32_t dwUsageDivider;
    int64_t qwHardLimit;
    Position read_{nullptr, 0};
    Position write_{nullptr, 0};
    cond_Info cData;
    cond_Info cSpace;
    int64_t qwReadWaitSize = 0;
    int64_t qwWriteWaitSize = 0;
    bool blGrowBlocked = false;  // a writer waits because the reader's data was in the way of growth
    mutable mutex_Info mPipe;
    int iFile = -1;
    bool blDiskMode = false;
    int64_t qwMemoryThreshold = 0;
    uint32_t dwMaximumPageCount = 0;
    uint32_t dwCurrentPageCount = 0;
    uint32_t dwWaitPageCount = 0;
    std::atomic<bool> blNoWaitRead{false};
    // Copies of the data and free sizes that a waiting side may watch
    // without the mutex while it spins.
    std::atomic<int64_t> aDataSize{0};
    std::atomic<int64_t> aFreeSize{0};
    // How long a waiting side spins before it sleeps on its condition:
    // about what the other side takes to copy one small piece in or out.
    // Longer spins only burn a core while the other side is not running.
    static constexpr int64_t kSpinNanoseconds = 400;
    // The pause rounds that last kSpinNanoseconds on this machine.
    static int SpinRounds();
    std::atomic<long> lFailure{0};
    bool blAborted = false;
};
