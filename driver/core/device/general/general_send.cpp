// The write tags of the general operation: one payload per tag, built from
// the application's data (host order) into the device's form (big-endian,
// bytes 0-1 zero, byte 2 the format, then a length).
#include <cstring>
#include <utility>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/device/device_reset.h"
#include "driver/core/device/general/general_abilities.h"
#include "driver/core/device/general/general_operation.h"
#include "driver/core/device/general/general_records.h"
#include "driver/core/device/io_command.h"
#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"

namespace {

struct SendInput {
    const uint8_t *data;
    uint32_t length;  // element size x count
    uint32_t count;
};

uint16_t HostU16(const uint8_t *at)
{
    uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

uint32_t HostU32(const uint8_t *at)
{
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The head most payloads share: 0, 0, 1 and the length in byte 3.
void ShortHead(uint8_t *p, uint32_t size)
{
    p[2] = 1;
    p[3] = static_cast<uint8_t>(size);
}

// Identifiers 4001 to 4100 name value blocks the device keeps in its long
// (512-byte) record.
bool IsLongValueBlock(uint16_t identifier) { return identifier >= 4001 && identifier <= 4100; }

constexpr uint32_t kShortValueRecord = 265;
constexpr uint32_t kLongValueRecord = 512;
constexpr uint32_t kLongRecordMark = 281;  // BE16 in the long record

// The 8-byte records that carry four data bytes as they are.
uint64_t FourBytesSize(const SendInput &in) { return in.length >= 4 ? 8 : 0; }
void FillFourBytes(const SendInput &in, uint8_t *p, uint32_t size)
{
    ShortHead(p, size);
    std::memcpy(p + 4, in.data, 4);
}

// Each tag: the payload's size for this data (0 when the data's length does
// not suit the tag), and its filling into a zeroed payload of that size.
struct WriteTag {
    uint32_t dwTag;
    GeneralAbility gate;
    uint16_t wDataType;
    uint64_t (*size)(const SendInput &);
    void (*fill)(const SendInput &, uint8_t *p, uint32_t size);
};

// clang-format off
const WriteTag kWriteTags[] = {
    {0x400B, gate::kValueBlocks, 0xE0,
     [](const SendInput &in) -> uint64_t { return in.length == 16 ? 20 : 0; },
     [](const SendInput &in, uint8_t *p, uint32_t size) {
         ShortHead(p, size);
         WriteBE32(p + 4, HostU32(in.data));
         std::memcpy(p + 8, in.data + 4, 12);
     }},
    {0x400C, gate::kValueBlocks, 0xE1,
     [](const SendInput &in) -> uint64_t { return in.length == 2 ? 6 : 0; },
     [](const SendInput &in, uint8_t *p, uint32_t size) {
         ShortHead(p, size);
         WriteBE16(p + 4, HostU16(in.data));
     }},
    {0x400D, gate::kValueBlocks, 0xE2,
     [](const SendInput &in) -> uint64_t {
         if (in.length != kValueBlockSize) return 0;
         return IsLongValueBlock(HostU16(in.data)) ? kLongValueRecord : kShortValueRecord;
     },
     [](const SendInput &in, uint8_t *p, uint32_t size) {
         p[2] = size == kLongValueRecord ? 2 : 1;
         WriteBE16(p + 3, static_cast<uint16_t>(size));
         std::memcpy(p + 5, in.data, kValueBlockSize);
         SwapValueBlock(p + 5, kValueBlockSize);
         if (size == kLongValueRecord) WriteBE16(p + kLongRecordMark, 1);
     }},
    {0x400E, gate::kSetting8C, 0x8C,
     [](const SendInput &in) -> uint64_t {
         if (in.length < 2) return 0;
         const uint32_t pairs = in.data[1];
         return in.length >= 8u * pairs + 2 ? 8u * pairs + 9 : 0;
     },
     [](const SendInput &in, uint8_t *p, uint32_t size) {
         p[2] = 1;
         WriteBE16(p + 5, static_cast<uint16_t>(size));
         p[7] = in.data[0];
         p[8] = in.data[1];
         for (uint32_t v = 0; v < 2u * in.data[1]; ++v) WriteBE32(p + 9 + 4 * v, HostU32(in.data + 2 + 4 * v));
     }},
    {0x400F, gate::kSetting9C, 0x9C,
     [](const SendInput &in) -> uint64_t { return in.length == 9 ? 12 : 0; },
     [](const SendInput &in, uint8_t *p, uint32_t) {
         p[2] = 1;
         std::memcpy(p + 3, in.data, 9);
     }},
    {0x4010, gate::kSetting9D, 0x9D,
     [](const SendInput &in) -> uint64_t { return in.length == 1 ? 4 : 0; },
     [](const SendInput &in, uint8_t *p, uint32_t) {
         p[2] = 1;
         p[3] = in.data[0];
     }},
    // The data's first two bytes are exchanged, so it needs two at least.
    {0x4011, gate::kSettingF0, 0xF0,
     [](const SendInput &in) -> uint64_t { return in.count >= 2 && in.length >= in.count ? uint64_t{in.count} + 7 : 0; },
     [](const SendInput &in, uint8_t *p, uint32_t size) {
         p[2] = 1;
         WriteBE32(p + 3, size);
         std::memcpy(p + 7, in.data, in.count);
         std::swap(p[7], p[8]);
     }},
    // The length byte holds the low byte of the total only.
    {0x4012, gate::kSetting8E, 0x8E,
     [](const SendInput &in) -> uint64_t { return in.length >= in.count ? uint64_t{in.count} + 4 : 0; },
     [](const SendInput &in, uint8_t *p, uint32_t size) {
         ShortHead(p, size);
         if (in.count != 0) std::memcpy(p + 4, in.data, in.count);
     }},
    {0x4013, gate::kSettingD5, 0xD5,
     [](const SendInput &in) -> uint64_t { return in.length >= 2 ? 6 : 0; },
     [](const SendInput &in, uint8_t *p, uint32_t size) {
         ShortHead(p, size);
         p[4] = in.data[1];
         p[5] = in.data[0];
     }},
    {0x4015, gate::kSetting20F, 0x20F,
     [](const SendInput &in) -> uint64_t { return in.length >= 2 ? 9 : 0; },
     [](const SendInput &in, uint8_t *p, uint32_t size) {
         p[2] = 1;
         p[6] = static_cast<uint8_t>(size);
         p[7] = in.data[0];
         p[8] = in.data[1];
     }},
    {0x4016, gate::kSetting9E, 0x9E, FourBytesSize, FillFourBytes},
    {0x4017, gate::kValueBlocks, 0xE2,
     [](const SendInput &in) -> uint64_t { return in.length == 507 ? kLongValueRecord : 0; },
     [](const SendInput &in, uint8_t *p, uint32_t size) {
         p[2] = 2;
         WriteBE16(p + 3, static_cast<uint16_t>(size));
         // Identifier, format, then the data from its byte 3 on: the data
         // lies in the record as it is, from byte 5, and is turned as a
         // value block.
         std::memcpy(p + 5, in.data, 507);
         SwapValueBlock(p + 5, kValueBlockSize);
         WriteBE16(p + kLongRecordMark, HostU16(in.data + 276));
     }},
    {0x4018, gate::kSettings8D, 0x8D, FourBytesSize, FillFourBytes},
    {0x4019, gate::kSettings8D, 0x8F, FourBytesSize, FillFourBytes},
    // The list must lie within the data; its u32 pairs go big-endian.
    {0x401A, gate::kSettings8D, 0x90,
     [](const SendInput &in) -> uint64_t { return NestedListFits(in.data, in.length) ? uint64_t{in.length} + 7 : 0; },
     [](const SendInput &in, uint8_t *p, uint32_t size) {
         p[2] = 1;
         WriteBE32(p + 3, size);
         std::memcpy(p + 7, in.data, in.length);
         SwapNestedList(p + 7, in.length);
     }},
};
// clang-format on

bool Refuse(CScannerManagerScannerItem *item, const char *why, uint32_t tag)
{
    DbgPrintf(1, "GeneralSend: Tag=0x%x %s", tag, why);
    item->lLastStatus = KQ_ERR_PARAMETER;
    return false;
}

bool SendTag(CScannerManagerScannerItem *item, const WriteTag &row, const SendInput &in)
{
    if (!HasAbility(*item->pScanner, row.gate)) return Refuse(item, "is not supported by the device", row.dwTag);
    const uint64_t size = row.size(in);
    if (size == 0 || size > UINT32_MAX) return Refuse(item, "does not take data of this length", row.dwTag);
    std::vector<uint8_t> payload;
    if (!KqNewBuffer(payload, size)) {
        DbgPrintf(1, "memory allocation failed : %s", "general operation payload");
        item->lLastStatus = KQ_ERR_NO_MEMORY;
        return false;
    }
    row.fill(in, payload.data(), static_cast<uint32_t>(size));
    return SendIOCommand(item, payload.data(), static_cast<uint32_t>(size), row.wDataType);
}

}  // namespace

bool GeneralSend(uint32_t reserved, uint32_t *phDevice, CScannerManagerScannerItem *item, uint32_t tag,
                 DDS_DATA_TYPE type, uint32_t count, void *data)
{
    if (tag < kGeneralWriteFirst || tag > kGeneralWriteLast) return true;
    const uint64_t length = DdsDataLength(type, count);
    if (length > UINT32_MAX) return Refuse(item, "data length does not fit 32 bits", tag);
    if (data == nullptr) return Refuse(item, "has no data", tag);
    const SendInput in{static_cast<const uint8_t *>(data), static_cast<uint32_t>(length), count};

    if (tag == kGeneralDeviceReset) {
        if (in.length < kDeviceResetDataSize) return Refuse(item, "does not take data of this length", tag);
        uint8_t reset[kDeviceResetDataSize];
        std::memcpy(reset, in.data, sizeof reset);
        return GeneralSendDeviceReset(reserved, phDevice, item, reset);
    }
    for (const WriteTag &row : kWriteTags)
        if (row.dwTag == tag) return SendTag(item, row, in);
    return true;
}
