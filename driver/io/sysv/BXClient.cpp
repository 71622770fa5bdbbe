/*
 * Carries commands, bulk data and interrupt data to and from a service on the same machine. A
 * transfer takes the channel's lock file, places outgoing bytes in shared memory, sends a request
 * on one queue and waits on the other for the reply, whose body holds a status in word 2 and, for
 * incoming data, a byte count in word 3. InitMsgQueue and InitSharedMemory must both succeed
 * before a transfer. Whatever they opened stays in the object, even after a failure, until the
 * destructor removes it.
 */
#include "driver/io/sysv/BXClient.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "driver/core/log/dbg.h"
#include "driver/core/test_seams.h"

namespace {

constexpr mode_t kPrivate = 0600;
// Between two asks for a piece the service says is not ready yet.
constexpr useconds_t kPendingPauseUs = 10000;

// A queue of the key, made when missing. Only a queue of this user is
// taken; one that others may use is made private first.
int OpenQueue(key_t key)
{
    // Without IPC_EXCL this also returns a queue that already exists, so its owner and mode have
    // to be checked before use.
    int id = msgget(key, IPC_CREAT | kPrivate);
    if (id < 0) {
        DbgPrintf(1, "InitMsgQueue: %s", std::strerror(errno));
        return -1;
    }
    msqid_ds ds{};
    if (msgctl(id, IPC_STAT, &ds) != 0) {
        DbgPrintf(1, "InitMsgQueue: %s", std::strerror(errno));
        return -1;
    }
    // The creator is compared as well as the owner, because IPC_SET can change the owner but not
    // the creator.
    if (ds.msg_perm.uid != geteuid() || ds.msg_perm.cuid != geteuid()) {
        DbgPrintf(1, "InitMsgQueue: %s", "the queue belongs to another user");
        return -1;
    }
    // The mask keeps the group and other bits: 0666 leaves 066 and is narrowed to 0600, while 0600
    // leaves 0 and is kept. The IPC_SET call writes back the owner just read, so only the mode
    // changes.
    if ((ds.msg_perm.mode & 077) != 0) {
        ds.msg_perm.mode = kPrivate;
        if (msgctl(id, IPC_SET, &ds) != 0) {
            DbgPrintf(1, "InitMsgQueue: %s", std::strerror(errno));
            return -1;
        }
        DbgPrintf(1, "InitMsgQueue: queue 0x%x made private", static_cast<unsigned>(key));
    }
    return id;
}

using Clock = std::chrono::steady_clock;

}  // namespace

CBXClient::CBXClient()
{
    lReserved = 6;
    for (Channel &c : channels) InitialInvalidKqLockf(&c.lock);
}

CBXClient::~CBXClient()
{
    // Removal also wakes a process blocked on the queue, whose call then fails with EIDRM. An id
    // of -1 was never opened.
    for (int32_t queue : {iSendQueue, iReplyQueue})
        if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
    const SysvChannelNames &names = BXChannelNames();
    for (int i = 0; i < BXCH_COUNT; ++i) {
        Channel &c = channels[i];
        if (c.pMap != nullptr) munmap(c.pMap, kBXChannels[i].dwSize);
        // Only a segment that was opened and accepted as this user's.
        if (c.fd >= 0) {
            shm_unlink(names.shm[i]);
            close(c.fd);
        }
        // A lock file goes when no other process holds it now.
        if (IsValidKqLockf(&c.lock) && lockf(c.lock.fd, F_TLOCK, 0) == 0) unlink(c.lock.path);
        DestroyKqLockf(&c.lock);
    }
}

int CBXClient::ReplySeconds()
{
    // A positive value from the test seam replaces the 35 seconds.
    int seconds = kq::seams::sysvReplySeconds.load();
    return seconds > 0 ? seconds : kReplySeconds;
}

bool CBXClient::InitMsgQueue()
{
    if (std::getenv("HOME") == nullptr) {
        DbgPrintf(1, " can't find HOME path !!");
        return false;
    }
    key_t sendKey = -1, replyKey = -1;
    if (!BXQueueKeys(&sendKey, &replyKey)) {
        DbgPrintf(1, "InitMsgQueue: %s", std::strerror(errno));
        return false;
    }
    iSendQueue = OpenQueue(sendKey);
    if (iSendQueue < 0) return false;
    // If this one fails, the send queue remains open and the destructor removes it.
    iReplyQueue = OpenQueue(replyKey);
    return iReplyQueue >= 0;
}

bool CBXClient::OpenChannel(int index)
{
    const SysvChannelNames &names = BXChannelNames();
    const BXChannelRow &row = kBXChannels[index];
    // shm_open adds O_NOFOLLOW and O_CLOEXEC itself.
    int fd = shm_open(names.shm[index], O_RDWR, kPrivate);
    if (fd < 0) {
        DbgPrintf(1, "InitSharedMemory: %s", std::strerror(errno));
        return false;
    }
    struct stat st;
    const char *refused = nullptr;
    // The order matters: st is read only after fstat has filled it, and the mode is changed only
    // on a segment that already passed the owner and size tests.
    if (fstat(fd, &st) != 0)
        refused = std::strerror(errno);
    else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid())
        refused = "the segment belongs to another user";
    else if (static_cast<uint64_t>(st.st_size) < row.dwSize)
        refused = "the segment is smaller than its channel";
    else if ((st.st_mode & 077) != 0 && fchmod(fd, kPrivate) != 0)
        refused = std::strerror(errno);
    if (refused != nullptr) {
        DbgPrintf(1, "InitSharedMemory: %s", refused);
        close(fd);
        return false;
    }
    // Stored only after the checks, since the destructor unlinks the segment of any channel with a
    // descriptor. From here on a failure needs no clean-up of its own.
    channels[index].fd = fd;
    // A channel the driver does not write is mapped read-only, so a store into it would fault.
    // MAP_SHARED makes each side see the other's bytes.
    void *map = mmap(nullptr, row.dwSize, PROT_READ | (row.blDriverWrites ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        DbgPrintf(1, "InitSharedMemory: %s", std::strerror(errno));
        return false;
    }
    channels[index].pMap = static_cast<uint8_t *>(map);
    if (!CreateKqLockf(&channels[index].lock, names.lock[index])) {
        DbgPrintf(1, "InitSharedMemory: %s", errno != 0 ? std::strerror(errno) : "lock file refused");
        return false;
    }
    return true;
}

bool CBXClient::InitSharedMemory()
{
    for (int i = 0; i < BXCH_COUNT; ++i) {
        // Cleared for each channel so that a lock file refused without a system error is logged as
        // such, and not with the text of an older error.
        errno = 0;
        if (!OpenChannel(i)) return false;
    }
    return true;
}

bool CBXClient::sendMsgToQueue(msgBX *message)
{
    // The size passed is that of the body, without the leading type field. With IPC_NOWAIT a full
    // queue fails the send at once instead of blocking.
    if (msgsnd(iSendQueue, message, kBXBodySize, IPC_NOWAIT) == 0) return true;
    DbgPrintf(1, "msgsnd: %s", std::strerror(errno));
    return false;
}

int CBXClient::getMsgFromQueue(BXMSGTYPE type, msgBX *message, int seconds)
{
    if (seconds == 0) {
        for (;;) {
            // MSG_NOERROR cuts a message longer than the body. Without it msgrcv would fail with
            // E2BIG and leave that message in the queue, to fail again on the next call.
            if (msgrcv(iReplyQueue, message, kBXBodySize, type, MSG_NOERROR) >= 0) return 1;
            if (errno == EINTR) continue;
            DbgPrintf(1, "msgrcv: %s", std::strerror(errno));
            return -1;
        }
    }
    // Polled: soon at first (a reply usually comes within a millisecond),
    // then every 100 ms, until the time is up.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    // Doubles after each empty try: 200, 400, 800 µs and so on up to 51.2 ms, then stays at 100
    // ms.
    useconds_t pauseUs = 200;
    for (;;) {
        if (msgrcv(iReplyQueue, message, kBXBodySize, type, IPC_NOWAIT | MSG_NOERROR) >= 0) return 1;
        if (errno != ENOMSG && errno != EINTR) {
            DbgPrintf(1, "msgrcv: %s", std::strerror(errno));
            return -1;
        }
        // The clock is read only after an empty try, so a reply that arrives during the last pause
        // is still taken. The wait can overrun its end by about one pause.
        if (Clock::now() >= end) return 0;
        usleep(pauseUs);
        pauseUs = std::min<useconds_t>(pauseUs * 2, kPollMs * 1000);
    }
}

void CBXClient::DropStaleReplies(BXMSGTYPE type)
{
    msgBX stale;
    int dropped = 0;
    while (msgrcv(iReplyQueue, &stale, kBXBodySize, type, IPC_NOWAIT | MSG_NOERROR) >= 0) ++dropped;
    if (dropped != 0) DbgPrintf(1, " %d stale replies of type %ld dropped", dropped, static_cast<long>(type));
}

bool CBXClient::Exchange(BXMSGTYPE type, uint32_t word0, uint32_t word2, uint32_t word3, msgBX *reply)
{
    // A reply carries the type of its request plus a fixed offset, which lets replies to different
    // kinds of request share one queue.
    const auto replyType = static_cast<BXMSGTYPE>(type + kBXReplyOffset);
    // This has to come before the send, because afterwards it could throw away the reply to this
    // very request.
    DropStaleReplies(replyType);
    msgBX request{type, {word0, 0, word2, word3}};
    if (!sendMsgToQueue(&request)) return false;
    int got = getMsgFromQueue(replyType, reply, ReplySeconds());
    if (got == 0) DbgPrintf(1, " no reply of type %ld in %d s", static_cast<long>(replyType), ReplySeconds());
    // A time-out (0) and a failed queue (-1) both become false.
    return got == 1;
}

bool CBXClient::Lock(int channel)
{
    if (LockKqLockf(&channels[channel].lock, kLockSeconds, false)) return true;
    DbgPrintf(1, " LockKqLockf non-blocking error(%d) = %s", errno, std::strerror(errno));
    return false;
}

bool CBXClient::Command(uint8_t *command, uint32_t length)
{
    // The block must fit the channel, and the channel must be mapped.
    if (length > kBXChannels[BXCH_CONTROL_OUT].dwSize || channels[BXCH_CONTROL_OUT].pMap == nullptr) return false;
    if (!Lock(BXCH_CONTROL_OUT)) return false;
    // The bytes must be in place before the request is sent, and the lock is held until the reply
    // so that no other holder overwrites them.
    std::memcpy(channels[BXCH_CONTROL_OUT].pMap, command, length);
    uint32_t setup[2];
    std::memcpy(setup, kBXCommandSetup, sizeof setup);
    // The eight setup bytes travel as body words 2 and 3, where the bulk transfers put a byte
    // count and 0.
    msgBX reply{};
    bool ok = Exchange(BXMSG_COMMAND, 0, setup[0], setup[1], &reply);
    if (ok && reply.body[2] != kBXStatusGood) {
        DbgPrintf(1, "return status = %d", static_cast<int>(reply.body[2]));
        ok = false;
    }
    Unlock(BXCH_CONTROL_OUT);
    return ok;
}

bool CBXClient::BulkOut(const uint8_t *data, uint32_t length)
{
    // A send longer than the channel goes in pieces, none of it dropped.
    const uint32_t room = kBXChannels[BXCH_BULK_OUT].dwSize;
    if (channels[BXCH_BULK_OUT].pMap == nullptr) return false;
    uint32_t sent = 0;
    // The body runs at least once, so a send of length 0 still makes one exchange with a count of
    // 0. For a channel of R bytes, a send of 2R + 10 goes as R, R and 10, each under its own lock.
    do {
        const uint32_t piece = std::min(length - sent, room);
        if (!Lock(BXCH_BULK_OUT)) return false;
        DbgPrintf(3, "send data size = %d", static_cast<int>(piece));
        if (piece != 0) std::memcpy(channels[BXCH_BULK_OUT].pMap, data + sent, piece);
        msgBX reply{};
        bool ok = Exchange(BXMSG_BULK_OUT, 0, piece, 0, &reply);
        if (ok && reply.body[2] != kBXStatusGood) {
            DbgPrintf(1, "return status = %d", static_cast<int>(reply.body[2]));
            ok = false;
        }
        Unlock(BXCH_BULK_OUT);
        if (!ok) return false;
        sent += piece;
    } while (sent < length);
    return true;
}

bool CBXClient::BulkIn(uint8_t *data, uint32_t length)
{
    const uint32_t room = kBXChannels[BXCH_BULK_IN].dwSize;
    if (channels[BXCH_BULK_IN].pMap == nullptr) return false;
    uint32_t got = 0;
    Clock::time_point pendingSince{};
    bool waiting = false;
    // A length of 0 succeeds without any exchange. A short piece is normal: if 100 bytes are
    // wanted and 60 come, they are stored and the next round asks for 40 at data + 60.
    while (got < length) {
        const uint32_t piece = std::min(length - got, room);
        if (!Lock(BXCH_BULK_IN)) return false;
        msgBX reply{};
        bool ok = Exchange(BXMSG_BULK_IN, 0, piece, 0, &reply);
        // These are read before ok is tested, which is fine because reply starts zeroed.
        const uint32_t status = reply.body[2];
        const uint32_t n = reply.body[3];
        if (ok && status == kBXStatusGood) {
            // Never more than was asked for: the rest of the channel is not
            // the caller's.
            if (n == 0 || n > piece) {
                DbgPrintf(1, "return wrong data size = %d", static_cast<int>(n));
                ok = false;
            } else {
                std::memcpy(data + got, channels[BXCH_BULK_IN].pMap, n);
                if (n < piece) DbgPrintf(3, "loop receive data size = %d", static_cast<int>(n));
                got += n;
                waiting = false;
            }
        } else if (ok && status == kBXStatusPending) {
            DbgPrintf(3, "data is pending...");
            // The time runs from the first pending answer in a row; a good piece clears waiting,
            // so the next delay gets the full time again.
            if (!waiting) pendingSince = Clock::now();
            waiting = true;
            // Asked again for as long as a reply is waited for.
            if (Clock::now() - pendingSince >= std::chrono::seconds(ReplySeconds())) {
                DbgPrintf(1, " data still pending after %d s", ReplySeconds());
                ok = false;
            }
        } else if (ok) {
            DbgPrintf(1, "return status = %d", static_cast<int>(status));
            ok = false;
        }
        Unlock(BXCH_BULK_IN);
        if (!ok) return false;
        // The pause comes after the unlock, so the channel's lock is not held while nothing is
        // happening.
        if (waiting) usleep(kPendingPauseUs);
    }
    return true;
}

bool CBXClient::Io(BXMSGTYPE type, uint8_t *data, uint32_t length)
{
    switch (type) {
    case BXMSG_COMMAND: return Command(data, length);
    case BXMSG_BULK_OUT: return BulkOut(data, length);
    case BXMSG_BULK_IN: return BulkIn(data, length);
    default: DbgPrintf(1, " Io not support this message type %d", static_cast<int>(type)); return false;
    }
}

// Success does not mean that data came: a time-out with wait, or a pending status, returns true
// and leaves data untouched. A caller must preset the buffer to tell the cases apart.
bool CBXClient::InterruptIn(bool wait, int seconds, uint8_t *data, uint32_t length)
{
    Channel &channel = channels[BXCH_INTERRUPT_IN];
    if (length > kBXChannels[BXCH_INTERRUPT_IN].dwSize || channel.pMap == nullptr) return false;
    if (!Lock(BXCH_INTERRUPT_IN)) return false;
    bool ok = true;
    // With a request still outstanding, a waiting call sends nothing and drops nothing, because
    // the reply in the queue may be the one it wants. A call without wait starts afresh each time.
    if (!wait || !bPendingInterrupt) {
        DropStaleReplies(BXMSG_INTERRUPT_IN_REPLY);
        msgBX request{BXMSG_INTERRUPT_IN, {wait ? 1u : 0u, 0, length, 0}};
        ok = sendMsgToQueue(&request);
    }
    msgBX reply{};
    // A failed send is turned into -1 to reach the failure branch, where testing ok avoids logging
    // a second error.
    int got = ok ? getMsgFromQueue(BXMSG_INTERRUPT_IN_REPLY, &reply, wait ? seconds : ReplySeconds()) : -1;
    if (got == 0 && wait) {
        DbgPrintf(2, " 1 sec timeout...");
        bPendingInterrupt = 1;
    } else if (got != 1) {
        if (got < 0 && ok) DbgPrintf(1, " error = %s", std::strerror(errno));
        bPendingInterrupt = 0;
        ok = false;
    } else if (reply.body[2] == kBXStatusGood) {
        bPendingInterrupt = 0;
        // Unlike bulk data, a shorter interrupt reply is refused and not completed by another
        // request.
        if (reply.body[3] != length) {
            DbgPrintf(1, "return wrong data size = %d", static_cast<int>(reply.body[3]));
            ok = false;
        } else {
            std::memcpy(data, channel.pMap, length);
        }
    } else if (reply.body[2] == kBXStatusPending) {
        DbgPrintf(2, "data is pending...");
        // Only a waiting call may leave the request open for the next one.
        bPendingInterrupt = wait ? 1 : 0;
    } else {
        DbgPrintf(1, "return status = %d", static_cast<int>(reply.body[2]));
        bPendingInterrupt = 0;
        ok = false;
    }
    Unlock(BXCH_INTERRUPT_IN);
    return ok;
}
