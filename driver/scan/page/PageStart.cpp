/*
 * Prepares the item's read-side state before a page is read. StartPage picks the reset from
 * blContinuousScan and blRearPage; the page end sets the latter, so it must have run for the
 * previous page first. A front page starts from a full reset, while a rear page keeps what its
 * front page left for it: the byte count, a forwarded multi-feed and the cancel flag. At debug
 * level 3 the names of the page's dump files are prepared as well.
 */
#include <cstdio>

#include "common/private_files.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/page/PageFlow.h"
#include "driver/scan/pipe/PipePacket.h"
#include "driver/scan/read/ReadSide.h"

namespace {

void ResetFrontPageReadState(CScannerManagerScannerItem *item)
{
    ResetReadSide(item);
    item->ReadStage = 0;
    item->dwPrevPacketType = 3;
    // Nothing at the rear page's end clears this flag, so without the reset a multi-feed forwarded
    // on one sheet would be raised again on the next.
    item->blForwardPending = 0;
}

// dwFrontPageBytes is deliberately left alone, as it tells how many bytes a header-less rear pipe
// holds for this page.
void ResetRearPageReadState(CScannerManagerScannerItem *item)
{
    item->ReadStage = 4;
    item->dwLastPacketSize = 0;
    item->blEOPPadding = 0;
    item->qwPageBytesRead = 0;
    item->blMessagePending = 0;
    item->lPendingMessage = 0;
    item->blNotEnoughData = 0;
    item->bReadADFStatus = item->bPageADFStatus;
}

// The page's application-side raw dump files, named after the device's
// serial number and the page number.
void NameRawDumpFiles(CScannerManagerScannerItem *item)
{
    SCANPARAMETER_UNION ap;
    item->pScanner->GetAPScanParameter(&ap);
    const uint32_t t = scanmode::TransferByte(ap.ScanMode);
    // Transfer values 3 to 6 get the jpg extension: 4 gives "jpg", 2 gives "raw".
    const char *extension = t >= 3 && t <= 6 ? "jpg" : "raw";
    char prefix[sizeof item->DeviceInfo.SerialNumber];
    kq::files::SafeNamePart(item->DeviceInfo.SerialNumber, prefix, sizeof prefix);
    // With no page started yet this is 1, which %03u prints as 001.
    const unsigned page = item->dwPagesStarted + 1;
    std::snprintf(item->szAPRawFrontName, sizeof item->szAPRawFrontName, "%s-APRawFront%03u.%s", prefix, page,
                  extension);
    std::snprintf(item->szAPRawRearName, sizeof item->szAPRawRearName, "%s-APRawRear%03u.%s", prefix, page, extension);
    // An existing file of the same name is removed, so old data cannot mix with this page's dump.
    DeleteDebugRawFile(item->szAPRawFrontName);
    if (item->blInterleavedDuplex) DeleteDebugRawFile(item->szAPRawRearName);
}

}  // namespace

void ResetReadSide(CScannerManagerScannerItem *item)
{
    item->dwLastPacketSize = item->dwFrontPageBytes = 0;
    item->blForwardRaise = item->dwForwardRaiseCount = 0;
    item->blEOPPadding = 0;
    item->qwPageBytesRead = 0;
    item->dwPacketBytesLeft = 0;
    item->blMessagePending = 0;
    item->lPendingMessage = 0;
    item->blNotEnoughData = 0;
    item->bReadADFStatus = item->bPageADFStatus;
    // A continuous rear page points pFrontSource at the rear pipe and clears pRearSource, so both
    // are set anew.
    item->pFrontSource = item->pReadPipe[JobSide_Front];
    item->pRearSource = item->pReadPipe[JobSide_Rear];
    item->blCancel.store(0);
}

// The rear page of a two-sided continuous sheet: the rear read pipe, as
// bare bytes (the page machine's rear stages) or as its own stream.
void ResetContinuousRearPageState(CScannerManagerScannerItem *item)
{
    DbgPrintf(1, "StartPage continuous rear page");
    const bool ownPackets = RearHasPackets(item);
    ResetRearPageReadState(item);
    item->dwPacketBytesLeft = 0;
    item->dwPacketType = PipePacket_EOP;
    // Must follow ResetRearPageReadState, which sets stage 4 whether or not the rear has its own
    // packets.
    item->ReadStage = ownPackets ? 3 : 4;
    item->pFrontSource = item->pReadPipe[JobSide_Rear];
    item->pRearSource = nullptr;
    // The front's mark told whether another sheet follows; this sheet's
    // rear is there whatever it said.
    item->bReadADFStatus = 1;
}

bool StartPage(CScannerManagerScannerItem *item)
{
    if (item->blContinuousScan && item->blRearPage) {
        ResetContinuousRearPageState(item);
    } else if (item->blContinuousScan) {
        // The page end has already left the stream just past a page mark, and reading goes on from
        // there.
        DbgPrintf(1, "Start Page Do nothing in continous mode");
    } else if (item->blRearPage) {
        DbgPrintf(1, "StartPage rear page do nothing");
        ResetRearPageReadState(item);
    } else {
        DbgPrintf(1, " StartPage (1) Reset variable");
        ResetFrontPageReadState(item);
    }
    if (DbgLevelOn(3)) NameRawDumpFiles(item);
    DbgPrintf(1, "<=StartPage() ret=%d", 1);
    return true;
}
