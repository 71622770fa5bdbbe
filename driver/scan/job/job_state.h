// Pieces of a scan job's state in the per-device record: the slots of the
// pipeline threads and a flag type for the bytes that two threads read and
// write without a lock. The fields themselves live in the record
// (driver/core/CScannerManagerScannerItem.h), which stays plain data.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

// A flag or counter that another thread reads or writes without holding a
// lock. It stays trivially copyable, so the record can still be cleared
// with memset; every access goes through an atomic reference.
template <class T>
struct JobAtomic {
    static_assert(std::is_integral_v<T>);
    T value;

    T load() const { return std::atomic_ref<T>(const_cast<T &>(value)).load(std::memory_order_acquire); }
    void store(T v) { std::atomic_ref<T>(value).store(v, std::memory_order_release); }
    explicit operator bool() const { return load() != 0; }
};
static_assert(std::is_trivially_copyable_v<JobAtomic<uint8_t>>);

// A code that a pipeline thread stores while the application's thread may
// read it (the job's last status and message, which KQStopJob looks at
// while the read thread still runs). Used like the plain integer it holds,
// so every place that reports a code keeps its form; each read and write
// is atomic.
template <class T>
struct JobAtomicCode {
    static_assert(std::is_integral_v<T>);
    T value;

    operator T() const { return std::atomic_ref<T>(const_cast<T &>(value)).load(std::memory_order_acquire); }
    JobAtomicCode &operator=(T v)
    {
        std::atomic_ref<T>(value).store(v, std::memory_order_release);
        return *this;
    }
};
static_assert(std::is_trivially_copyable_v<JobAtomicCode<int32_t>>);

// The pipeline threads of a job, in the order of their slots in the record.
enum JobThreadSlot : uint32_t {
    JobThread_IO = 0,
    JobThread_DeDuplex,
    JobThread_JpegDecode,
    JobThread_JpegEncode,
    JobThread_ImageProcess,
    JobThread_APRead,
    kJobThreadSlots,
};

// One thread of the job: its handle (0 when there is none) and its id.
struct JobThread {
    uint64_t hThread;
    uint64_t dwThreadId;
};

// The sides of a pipe pair.
enum JobSide : uint32_t { JobSide_Front = 0, JobSide_Rear = 1 };

// The pipes of a job hold at most this many distinct pipes.
inline constexpr uint32_t kJobPipeOwners = 8;
