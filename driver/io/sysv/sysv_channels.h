// What the System V transport and the companion service share on one
// machine: two message queues keyed from the service's device file (the
// driver sends requests on the first and receives replies on the second),
// the messages on them, and five shared-memory channels that carry the
// data, each guarded by a lock file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Message types: requests, and the reply to each (request + 5).
enum BXMSGTYPE : long {
    BXMSG_COMMAND = 2,  // control out: the 12-byte command block in ControlOut
    BXMSG_BULK_IN = 3,
    BXMSG_BULK_OUT = 4,
    BXMSG_INTERRUPT_IN = 5,
    BXMSG_COMMAND_REPLY = 7,
    BXMSG_BULK_IN_REPLY = 8,
    BXMSG_BULK_OUT_REPLY = 9,
    BXMSG_INTERRUPT_IN_REPLY = 10,
};
inline constexpr long kBXReplyOffset = 5;

// One message: its type and a body of four u32 words. Requests: word 0 is
// 1 in an interrupt-in request that the caller will wait for, else 0; word 1
// is 0; word 2 is the requested length (the first four setup bytes in a
// command request); word 3 is 0 (the last four setup bytes in a command
// request). Replies keep words 0 and 1, and carry the status in word 2 and
// the bytes transferred in word 3.
struct msgBX {
    long mtype;
    uint32_t body[4];
};
inline constexpr size_t kBXBodySize = sizeof(msgBX::body);
static_assert(kBXBodySize == 16);

inline constexpr uint32_t kBXStatusGood = 0;
inline constexpr uint32_t kBXStatusPending = 0x40000000u;  // no data yet: ask again
// The vendor setup packet that carries a command block, in its two words.
inline constexpr uint8_t kBXCommandSetup[8] = {0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00};

// The project ids of the two queue keys.
inline constexpr int kBXSendQueueProject = 77;
inline constexpr int kBXReplyQueueProject = 78;

enum BXChannel : int {
    BXCH_CONTROL_IN = 0,
    BXCH_CONTROL_OUT,
    BXCH_BULK_IN,
    BXCH_BULK_OUT,
    BXCH_INTERRUPT_IN,
    BXCH_COUNT,
};

// One channel: its size, and whether the driver writes it (the service
// writes the others).
struct BXChannelRow {
    uint32_t dwSize;
    bool blDriverWrites;
};
extern const BXChannelRow kBXChannels[BXCH_COUNT];

// The shared-memory names and lock file paths of the five channels, in
// channel order.
struct SysvChannelNames {
    const char *shm[BXCH_COUNT];
    const char *lock[BXCH_COUNT];
};
extern const SysvChannelNames kBXChannelNames;
// The names in use: the built-in ones, or those a test handed in
// (kq::seams::sysvChannelNames).
const SysvChannelNames &BXChannelNames();

// The two queue keys, from the device file's path under $HOME; false when
// HOME is unset or the file is missing.
bool BXQueueKeys(key_t *send, key_t *reply);
