/*
 * Builds the byte records that CImprinter sends, without any IO or state. Each maker starts from a
 * zeroed array, writes the common head and then its own fields, with numbers of more than one byte
 * in big-endian order.
 */
#include "driver/io/ImprinterRecords.h"

#include "driver/core/KQDrvByteOrder.h"

namespace {

// N is both the array size and the length written into bytes 3-6, so the two cannot differ.
template <size_t N>
std::array<uint8_t, N> FixedRecord()
{
    std::array<uint8_t, N> r{};
    WriteImprinterBlockHead(r.data(), N);
    return r;
}

}  // namespace

void WriteImprinterBlockHead(uint8_t *block, uint32_t total)
{
    block[0] = 0;
    block[1] = 0;
    block[2] = 1;
    WriteBE32(block + 3, total);
}

ImprinterHeadRecord MakeImprinterHeadRecord(bool enable)
{
    ImprinterHeadRecord r = FixedRecord<8>();
    r[7] = enable ? 1 : 0;
    return r;
}

ImprinterMotorRecord MakeImprinterMotorRecord(ImprinterMotorAction action)
{
    ImprinterMotorRecord r = FixedRecord<8>();
    r[7] = action;
    return r;
}

ImprinterDateTimeRecord MakeImprinterDateTimeRecord(const std::tm &now)
{
    ImprinterDateTimeRecord r = FixedRecord<14>();
    // std::tm counts years from 1900 and months from 0: tm_year 100 becomes 2000, sent as 07 D0,
    // and tm_mon 2 becomes 3.
    WriteBE16(r.data() + 7, static_cast<uint16_t>(now.tm_year + 1900));
    r[9] = static_cast<uint8_t>(now.tm_mon + 1);
    r[10] = static_cast<uint8_t>(now.tm_mday);
    r[11] = static_cast<uint8_t>(now.tm_hour);
    r[12] = static_cast<uint8_t>(now.tm_min);
    r[13] = static_cast<uint8_t>(now.tm_sec);
    return r;
}

ImprinterModeRecord MakeImprinterModeRecord(uint8_t mode)
{
    // The mode record has no length field: byte 6 is 1.
    ImprinterModeRecord r{};
    r[2] = 1;
    r[6] = 1;
    r[7] = mode;
    return r;
}

// Counter and date-time of type 3 give 0x06 | 0x08 | (2 << 4) = 0x2E. With the date-time off the
// type is ignored and bits 4-7 stay 0.
uint8_t ImprinterModeBits(bool counter, bool printImage, bool dateTime, uint8_t dateTimeTypeMinusOne)
{
    uint8_t mode = 0;
    if (printImage) mode |= 0x01;
    if (counter) mode |= 0x06;
    if (dateTime) mode |= static_cast<uint8_t>(0x08 | (dateTimeTypeMinusOne << 4));
    return mode;
}

ImprinterParameterRecord MakeImprinterParameterRecord(const ImprinterPositions &p)
{
    ImprinterParameterRecord r = FixedRecord<39>();
    WriteBE32(r.data() + 7, p.dwCounterStartValue);
    WriteBE32(r.data() + 11, p.dwCounterLength);
    WriteBE32(r.data() + 15, p.dwCounterYPosition);
    WriteBE32(r.data() + 19, p.dwPrintImageYPosition);
    WriteBE32(r.data() + 23, p.dwDateTimeYPosition);
    // Bytes 28 to 38 stay 0, but they count in the length of 39.
    r[27] = p.bCounterControl;
    return r;
}

ImprinterHeadTestRecord MakeImprinterHeadTestRecord()
{
    // Its length is a u16 in bytes 3-4.
    ImprinterHeadTestRecord r{};
    r[2] = 1;
    // The size is 9, so bytes 3 and 4 become 0 and 9. FixedRecord cannot serve here, as it would
    // write a length of four bytes.
    WriteBE16(r.data() + 3, static_cast<uint16_t>(r.size()));
    return r;
}
