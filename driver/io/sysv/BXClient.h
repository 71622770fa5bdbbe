// The System V side of the companion service on this machine: requests and
// replies as messages on two queues, the data through five shared-memory
// channels, each used under its lock file.
//
// Everything the service sends is bounded before use: a reply's byte count
// never exceeds what was asked for (nor the channel), and every wait for a
// reply ends, so a service that goes away or falls silent fails the
// transfer instead of holding it.
#pragma once

#include <cstdint>

#include "driver/core/KQDrvThreadType.h"
#include "driver/core/kqobj.h"
#include "driver/io/sysv/sysv_channels.h"

class CBXClient : public KQObj {
public:
    // How long a lock file is waited for (tries 100 ms apart).
    static constexpr int kLockSeconds = 30;
    // How long a reply to a command or data request is waited for, as long
    // as the TCP transport waits for a silent peer (7 waits of 5 s).
    static constexpr int kReplySeconds = 35;
    // The poll of getMsgFromQueue while no reply is there.
    static constexpr int kPollMs = 100;

    CBXClient();
    // Removes both queues, unmaps, unlinks and closes every channel, closes
    // the lock files and removes those no one else holds.
    ~CBXClient();
    CBXClient(const CBXClient &) = delete;
    CBXClient &operator=(const CBXClient &) = delete;

    // The two queues, made when missing (mode 0600); a queue of another
    // user is refused, one of this user open to others is made private.
    bool InitMsgQueue();
    // Opens (never makes) and maps the five channels and makes their lock
    // files, in channel order. A segment must be this user's and hold its
    // channel; one open to others is made private.
    bool InitSharedMemory();

    bool sendMsgToQueue(msgBX *message);
    // Receives a reply of the type: with seconds 0 it waits as long as the
    // queue lives; otherwise it polls every 100 ms for at most that long.
    // 1 when one came, 0 on a time-out, -1 when the queue failed (removed:
    // the service went).
    int getMsgFromQueue(BXMSGTYPE type, msgBX *message, int seconds);

    // One transfer: the command block (12 bytes), data in, data out.
    bool Io(BXMSGTYPE type, uint8_t *data, uint32_t length);
    // One interrupt-in exchange of exactly length bytes; with wait, a reply
    // that does not come in time leaves the request pending (success, no
    // data), and the next call waits for it without a new request.
    bool InterruptIn(bool wait, int seconds, uint8_t *data, uint32_t length);

    struct Channel {
        int32_t fd = -1;
        uint8_t *pMap = nullptr;
        lockf_Info lock;
    };

    int32_t iSendQueue = -1;
    int32_t iReplyQueue = -1;
    Channel channels[BXCH_COUNT];
    uint8_t bPendingInterrupt = 0;

private:
    static int ReplySeconds();
    bool OpenChannel(int index);
    // Drops replies of the type left by a request that timed out, so that
    // they are not taken for the next one.
    void DropStaleReplies(BXMSGTYPE type);
    // Sends a request and waits for its reply; false when either fails or
    // the reply does not come in time.
    bool Exchange(BXMSGTYPE type, uint32_t word0, uint32_t word2, uint32_t word3, msgBX *reply);
    bool Lock(int channel);
    void Unlock(int channel) { UnlockKqLockf(&channels[channel].lock); }
    bool Command(uint8_t *command, uint32_t length);
    bool BulkOut(const uint8_t *data, uint32_t length);
    bool BulkIn(uint8_t *data, uint32_t length);
};
