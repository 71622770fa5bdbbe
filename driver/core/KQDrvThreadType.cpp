/*
 * Wraps POSIX threads, mutexes, conditions, named semaphores and lockf locks in plain structs that
 * the caller owns. An object is marked invalid, then created, used and destroyed; creation sets
 * the mark from its result and destruction tests it before releasing the system object. Lock, wait
 * and signal calls on mutexes and conditions go straight to pthread without looking at the mark,
 * so they need a successful create first. The calls that take or release a semaphore or file lock
 * test their handle and return false when there is none.
 */
#include "driver/core/KQDrvThreadType.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/private_files.h"

// ---- threads ---------------------------------------------------------------

bool CreateKqThread(uint64_t *thread, void *(*body)(void *), void *argument, uint64_t *id)
{
    if (id != nullptr) *id = 0;
    pthread_t t;
    // *thread is written on success alone, so a handle marked invalid beforehand stays invalid
    // when this fails.
    if (pthread_create(&t, nullptr, body, argument) != 0) return false;
    // A thread that already ended cannot be named; that is of no matter.
    pthread_setname_np(t, kKqThreadName);
    *thread = static_cast<uint64_t>(t);
    return true;
}

// Blocks until the thread ends and drops its return value. The handle keeps its value, so
// DestroyKqThread has to follow; cleared before the join, the handle can no longer be waited for.
bool WaitKqThread(uint64_t *thread) { return pthread_join(static_cast<pthread_t>(*thread), nullptr) == 0; }

bool DestroyKqThread(uint64_t *thread)
{
    *thread = 0;
    return true;
}

bool InitialInvalidKqThread(uint64_t *thread)
{
    *thread = 0;
    return true;
}

bool IsValidKqThread(const uint64_t *thread) { return *thread != 0; }

void ExitKqThread() { pthread_exit(nullptr); }

uint64_t GetCurrentKqThreadId() { return static_cast<uint64_t>(pthread_self()); }

uint32_t GetCurrentKqProcessId() { return static_cast<uint32_t>(getpid()); }

// ---- mutexes and critical sections ----------------------------------------

void InitialInvalidKqMutex(mutex_Info *m) { m->valid = 0; }
bool IsValidKqMutex(const mutex_Info *m) { return m->valid != 0; }

bool CreateKqMutex(mutex_Info *m)
{
    m->valid = pthread_mutex_init(&m->mutex, nullptr) == 0 ? 1 : 0;
    return m->valid != 0;
}

void DestroyKqMutex(mutex_Info *m)
{
    // Clearing the mark makes a second call do nothing. The mutex must be unlocked by now, as
    // POSIX leaves destroying a locked one undefined.
    if (m->valid) pthread_mutex_destroy(&m->mutex);
    m->valid = 0;
}

void LockKqMutex(mutex_Info *m) { pthread_mutex_lock(&m->mutex); }
void UnlockKqMutex(mutex_Info *m) { pthread_mutex_unlock(&m->mutex); }

void InitialInvalidKqCriticalSection(crit_Info *c) { c->valid = 0; }
bool IsValidKqCriticalSection(const crit_Info *c) { return c->valid != 0; }

bool CreateKqCriticalSection(crit_Info *c)
{
    c->valid = pthread_mutex_init(&c->mutex, nullptr) == 0 ? 1 : 0;
    return c->valid != 0;
}

void DestroyKqCriticalSection(crit_Info *c)
{
    if (c->valid) pthread_mutex_destroy(&c->mutex);
    c->valid = 0;
}

void EnterKqCriticalSection(crit_Info *c) { pthread_mutex_lock(&c->mutex); }
void LeaveKqCriticalSection(crit_Info *c) { pthread_mutex_unlock(&c->mutex); }

// ---- conditions -------------------------------------------------------------

void InitialInvalidKqCondition(cond_Info *c) { c->valid = 0; }
bool IsValidKqCondition(const cond_Info *c) { return c->valid != 0; }

bool CreateKqCondition(cond_Info *c)
{
    c->valid = pthread_cond_init(&c->cond, nullptr) == 0 ? 1 : 0;
    return c->valid != 0;
}

void DestroyKqCondition(cond_Info *c)
{
    if (c->valid) pthread_cond_destroy(&c->cond);
    c->valid = 0;
}

// The caller must hold m, which is released during the wait and held again on return. POSIX allows
// wakeups without a signal, so the awaited state has to be tested in a loop.
void WaitKqCondition(cond_Info *c, mutex_Info *m) { pthread_cond_wait(&c->cond, &m->mutex); }

int TimedWaitKqCondition(cond_Info *c, mutex_Info *m, int ms)
{
    // The deadline is taken from the time of day, as the condition uses the
    // realtime clock; microseconds are carried into nanoseconds and the sum is
    // normalised so that tv_nsec stays below one second.
    struct timeval now;
    gettimeofday(&now, nullptr);
    if (ms < 0) ms = 0;
    struct timespec deadline;
    deadline.tv_sec = now.tv_sec + ms / 1000;
    // Example: at 10.9 s with ms 1250, tv_sec starts at 11 and nsec is 900000000 + 250000000 =
    // 1150000000; the carry makes the deadline 12 s and 150000000 ns.
    long nsec = static_cast<long>(now.tv_usec) * 1000L + static_cast<long>(ms % 1000) * 1000000L;
    deadline.tv_sec += nsec / 1000000000L;
    deadline.tv_nsec = nsec % 1000000000L;
    int rc = pthread_cond_timedwait(&c->cond, &m->mutex, &deadline);
    return rc == 0 ? 0 : rc;
}

void SignalKqCondition(cond_Info *c) { pthread_cond_signal(&c->cond); }
void BroadcastKqCondition(cond_Info *c) { pthread_cond_broadcast(&c->cond); }

// ---- named semaphores --------------------------------------------------------

void InitialInvalidKqSemaphore(sem_Info *s)
{
    s->handle = nullptr;
    s->createdHere = 0;
    s->name[0] = '\0';
}

bool IsValidKqSemaphore(const sem_Info *s) { return s->handle != nullptr; }

bool CreateKqSemaphore(sem_Info *s, const char *name, int value)
{
    InitialInvalidKqSemaphore(s);
    if (name == nullptr || std::strlen(name) >= sizeof(s->name)) return false;
    // O_EXCL tells whether this call made the semaphore, which decides who unlinks the name later.
    // If the name exists already, the plain open below joins it with its current count and value
    // has no effect.
    sem_t *h = sem_open(name, O_CREAT | O_EXCL, 0666, static_cast<unsigned>(value));
    if (h != SEM_FAILED) {
        s->createdHere = 1;
    } else {
        h = sem_open(name, 0);
        if (h == SEM_FAILED) return false;
    }
    s->handle = h;
    std::memcpy(s->name, name, std::strlen(name) + 1);  // fits: checked above
    return true;
}

bool DestroyKqSemaphore(sem_Info *s)
{
    if (s->handle != nullptr) {
        sem_close(s->handle);
        // Just the creator removes the name. Others that have the semaphore open can go on using
        // it until they close it.
        if (s->createdHere) sem_unlink(s->name);
    }
    InitialInvalidKqSemaphore(s);
    return true;
}

bool TryWaitKqSemaphore(sem_Info *s) { return s->handle != nullptr && sem_trywait(s->handle) == 0; }
bool PostKqSemaphore(sem_Info *s) { return s->handle != nullptr && sem_post(s->handle) == 0; }

// ---- file locks --------------------------------------------------------------

void InitialInvalidKqLockf(lockf_Info *l)
{
    l->fd = -1;
    l->path[0] = '\0';
}

bool IsValidKqLockf(const lockf_Info *l) { return l->fd != -1; }

bool CreateKqLockf(lockf_Info *l, const char *path)
{
    InitialInvalidKqLockf(l);
    if (path == nullptr || std::strlen(path) >= sizeof(l->path)) return false;
    // Lock files sit in shared folders: never through a link, private to
    // the user, and only a regular file of this user is taken (one that
    // another user made there is not ours to lock or remove).
    int fd = kq::files::OpenPrivate(path, O_RDWR | O_CREAT);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return false;
    }
    l->fd = fd;
    std::memcpy(l->path, path, std::strlen(path) + 1);  // fits: checked above
    return true;
}

bool DestroyKqLockf(lockf_Info *l)
{
    // Closing releases the lock too. The file itself stays on disk for the next user.
    if (l->fd != -1) close(l->fd);
    InitialInvalidKqLockf(l);
    return true;
}

namespace {
// Does nothing, yet must be installed: the default action of SIGALRM would end the process, while
// a handler makes the blocked lockf return with EINTR.
void handler(int) {}
}  // namespace

bool LockKqLockf(lockf_Info *l, int seconds, bool useAlarm)
{
    if (l->fd == -1) return false;
    // Length 0 covers the file from the current offset to its end, however far it grows. Such
    // locks belong to the process, so two lockf_Info on one file in the same process do not
    // exclude each other.
    if (seconds == 0) return lockf(l->fd, F_LOCK, 0) == 0;

    if (useAlarm) {
        struct sigaction action {};
        struct sigaction previous {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the alarm must interrupt lockf
        sigaction(SIGALRM, &action, &previous);
        unsigned previousAlarm = alarm(static_cast<unsigned>(seconds));
        bool locked = lockf(l->fd, F_LOCK, 0) == 0;
        // Cancels this alarm, or puts back the one that was pending, before the old handler
        // returns; in the other order a late alarm of this lock could reach the caller's handler.
        alarm(previousAlarm);
        sigaction(SIGALRM, &previous, nullptr);
        return locked;
    }

    // Example: seconds 1 gives 1000000; a failed try takes off 100000, so the tenth ends the wait
    // after nine sleeps, about 0.9 s.
    long remainingUs = static_cast<long>(seconds) * 1000000L;
    for (;;) {
        if (lockf(l->fd, F_TLOCK, 0) == 0) return true;
        if (errno != EAGAIN && errno != EACCES) return false;
        remainingUs -= 100000L;
        if (remainingUs <= 0) return false;
        usleep(100000);
    }
}

bool UnlockKqLockf(lockf_Info *l) { return l->fd != -1 && lockf(l->fd, F_ULOCK, 0) == 0; }
