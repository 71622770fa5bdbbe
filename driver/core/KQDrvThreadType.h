// Thin OS layer: threads, mutexes, critical sections, conditions, named
// semaphores and file locks over POSIX. Every wrapper carries a validity mark
// so that it can be marked invalid before creation and destroyed safely
// whether or not creation succeeded.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstdint>

struct mutex_Info {
    pthread_mutex_t mutex;
    int32_t valid;
};

struct crit_Info {
    pthread_mutex_t mutex;
    int32_t valid;
};

struct cond_Info {
    pthread_cond_t cond;
    int32_t valid;
};

struct sem_Info {
    sem_t *handle;
    uint8_t createdHere;
    char name[256];
};

struct lockf_Info {
    int32_t fd;
    char path[256];
};

// Threads. A thread is held as a 64-bit handle; 0 means no thread. Every
// thread the driver makes carries this name, so a debugger, top -H or a test
// tells the driver's threads from the application's.
inline constexpr char kKqThreadName[] = "kqdriver";
bool CreateKqThread(uint64_t *thread, void *(*body)(void *), void *argument, uint64_t *id);
bool WaitKqThread(uint64_t *thread);
bool DestroyKqThread(uint64_t *thread);
bool InitialInvalidKqThread(uint64_t *thread);
bool IsValidKqThread(const uint64_t *thread);
[[noreturn]] void ExitKqThread();
uint64_t GetCurrentKqThreadId();
uint32_t GetCurrentKqProcessId();

// Mutexes.
void InitialInvalidKqMutex(mutex_Info *m);
bool IsValidKqMutex(const mutex_Info *m);
bool CreateKqMutex(mutex_Info *m);
void DestroyKqMutex(mutex_Info *m);
void LockKqMutex(mutex_Info *m);
void UnlockKqMutex(mutex_Info *m);

// Critical sections: the same as mutexes, under their own names.
void InitialInvalidKqCriticalSection(crit_Info *c);
bool IsValidKqCriticalSection(const crit_Info *c);
bool CreateKqCriticalSection(crit_Info *c);
void DestroyKqCriticalSection(crit_Info *c);
void EnterKqCriticalSection(crit_Info *c);
void LeaveKqCriticalSection(crit_Info *c);

// Conditions, always used with a mutex_Info.
void InitialInvalidKqCondition(cond_Info *c);
bool IsValidKqCondition(const cond_Info *c);
bool CreateKqCondition(cond_Info *c);
void DestroyKqCondition(cond_Info *c);
void WaitKqCondition(cond_Info *c, mutex_Info *m);
// Waits at most ms milliseconds; 0 when signalled, ETIMEDOUT otherwise.
int TimedWaitKqCondition(cond_Info *c, mutex_Info *m, int ms);
void SignalKqCondition(cond_Info *c);
void BroadcastKqCondition(cond_Info *c);

// Named semaphores.
void InitialInvalidKqSemaphore(sem_Info *s);
bool IsValidKqSemaphore(const sem_Info *s);
bool CreateKqSemaphore(sem_Info *s, const char *name, int value);
bool DestroyKqSemaphore(sem_Info *s);
bool TryWaitKqSemaphore(sem_Info *s);
bool PostKqSemaphore(sem_Info *s);

// File locks over lockf.
void InitialInvalidKqLockf(lockf_Info *l);
bool IsValidKqLockf(const lockf_Info *l);
// Opens or makes the lock file: never through a link, mode 0600, and only
// a regular file that belongs to this user.
bool CreateKqLockf(lockf_Info *l, const char *path);
bool DestroyKqLockf(lockf_Info *l);
// seconds 0 blocks; with useAlarm an alarm bounds a blocking lock; otherwise
// non-blocking tries 100 ms apart for at most the given seconds.
bool LockKqLockf(lockf_Info *l, int seconds, bool useAlarm);
bool UnlockKqLockf(lockf_Info *l);

// Scoped holders for the common case of a lock held over a block.
class KqMutexLock {
public:
    explicit KqMutexLock(mutex_Info *m) : m_(m) { LockKqMutex(m_); }
    ~KqMutexLock() { UnlockKqMutex(m_); }
    KqMutexLock(const KqMutexLock &) = delete;
    KqMutexLock &operator=(const KqMutexLock &) = delete;

private:
    mutex_Info *m_;
};

// Takes over a mutex that the caller already holds and unlocks it at the end
// of the scope.
class KqMutexAdopt {
public:
    explicit KqMutexAdopt(mutex_Info *m) : m_(m) {}
    ~KqMutexAdopt() { UnlockKqMutex(m_); }
    KqMutexAdopt(const KqMutexAdopt &) = delete;
    KqMutexAdopt &operator=(const KqMutexAdopt &) = delete;

private:
    mutex_Info *m_;
};

class KqCriticalSectionLock {
public:
    explicit KqCriticalSectionLock(crit_Info *c) : c_(c) { EnterKqCriticalSection(c_); }
    ~KqCriticalSectionLock() { LeaveKqCriticalSection(c_); }
    KqCriticalSectionLock(const KqCriticalSectionLock &) = delete;
    KqCriticalSectionLock &operator=(const KqCriticalSectionLock &) = delete;

private:
    crit_Info *c_;
};
