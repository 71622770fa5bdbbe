/*
 * Brings a device into use in a fixed order and ends that use again. The inquiry record is read
 * first because the later steps are decided by its bytes: the clock, the image-processing flag,
 * the NVM read, the gamma buffer and the imprinter. A failing step yields a nonzero code that ends
 * the sequence, and InternalInitializeScanner stores that code as the last status. What earlier
 * steps put into the item stays there after a failure.
 */
#include "driver/core/device/device_open.h"

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/device/device_clock.h"
#include "driver/core/device/gamma_buffer.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/core/device/nvm_read.h"
#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"
#include "driver/io/CImprinter.h"
#include "driver/models/CScanner.h"

namespace {

// The reason of an IO failure; a failure is never reported as 0.
long IoFailure(const IoObject &io) { return io.lErrorCode != 0 ? io.lErrorCode : KQ_ERR_SYSTEM; }

long ReadInquiry(CScannerManagerScannerItem *item, IoObject &io)
{
    uint8_t data[kInquirySize] = {};
    uint8_t ext[kInquiryExtensionSize] = {};
    bool read = io.Inquiry(data, sizeof data, ext, sizeof ext, 0);
    // Some models need a second try.
    if (!read && item->pScanner->GetFeature(kFeature41_InquiryTwice))
        read = io.Inquiry(data, sizeof data, ext, sizeof ext, 0);
    if (!read) return IoFailure(io);
    // A record the model refuses (not version 2) leaves no IO code behind;
    // the device cannot be driven without it.
    if (!item->pScanner->SetInquiryData(data, ext)) return KQ_ERR_SYSTEM;
    return 0;
}

bool DoesImageProcessing(const InquiryRecord &q)
{
    // Byte 101 counts only from 4 up: with bytes 98 to 100 zero, 3 gives false and 4 gives true.
    return q.Byte(98) != 0 || q.Byte(99) != 0 || q.Byte(100) != 0 || q.Byte(101) > 3;
}

long ReadNvm(CScannerManagerScannerItem *item)
{
    uint8_t record[kNvmReadBufferSize];
    uint8_t type = 0;
    uint16_t size = 0;
    long code = InternalReadNVMData_Full(item, record, &type, &size);
    if (code != 0) return code;
    // The model object is handed the record only after a successful read, with the type and size
    // that read reported.
    item->pScanner->SetNVMData(record, type, size);
    return 0;
}

long LookForImprinter(CScannerManagerScannerItem *item, IoObject &io)
{
    // A repeated open replaces the object of the open before; delete on a null pointer does
    // nothing.
    delete item->pImprinter;
    item->pImprinter = KqNew<CImprinter>(&io);
    if (item->pImprinter == nullptr) return KQ_ERR_NO_MEMORY;
    item->pImprinter->FindImprinter();
    item->pImprinter->CheckImprinterHead();
    // An absent imprinter is no failure. Only a present one must answer GetImprinterInfo, or the
    // open fails.
    if (item->pImprinter->blPresent && !item->pImprinter->GetImprinterInfo(nullptr)) return IoFailure(io);
    return 0;
}

// The steps of the open, inside the bracket: 0 or the failure code.
long OpenSteps(CScannerManagerScannerItem *item, IoObject &io)
{
    if (long code = ReadInquiry(item, io)) return code;
    const InquiryRecord &q = item->pScanner->Inquiry();

    if ((q.Byte(inquiry::kExtendedAbilities) & inquiry::kTakesHostClock) != 0 && !SendDeviceClock(io))
        return IoFailure(io);

    item->blDeviceImageProcess = DoesImageProcessing(q);
    if (item->blDeviceImageProcess) DbgPrintf(1, "Support ASIC do image processing.");

    if ((q.Byte(inquiry::kNvmAbilities) & inquiry::kNvmWholeRead) != 0)
        if (long code = ReadNvm(item)) return code;

    if (!PrepareGammaBuffer(item, q.Byte(inquiry::kGammaEntryWidth))) return KQ_ERR_NO_MEMORY;

    if ((q.Byte(inquiry::kServiceAbilities) & inquiry::kImprinterFitted) != 0)
        if (long code = LookForImprinter(item, io)) return code;
    return 0;
}

}  // namespace

bool InternalInitializeScanner(CScannerManagerScannerItem *item)
{
    IoObject &io = *item->pIoObject;
    IoLockBracket bracket(&io);
    long code = bracket.Start() ? OpenSteps(item, io) : IoFailure(io);
    if (code == 0) return true;
    item->lLastStatus = static_cast<int32_t>(code);
    return false;
}

bool InternalTerminateScanner(CScannerManagerScannerItem *item)
{
    if (item->pImprinter == nullptr) return true;
    IoLockBracket bracket(item->pIoObject);
    if (!bracket.Start()) {
        item->lLastStatus = item->pIoObject->lErrorCode;
        return false;
    }
    delete item->pImprinter;
    // With the pointer null a second close returns early, and the next open does not delete the
    // object twice.
    item->pImprinter = nullptr;
    return true;
}
