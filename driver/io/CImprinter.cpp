/*
 * Turns the object's cached flags, values and data blocks into reads and sends on the IO object,
 * and keeps what the device answers. FindImprinter has to come first, because the presence flag it
 * sets decides whether the head check and the parameter send talk to the device at all. The
 * settings come from TakeParameter and stay here until InternalSetImprinterParameter sends them,
 * which it can do repeatedly. The motor calls keep their own flag and depend neither on presence
 * nor on the settings.
 */
#include "driver/io/CImprinter.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/device/device_clock.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/ImprinterRecords.h"
#include "driver/io/IoObject.h"

namespace {

constexpr uint32_t kStatusFlags = 7;  // bit 0 imprinter present, bit 1 head present

// The numbers of the information answer.
constexpr uint32_t kInfoU32At[] = {3, 7, 11, 15, 19, 26, 30, 34, 38};
// The two lists do not overlap and their last number ends at byte 45, inside the 71-byte answer.
// Byte 25 belongs to neither and stays as received.
constexpr uint32_t kInfoU16At[] = {23, 42, 44};

// Converts in place, so it must run exactly once per answer: on a little-endian host a second pass
// would swap the numbers back. The offsets are mostly unaligned, hence memcpy and not a pointer
// cast. Bytes 00 00 01 02 at offset 3 become the host number 258.
void InformationToHost(uint8_t *info)
{
    for (uint32_t at : kInfoU32At) {
        uint32_t v = ReadBE32(info + at);
        std::memcpy(info + at, &v, sizeof v);
    }
    for (uint32_t at : kInfoU16At) {
        uint16_t v = ReadBE16(info + at);
        std::memcpy(info + at, &v, sizeof v);
    }
}

}  // namespace

// The array type carries the length, so the byte count sent always matches the record that was
// built.
template <class Record>
bool CImprinter::SendRecord(Record record, uint16_t dataType)
{
    return pIoObject->Send(record.data(), static_cast<uint32_t>(record.size()), dataType);
}

// Head and payload go out as one transfer. An empty block would pass a null pointer and size 0, so
// the callers test dwSize first.
bool CImprinter::SendBlock(const DataBlock &block, uint16_t dataType)
{
    return pIoObject->Send(block.pData.get(), block.dwSize, dataType);
}

// Overwrites the shared bStatus buffer. Its flag byte is looked at only after a true result.
bool CImprinter::ReadStatus() { return pIoObject->Read(bStatus, kAnswerSize, kDataImprinterStatus); }

bool CImprinter::FindImprinter()
{
    DbgPrintf(1, "=>FindImprinter()");
    // A failed read counts as no imprinter. From then on CheckImprinterHead reports no head and
    // InternalSetImprinterParameter succeeds without sending.
    blPresent = ReadStatus() && (bStatus[kStatusFlags] & 0x01) != 0;
    DbgPrintf(1, "ImprinterStatus = %d", blPresent);
    DbgPrintf(1, "<=FindImprinter ret=%d", blPresent);
    return blPresent != 0;
}

bool CImprinter::CheckImprinterHead()
{
    DbgPrintf(1, "=>CheckImprinterHead()");
    bool ok = true;
    // Relies on the flag of the last FindImprinter. With flag byte 0x03 both the imprinter and the
    // head are present, with 0x01 the imprinter has no head.
    if (!blPresent) {
        blHeadPresent = 0;
    } else if (ReadStatus()) {
        blHeadPresent = (bStatus[kStatusFlags] & 0x02) != 0;
    } else {
        ok = false;
    }
    DbgPrintf(1, "ImprinterHeadStatus = %i", blHeadPresent);
    DbgPrintf(1, "<=CheckImprinterHead ret=%d", ok);
    return ok;
}

// Looks at neither presence flag and stores no state, so each call sends a record. The same holds
// for DisableImprinterHead.
bool CImprinter::EnableImprinterHead()
{
    if (SendRecord(MakeImprinterHeadRecord(true), kDataImprinterHead)) return true;
    DbgPrintf(1, "send enable imprinter head failure");
    return false;
}

bool CImprinter::DisableImprinterHead()
{
    if (SendRecord(MakeImprinterHeadRecord(false), kDataImprinterHead)) return true;
    DbgPrintf(1, "send disable imprinter head failure");
    return false;
}

bool CImprinter::StartImprinterMotor(bool prefire)
{
    DbgPrintf(1, "=>StartImprinterMotor -- Prefire = %d", prefire);
    if (blMotorStarted) return true;
    ImprinterMotorAction action = prefire ? kMotorStartWithPrefire : kMotorStartWithoutPrefire;
    // The flag follows the result of the send: after a failed start the next start tries again,
    // and a stop sends nothing.
    blMotorStarted = SendRecord(MakeImprinterMotorRecord(action), kDataImprinterMotor);
    if (!blMotorStarted) DbgPrintf(1, "send start imprinter motor failure!!");
    return blMotorStarted != 0;
}

bool CImprinter::StopImprinterMotor(bool needCheck)
{
    DbgPrintf(1, "=>StopImprinterMotor -- NeedCheck = %d", needCheck);
    if (!blMotorStarted) return true;
    ImprinterMotorAction action = needCheck ? kMotorStopWithCheck : kMotorStopWithoutCheck;
    // Since the flag is cleared even when this send fails, a second stop does not repeat it but
    // returns true.
    bool ok = SendRecord(MakeImprinterMotorRecord(action), kDataImprinterMotor);
    // The motor counts as stopped whatever the device answered.
    blMotorStarted = 0;
    if (!ok) DbgPrintf(1, "send stop imprinter motor failure");
    return ok;
}

bool CImprinter::GetImprinterInfo(KQ_Imprinter_Info_VER1 *info)
{
    // Each call reads a fresh answer, which is what keeps the conversion below to one pass per
    // answer. On a failed read the caller's structure is left untouched.
    if (!pIoObject->Read(bInformation, kAnswerSize, kDataImprinterInformation)) return false;
    InformationToHost(bInformation);
    if (info != nullptr) std::memcpy(info->bytes, bInformation, kAnswerSize);
    return true;
}

// The sends are not undone on failure: records sent before the failing one have already reached
// the device. A retry starts again from the first record.
bool CImprinter::InternalSetImprinterParameter()
{
    if (!blPresent) return true;
    if (!blEnablePrinting) return SendRecord(MakeImprinterModeRecord(0), kDataImprinterMode);

    // The clock is read at each send, not when the settings were taken, and this record goes out
    // even when only the counter or the image prints.
    if (!SendRecord(MakeImprinterDateTimeRecord(LocalTimeNow()), kDataImprinterDateTime)) return false;
    // A multi-page block without a page setting is empty.
    bool sent = blMultiPage && MultiPageBlock.dwSize > kImprinterBlockHead
                    ? SendBlock(MultiPageBlock, kDataImprinterMode)
                    : SendRecord(MakeImprinterModeRecord(ImprinterModeBits(blEnableCounter, blEnablePrintImage,
                                                                           blEnableDateTime, bDateTimeType)),
                                 kDataImprinterMode);
    if (!sent) return false;
    // The counter and the date-time share this glyph block, so either of them needs it.
    if ((blEnableCounter || blEnableDateTime) && GlyphBlock.dwSize != 0 &&
        !SendBlock(GlyphBlock, kDataImprinterGlyphBlock))
        return false;
    if (blEnablePrintImage && PrintImageBlock.dwSize != 0 && !SendBlock(PrintImageBlock, kDataImprinterImageBlock))
        return false;
    // The block is empty when the application gave no date-time font. That is allowed, and the
    // send is then skipped.
    if (blEnableDateTime && DateTimeBlock.dwSize != 0 && !SendBlock(DateTimeBlock, kDataImprinterDateTimeBlock))
        return false;

    // Fields of the parts that are off stay 0.
    ImprinterPositions positions{};
    if (blEnableCounter) {
        positions.dwCounterStartValue = dwCounterStartValue;
        positions.dwCounterLength = dwCounterLength;
        positions.dwCounterYPosition = dwCounterYPosition;
        positions.bCounterControl = bCounterControl;
    }
    if (blEnablePrintImage) positions.dwPrintImageYPosition = dwPrintImageYPosition;
    if (blEnableDateTime) positions.dwDateTimeYPosition = dwDateTimeYPosition;
    return SendRecord(MakeImprinterParameterRecord(positions), kDataImprinterParameters);
}

// Positions and counter values keep their old numbers, which does no harm because they are sent
// only under their enable flags. The presence and motor flags also stay, so a running motor can
// still be stopped.
void CImprinter::ClearSettings()
{
    blArmed = 0;
    blEnablePrinting = blEnableCounter = blEnablePrintImage = blEnableDateTime = 0;
    bDateTimeType = 0;
    blMultiPage = 0;
    ClearAllData();
}

void CImprinter::ClearAllData()
{
    for (DataBlock *block : {&MultiPageBlock, &GlyphBlock, &PrintImageBlock, &DateTimeBlock}) {
        block->pData.reset();
        block->dwSize = 0;
    }
}
