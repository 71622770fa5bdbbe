// The commands of the device command set, each filling the per-call bytes of
// its template and handing it to the transport.
#include <algorithm>
#include <cstring>

#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"

namespace {

// The per-call bytes of a read or send block; false when a data phase has no
// buffer.
bool FillTransfer(uint8_t *block, const uint8_t *data, uint32_t length, uint16_t dataType, uint8_t direction)
{
    if (data == nullptr && length != 0) return false;
    WriteBE16(block + 3, dataType);
    WriteBE32(block + 7, length);
    if (DbgLevelOn(3)) {
        const DataTypeRow *row = FindDataType(dataType, direction);
        DbgPrintf(3, "IoObject::%s type=0x%X (%s) size=%u", direction == kDataRead ? "Read" : "Send", dataType,
                  row != nullptr ? row->szCarries : "?", length);
    }
    return true;
}

}  // namespace

bool IoObject::MediaCheck(uint8_t *data, uint32_t length, uint8_t kind)
{
    // The length travels in one byte.
    if (length > 0xFF || (data == nullptr && length != 0)) return FailParameter();
    bMediaCheckCommand[9] = kind;
    bMediaCheckCommand[10] = static_cast<uint8_t>(length);
    if (kind == kMediaCheckOut) return DoIo(bMediaCheckCommand, data, 0, length);
    return DoIo(bMediaCheckCommand, data, length, 0);
}

bool IoObject::Inquiry(uint8_t *data, uint32_t length, uint8_t *table, uint16_t tableLength)
{
    return Inquiry(data, length, table, tableLength, 0);
}

bool IoObject::Inquiry(uint8_t *data, uint32_t length, uint8_t *table, uint16_t tableLength, uint8_t page)
{
    constexpr uint32_t kProbeLength = 5;
    DbgPrintf(2, "=>IoObject::Inquiry()");
    // A buffer that cannot hold the probe is refused as a failure.
    if (data == nullptr || length < kProbeLength) return FailParameter();
    bInquiryCommandBlock[4] = page;
    WriteBE16(bInquiryCommandBlock + 9, kProbeLength);
    if (!DoIo(bInquiryCommandBlock, data, kProbeLength, 0)) return false;

    // Ask for exactly what is read: the device's length or the buffer,
    // whichever is smaller.
    uint32_t readLength = std::min<uint32_t>(length, ReadBE16(data + 3));
    WriteBE16(bInquiryCommandBlock + 9, static_cast<uint16_t>(readLength));
    if (!DoIo(bInquiryCommandBlock, data, readLength, 0)) return false;
    DbgPrintf(1, "Dump Inquiry  --  Version = %d", data[2]);
    DbgDump(1, data, readLength);

    // The extended ability table lies inside what was read: its offset in
    // bytes 126-127, its own length (low byte first) in its first two bytes.
    if (table != nullptr && readLength > 127 && (data[125] & 0x80) != 0) {
        uint32_t offset = ReadBE16(data + 126);
        if (offset + 2 <= readLength) {
            uint32_t stored = data[offset] | (static_cast<uint32_t>(data[offset + 1]) << 8);
            uint32_t count = std::min({8u, static_cast<uint32_t>(tableLength), stored, readLength - offset});
            std::memcpy(table, data + offset, count);
            DbgPrintf(1, "Dump Inquiry extend ability table");
            DbgDump(1, table, count);
        }
    }
    DbgPrintf(2, "<=IoObject::Inquiry() ret=%d", 1);
    return true;
}

bool IoObject::ReserveUnit(uint8_t value)
{
    bReserveUnitCommand[11] = value;
    return DoIo(bReserveUnitCommand, nullptr, 0, 0);
}

bool IoObject::ReleaseUnit(uint8_t value)
{
    bReleaseUnitCommand[11] = value;
    bool ok = DoIo(bReleaseUnitCommand, nullptr, 0, 0);
    bFirstReadPending = 1;
    return ok;
}

bool IoObject::SetWindow(uint8_t *descriptor, uint32_t length)
{
    // The length travels in 24 bits.
    if (length > 0xFFFFFF || (descriptor == nullptr && length != 0)) return FailParameter();
    WriteBE24(bSetWindowCommand + 8, length);
    bDeferMultifeed = length > 62 && (descriptor[62] & 0x08) == 0;
    bool ok = DoIo(bSetWindowCommand, descriptor, 0, length);
    bFirstReadPending = 1;
    return ok;
}

bool IoObject::Read(uint8_t *data, uint32_t length, uint16_t dataType)
{
    if (!FillTransfer(bReadCommand, data, length, dataType, kDataRead)) return FailParameter();
    if (dataType != kDataImage) return DoIo(bReadCommand, data, length, 0);

    bFirstReadPending = 0;
    bool ok = DoIo(bReadCommand, data, length, 0);
    if (ok && bDeferMultifeed && bStoredMultifeed) {
        bStoredMultifeed = 0;
        lErrorCode = KQ_ERR_MULTIFEED;
        return false;
    }
    return ok;
}

bool IoObject::ReadWithControlLink(uint8_t *data, uint32_t length, uint16_t dataType, uint8_t link)
{
    bReadCommand[11] = link;
    bool ok = Read(data, length, dataType);
    bReadCommand[11] = 0;
    return ok;
}

bool IoObject::Send(uint8_t *data, uint32_t length, uint16_t dataType)
{
    if (!FillTransfer(bSendCommand, data, length, dataType, kDataSend)) return FailParameter();
    return DoIo(bSendCommand, data, 0, length);
}
