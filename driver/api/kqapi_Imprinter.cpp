// The imprinter: its abilities and what it prints.
#include <cstring>

#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/device/io_lock_bracket.h"
#include "driver/io/CImprinter.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/ImprinterRecords.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"

namespace {

// Depends on Fail not returning, since the dereference below would otherwise run on null. Both
// functions of the API call this before they take the IO lock, so a device without an imprinter
// object is refused with no exchange.
CImprinter &ImprinterOf(KqCall &c)
{
    if (c.item->pImprinter == nullptr) c.Fail(KQ_ERR_NO_SCANNER);
    return *c.item->pImprinter;
}

void FillAbility(IMPRINTERABILITY_UNION *a, const CImprinter &imprinter)
{
    std::memset(static_cast<void *>(a), 0, sizeof *a);
    a->Version = KQ_RECORD_VERSION;
    a->Size = sizeof *a;
    // The three status fields don't follow the order of the cached bytes, and each length comes
    // from the destination array, so resizing a field also changes which cached bytes it takes.
    std::memcpy(a->bStatusA, imprinter.bStatus + 18, sizeof a->bStatusA);
    std::memcpy(a->bStatusB, imprinter.bStatus + 26, sizeof a->bStatusB);
    std::memcpy(a->bStatusC, imprinter.bStatus + 14, sizeof a->bStatusC);
}

void AddInformation(IMPRINTERABILITY_UNION *a, const CImprinter &imprinter)
{
    // The cached information is in host order already.
    static constexpr uint32_t kNumbersAt[4] = {7, 11, 15, 19};
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t v;
        // The offsets are odd, so the numbers are copied bytewise rather than read through a
        // uint32_t pointer. For i = 2 this takes bytes 15 to 18.
        std::memcpy(&v, imprinter.bInformation + kNumbersAt[i], sizeof v);
        a->dwInformation[i] = v;
    }
}

long GetImprinterAbility(KqCall &c, IMPRINTERABILITY_UNION **ppAbility)
{
    CImprinter &imprinter = ImprinterOf(c);
    if (ppAbility == nullptr) c.Fail(KQ_ERR_PARAMETER);
    IoObject &io = *c.item->pIoObject;
    IoLockBracket bracket(&io);
    if (!bracket.Start()) c.FailWith(io);

    IMPRINTERABILITY_UNION *block = *ppAbility;
    const bool made = block == nullptr;
    if (made) {
        block = static_cast<IMPRINTERABILITY_UNION *>(pMemManager->NewMem(sizeof *block));
        if (block == nullptr) {
            DbgPrintf(1, "memory allocation failed : %s", "imprinter ability");
            c.Fail(KQ_ERR_NO_MEMORY);
        }
    }
    // Clears the whole block first, a caller's own included. If the query below fails, such a
    // block holds the status bytes with zeros in dwInformation.
    FillAbility(block, imprinter);
    if (!imprinter.GetImprinterInfo(nullptr)) {
        // Only a block made here is freed. *ppAbility is not yet set, so the caller never sees the
        // freed pointer.
        if (made) pMemManager->DeleteMem(block);
        c.FailWith(io);
    }
    AddInformation(block, imprinter);
    *ppAbility = block;
    return 0;
}

// Sends the head test: head on, test record, head off, motor stopped.
bool TestHead(CImprinter &imprinter, IoObject &io)
{
    ImprinterHeadTestRecord test = MakeImprinterHeadTestRecord();
    // The chain stops at the first failing step, so after a failed send neither the head-off nor
    // the motor stop is sent here; the caller's failure path follows.
    return imprinter.EnableImprinterHead() &&
           io.Send(test.data(), static_cast<uint32_t>(test.size()), kDataImprinterSetting) &&
           imprinter.DisableImprinterHead() && imprinter.StopImprinterMotor(true);
}

bool WantsHeadTest(const CScanner &scanner)
{
    SCANPARAMETER_UNION p{};
    scanner.GetAPScanParameter(&p);
    const uint16_t method = p.ScanMethod;
    return (p.ExtParam0 & 0x4000) != 0 && scanmethod::IsSheetFeeder(method);
}

long SetImprinterParameter(KqCall &c, const ImprinterParameter *p, const uint8_t *counterFont,
                           const uint8_t *printImage, const uint8_t *dateTimeFont, const uint8_t *multiPages)
{
    CImprinter &imprinter = ImprinterOf(c);
    IoObject &io = *c.item->pIoObject;
    IoLockBracket bracket(&io);
    if (!bracket.Start()) c.FailWith(io);

    // A null p is not refused early: it takes the failure path below, so the settings are cleared
    // and sent before the error is reported.
    long code = p != nullptr ? imprinter.TakeParameter(*p, counterFont, printImage, dateTimeFont, multiPages)
                             : static_cast<long>(KQ_ERR_PARAMETER);
    bool ioFailed = false;
    if (code == 0) {
        // The head test runs only once the parameters have been sent, and only with an imprinter
        // present.
        ioFailed = !imprinter.InternalSetImprinterParameter() ||
                   (imprinter.blPresent && WantsHeadTest(*c.item->pScanner) && !TestHead(imprinter, io));
        // Taken before the clean-up does further IO. The fallback keeps the code from being 0,
        // which the next test would report as success.
        if (ioFailed) code = io.lErrorCode != 0 ? io.lErrorCode : static_cast<long>(KQ_ERR_SYSTEM);
    }
    if (code == 0) return 0;
    // A device failure is the record's last status, like every other.
    if (ioFailed) c.item->lLastStatus = static_cast<int32_t>(code);
    // Whatever failed, the imprinter is left switched off.
    imprinter.ClearSettings();
    // The result is ignored so that the first failure's code is the one reported. The bracket
    // still holds the IO lock here.
    imprinter.InternalSetImprinterParameter();
    c.Fail(code);
}

}  // namespace

extern "C" {

KQ_API long KQGetImprinterAbility(unsigned int /*dwReserved*/, unsigned int *phDevice,
                                  IMPRINTERABILITY_UNION **ppAbility)
{
    return KqDeviceFunction("KQGetImprinterAbility", phDevice,
                            [&](KqCall &c) { return GetImprinterAbility(c, ppAbility); });
}

KQ_API long KQSetImprinterParameter(unsigned int /*dwReserved*/, unsigned int *phDevice, ImprinterParameter *pParameter,
                                    const uint8_t *pCounterFont, const uint8_t *pPrintImage,
                                    const uint8_t *pDateTimeFont, const uint8_t *pMultiPages)
{
    return KqDeviceFunction("KQSetImprinterParameter", phDevice, [&](KqCall &c) {
        return SetImprinterParameter(c, pParameter, pCounterFont, pPrintImage, pDateTimeFont, pMultiPages);
    });
}

}  // extern "C"
