/*
 * Prepares the initial contents of two NVM records. The main record is assembled purely in memory
 * from the device's old one and the application's values, and sending it is left to the caller.
 * The imprinter block is instead read, changed in place and sent back within one call, so bytes
 * that are not set explicitly return as the device gave them.
 */
#include "driver/core/device/nvm_initialise.h"

#include <algorithm>
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/device/nvm_record.h"
#include "driver/core/log/dbg.h"
#include "driver/io/CImprinter.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"

namespace {

void PutHost16(uint8_t *at, uint16_t v) { std::memcpy(at, &v, sizeof v); }

constexpr uint16_t kPowerSavingMinutes = 15;
constexpr uint16_t kPowerOffMinutes = 240;
constexpr uint32_t kImprinterInkLife = 112500000;
constexpr uint32_t kImprinterNvmLengthAt = 23;  // in the imprinter's information

}  // namespace

NvmInitialValues NvmInitialValuesOf(const INITIALIZENVM_UNION &input)
{
    NvmInitialValues values;
    // For another Version the member defaults stand, and no other field of the input is read.
    if (input.Version != KQ_RECORD_VERSION) return values;
    std::memcpy(values.szSerial, input.SN, sizeof values.szSerial);
    values.bCCDType = input.CCDType;
    values.bFunctionIndex = input.FunctionIndex;
    return values;
}

void BuildInitialNvmRecord(const uint8_t *device, uint8_t kind, const NvmInitialValues &values, bool powerOff,
                           const std::tm &today, uint8_t *record)
{
    // Clearing comes before the copy from device, so record and device must be separate buffers;
    // otherwise the edge adjustments would be lost.
    std::memset(record, 0, NvmRecordSize(kind));
    const uint32_t edges = nvm::At(nvm::kEdgeAdjustments, kind);
    std::memcpy(record + edges, device + edges, nvm::kEdgeAdjustmentsSize);
    const uint32_t born = nvm::At(nvm::kDates, kind);
    // tm_mon counts from 0 and tm_year from 1900, so 0 is stored as month 1 and 100 as year 2000.
    PutHost16(record + born, static_cast<uint16_t>(today.tm_mon + 1));
    PutHost16(record + born + 2, static_cast<uint16_t>(today.tm_mday));
    PutHost16(record + born + 4, static_cast<uint16_t>(today.tm_year + 1900));
    PutHost16(record + nvm::At(nvm::kPowerSavingTime, kind), kPowerSavingMinutes);
    // The copy has a fixed size, so kSNSize must not exceed the 24 bytes of szSerial.
    std::memcpy(record + nvm::At(nvm::kSN, kind), values.szSerial, nvm::kSNSize);
    record[nvm::At(nvm::kCCDType, kind)] = values.bCCDType;
    record[nvm::At(nvm::kFunctionIndex, kind)] = values.bFunctionIndex;
    PutHost16(record + nvm::At(nvm::kPowerOffTime, kind), powerOff ? kPowerOffMinutes : 0);
}

void PrepareImprinterNvmBlock(uint8_t *block, const char (&serial)[24], const std::tm &today)
{
    // The writes reach byte 118 whatever length was read, which is why the buffer must have its
    // full size.
    std::memset(block + 17, 0, 8);
    WriteBE32(block + 25, kImprinterInkLife);
    for (uint32_t at : {55u, 57u, 59u}) WriteBE16(block + at, 0);
    std::memcpy(block + 89, serial, sizeof serial);
    WriteBE16(block + 113, static_cast<uint16_t>(today.tm_mon + 1));
    WriteBE16(block + 115, static_cast<uint16_t>(today.tm_mday));
    WriteBE16(block + 117, static_cast<uint16_t>(today.tm_year + 1900));
}

long UpdateImprinterNvmBlock(CScannerManagerScannerItem *item, const char (&serial)[24], const std::tm &today)
{
    CImprinter *imprinter = item->pImprinter;
    // A missing imprinter counts as success, so lLastStatus stays as it was.
    if (imprinter == nullptr || !imprinter->blPresent) return 0;
    IoObject *io = item->pIoObject;
    KQ_Imprinter_Info_VER1 info;
    uint8_t block[kImprinterNvmBlockMost] = {};
    uint16_t blockLength = 0;
    bool ok = imprinter->GetImprinterInfo(&info);
    if (ok) {
        std::memcpy(&blockLength, info.bytes + kImprinterNvmLengthAt, sizeof blockLength);
        // The length comes from the device: the block the driver keeps
        // holds no more than its most.
        const uint32_t length = std::min<uint32_t>(blockLength + 7u, kImprinterNvmBlockMost);
        DbgPrintf(1, "Imprinter NVM block: %u bytes", length);
        // A reported length of 100 reads 107 bytes; 514 reaches the limit of 521 exactly, and
        // anything larger is cut to it. The same length is used for sending.
        ok = io->Read(block, length, kDataNvmInitialise);
        if (ok) {
            PrepareImprinterNvmBlock(block, serial, today);
            ok = io->Send(block, length, kDataNvmInitialise);
        }
    }
    if (ok) return 0;
    // Whichever of the three steps failed, the code is taken from the IO object.
    item->lLastStatus = io->lErrorCode;
    return io->lErrorCode;
}
