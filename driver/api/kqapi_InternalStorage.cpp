// The scanner's internal storage, and the ultrasonic sensor's raw data.
#include <cstring>

#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/io/DataTypeCode.h"
#include "driver/models/CScanner.h"

namespace {

constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;
// The records sent: 0, 0, form 2, the record's length (BE32), then for the
// listing and data writes the first 256 bytes of the caller's buffer.
constexpr uint8_t kSentForm = 2;
constexpr uint32_t kRecordHead = 7;
constexpr uint32_t kWriteRecordSize = 263;
constexpr uint32_t kWritePayload = kWriteRecordSize - kRecordHead;
constexpr uint32_t kSizeRecordSize = 11;
constexpr uint32_t kSizeAt = 7;
// The listing as the device sends it: its form in byte 2 (handed back times
// 100 in bytes 0-1), a BE32 in bytes 3-6 (handed back in host order in
// bytes 2-5), byte 6 as read, then entries from byte 7.
constexpr uint32_t kListingHead = 7;
constexpr uint32_t kListingEntry = 304;
constexpr uint32_t kEntryNumbersAt = 260;
constexpr uint32_t kEntryNumbers = 11;

bool HasStorage(const CScanner &scanner, uint8_t *functions)
{
    if ((scanner.Inquiry().Byte(inquiry::kExtendedAbilities) & inquiry::kHasExtension) == 0) return false;
    KQ_InquiryData_VER2_EAT ext;
    scanner.GetInquiryDataEAT(&ext);
    *functions = ext.bytes[inquiry::kExtInternalStorage];
    return (*functions & inquiry::kStorage) != 0;
}

// The ability bit of a function from 1 to 6; 0 for any other number.
uint8_t FunctionBit(unsigned function)
{
    switch (function) {
    case 1: return inquiry::kStorageFunction1;
    case 2: return inquiry::kStorageFunction2;
    case 3:
    case 6: return inquiry::kStorageFunctions3And6;
    case 4: return inquiry::kStorageFunction4;
    case 5: return inquiry::kStorageFunction5;
    default: return 0;
    }
}

void ToHost32(uint8_t *p)
{
    uint32_t v = ReadBE32(p);
    std::memcpy(p, &v, sizeof v);
}

// The listing read into the caller's buffer of `size` bytes, into the form
// handed back. Only entries that lie wholly inside the buffer are touched,
// whatever the device says it holds.
void ConvertListing(uint8_t *buffer, uint32_t size)
{
    if (size < kListingHead) return;
    const auto form = static_cast<uint16_t>(buffer[2] * 100);
    const uint32_t value = ReadBE32(buffer + 3);
    std::memcpy(buffer, &form, sizeof form);
    std::memcpy(buffer + 2, &value, sizeof value);
    const uint32_t entries = (size - kListingHead) / kListingEntry;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t *entry = buffer + kListingHead + static_cast<size_t>(i) * kListingEntry;
        ToHost32(entry);
        for (uint32_t n = 0; n < kEntryNumbers; ++n) ToHost32(entry + kEntryNumbersAt + 4 * n);
    }
}

// The 263-byte write record of a listing or data write: the head, then the
// first 256 bytes of the caller's buffer (zero past a shorter buffer).
void MakeWriteRecord(uint8_t (&record)[kWriteRecordSize], const uint8_t *buffer, uint32_t size)
{
    std::memset(record, 0, sizeof record);
    record[2] = kSentForm;
    WriteBE32(record + 3, kWriteRecordSize);
    std::memcpy(record + kRecordHead, buffer, size < kWritePayload ? size : kWritePayload);
}

// A read or send with the time-out the long storage operations need.
bool WithoutTimeout(IoObject &io, bool (*exchange)(IoObject &, uint8_t *, uint32_t, uint16_t), uint8_t *data,
                    uint32_t length, uint16_t type)
{
    io.SetIOTimeout(kNoTimeout);
    bool ok = exchange(io, data, length, type);
    io.SetIOTimeout(0);
    return ok;
}

bool DoRead(IoObject &io, uint8_t *data, uint32_t length, uint16_t type) { return io.Read(data, length, type); }
bool DoSend(IoObject &io, uint8_t *data, uint32_t length, uint16_t type) { return io.Send(data, length, type); }

// One function's exchange; false with the reason in the IO object.
bool RunFunction(IoObject &io, unsigned function, uint8_t *buffer, uint32_t size)
{
    switch (function) {
    case 1:
        if (!WithoutTimeout(io, DoRead, buffer, size, kDataStorageListing)) return false;
        ConvertListing(buffer, size);
        return true;
    case 2: {
        uint8_t answer[kSizeRecordSize];
        if (!io.Read(answer, sizeof answer, kDataStorageSize)) return false;
        const uint32_t bytes = ReadBE32(answer + kSizeAt);
        std::memcpy(buffer, &bytes, sizeof bytes);
        return true;
    }
    case 3: return io.Read(buffer, size, kDataStorageData);
    case 4:
    case 6: {
        uint8_t record[kWriteRecordSize];
        MakeWriteRecord(record, buffer, size);
        return io.Send(record, sizeof record, function == 4 ? kDataStorageListing : kDataStorageData);
    }
    case 5: {
        uint8_t record[kSizeRecordSize] = {0, 0, kSentForm};
        WriteBE32(record + 3, kSizeRecordSize);
        return WithoutTimeout(io, DoSend, record, sizeof record, kDataStorageSize);
    }
    default: return true;  // no such function: nothing is exchanged
    }
}

long InternalStorage(KqCall &c, unsigned function, uint8_t *buffer, const uint32_t *pSize)
{
    uint8_t functions = 0;
    if (!HasStorage(*c.item->pScanner, &functions)) {
        DbgPrintf(1, "not support internal storage...");
        c.Fail(KQ_ERR_NO_SCANNER);
    }
    const uint8_t bit = FunctionBit(function);
    if (bit != 0 && (functions & bit) == 0) {
        DbgPrintf(1, "not support function %d ...", static_cast<int>(function));
        c.Fail(KQ_ERR_PARAMETER);
    }
    uint32_t size = 0;
    if (bit != 0) {
        // The size query writes a u32 into the buffer.
        if (buffer == nullptr || pSize == nullptr || (function == 2 && *pSize < sizeof(uint32_t)))
            c.Fail(KQ_ERR_PARAMETER);
        size = *pSize;
    }
    IoObject &io = *c.item->pIoObject;
    IoLockBracket bracket(&io);
    if (!bracket.Start() || !RunFunction(io, function, buffer, size)) c.FailWith(io);
    return 0;
}

long ReadUltraSonicRawData(KqCall &c, uint8_t *buffer, uint32_t count)
{
    if (buffer == nullptr && count != 0) c.Fail(KQ_ERR_PARAMETER);
    if (count != 0) std::memset(buffer, 0, count);
    IoObject &io = *c.item->pIoObject;
    IoLockBracket bracket(&io);
    if (!bracket.Start()) c.FailWith(io);
    if (!io.Read(buffer, count, kDataUltrasonic)) {
        // What came before the failure is not handed back.
        if (count != 0) std::memset(buffer, 0, count);
        c.FailWith(io);
    }
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQInternalStorage(unsigned int /*dwReserved*/, unsigned int *phDevice, unsigned int dwFunction,
                              uint8_t *pBuffer, uint32_t *pSize)
{
    return KqDeviceFunction("KQInternalStorage", phDevice,
                            [&](KqCall &c) { return InternalStorage(c, dwFunction, pBuffer, pSize); });
}

KQ_API long KQReadUltraSonicRawData(unsigned int /*dwReserved*/, unsigned int *phDevice, uint8_t *pBuffer,
                                    uint32_t dwCount)
{
    return KqDeviceFunction("KQReadUltraSonicRawData", phDevice,
                            [&](KqCall &c) { return ReadUltraSonicRawData(c, pBuffer, dwCount); });
}

}  // extern "C"
