/*
 * Takes a job apart in a fixed order: threads left without a writer get an end packet, the threads
 * are joined, and only then are buffers, pipes and chains freed, because a running thread may
 * still use them. Several stages can share one pipe, so pipes are deleted through the ownership
 * list and the stage arrays are merely cleared. Pointers and counters go back to null or zero,
 * which lets the next job start from a clean item.
 */
#include "driver/scan/job/JobResources.h"

#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/image/CImageProcess.h"
#include "driver/scan/job/JobThreads.h"
#include "driver/scan/job/PageEvent.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/pipe/PipePacket.h"

namespace {

// The thread that writes a pipeline thread's front input pipe.
JobThreadSlot UpstreamOf(const CScannerManagerScannerItem *item, JobThreadSlot slot, CExtPipe **input)
{
    // The image process and JPEG encode stages have no fixed predecessor. Whoever owns the output
    // pipe that is the same object as their input pipe is the writer, so the pointers are
    // compared.
    switch (slot) {
    case JobThread_DeDuplex: *input = item->pIOPipe[JobSide_Front]; return JobThread_IO;
    case JobThread_JpegDecode: *input = item->pJpegDecodeInPipe[JobSide_Front]; return JobThread_IO;
    case JobThread_ImageProcess: {
        CExtPipe *in = *input = item->pImageProcessInPipe[JobSide_Front];
        if (in != nullptr && in == item->pDeDuplexOutPipe[JobSide_Front]) return JobThread_DeDuplex;
        if (in != nullptr && in == item->pJpegDecodeOutPipe[JobSide_Front]) return JobThread_JpegDecode;
        return JobThread_IO;
    }
    case JobThread_JpegEncode: {
        CExtPipe *in = *input = item->pJpegEncodeInPipe[JobSide_Front];
        if (in != nullptr && in == item->pImageProcessOutPipe[JobSide_Front]) return JobThread_ImageProcess;
        return JobThread_JpegDecode;
    }
    // A null input tells the caller to leave this slot alone.
    default: *input = nullptr; return slot;
    }
}

CExtPipe *RearInputOf(const CScannerManagerScannerItem *item, JobThreadSlot slot)
{
    switch (slot) {
    case JobThread_JpegDecode: return item->pJpegDecodeInPipe[JobSide_Rear];
    case JobThread_JpegEncode: return item->pJpegEncodeInPipe[JobSide_Rear];
    default: return nullptr;
    }
}

void SendJobFinished(CExtPipe *pipe)
{
    // The header is zeroed first, so the packet carries no status and no data, just the type and
    // the finished flag.
    PipePacketHeader packet{};
    packet.dwPacketType = PipePacket_ReleaseUnit;
    packet.blJobFinished = 1;
    pipe->Write(sizeof packet, reinterpret_cast<const uint8_t *>(&packet));
}

void UnblockOrphanedThreads(CScannerManagerScannerItem *item)
{
    const bool ioEnded = item->blIOEnded.load() != 0;
    // Upstream threads first, so a packet travels down a chain whose head
    // never started.
    const JobThreadSlot order[] = {JobThread_DeDuplex, JobThread_JpegDecode, JobThread_ImageProcess,
                                   JobThread_JpegEncode};
    for (JobThreadSlot slot : order) {
        if (!JobThreadStarted(item, slot)) continue;
        CExtPipe *input = nullptr;
        const JobThreadSlot upstream = UpstreamOf(item, slot, &input);
        // A started upstream thread passes the end on by itself, so its reader gets no packet
        // here. The IO thread counts as gone once it has ended, even though it was started.
        const bool upstreamGone = !JobThreadStarted(item, upstream) || (upstream == JobThread_IO && ioEnded);
        if (input == nullptr || !upstreamGone) continue;
        DbgPrintf(1, "  EndJob: %s thread has no upstream, send job finished", JobThreadName(slot));
        SendJobFinished(input);
        // The JPEG threads of a two-sided job switch to their rear input
        // after a front page: that one gets the packet too.
        CExtPipe *rear = RearInputOf(item, slot);
        if (rear != nullptr && rear != input) SendJobFinished(rear);
    }
}

void FreeBuffers(CScannerManagerScannerItem *item)
{
    JobFree(item->pBlockBuffer);
    JobFree(item->pJpegDecodeBuffer);
    JobFree(item->pJpegEncodeBuffer);
    JobFree(item->pAPBuffer);
    // These pointers are only cleared, while the four buffers above are the ones freed.
    item->pZeroTracked = nullptr;
    item->pIOBuffer = item->pIOBuffer2 = item->pImageBuffer = nullptr;
    item->dwAPBufferSize = 0;
}

void DeletePipes(CScannerManagerScannerItem *item)
{
    for (CExtPipe *&owner : item->pPipeOwners) {
        // The list is filled from the front without gaps, so the first null ends it.
        if (owner == nullptr) break;
        delete owner;
        owner = nullptr;
    }
    for (CExtPipe **pair : {item->pIOPipe, item->pJpegDecodeInPipe, item->pJpegDecodeOutPipe, item->pJpegEncodeInPipe,
                            item->pJpegEncodeOutPipe, item->pDeDuplexOutPipe, item->pImageProcessInPipe,
                            item->pImageProcessOutPipe, item->pReadPipe})
        pair[JobSide_Front] = pair[JobSide_Rear] = nullptr;
    item->pFrontSource = item->pRearSource = nullptr;
}

void DeleteChains(CScannerManagerScannerItem *item)
{
    for (CImageProcess *&chain : item->pImageProcess) {
        delete chain;
        chain = nullptr;
    }
}

}  // namespace

void ReleaseJobResources(CScannerManagerScannerItem *item)
{
    UnblockOrphanedThreads(item);
    // This must come before the frees below and after the end packets above: a thread still
    // blocked on an empty input would hold up its join.
    for (JobThreadSlot slot : {JobThread_IO, JobThread_DeDuplex, JobThread_JpegDecode, JobThread_JpegEncode,
                               JobThread_ImageProcess, JobThread_APRead})
        JoinJobThread(item, slot);

    FreeBuffers(item);
    item->blRearPage = 0;
    {
        // DoCancel tests the page count and sets the flag under the same lock. Resetting them
        // together keeps it from seeing a started page of a job that is already over.
        KqCriticalSectionLock lock(&item->csJob);
        item->dwPagesStarted = 0;
        item->dwEOFPageCount = 0;
        item->blCancel.store(0);
    }
    item->blAPReadSizeAdjusted = 0;
    PageEventClear(item);
    DeletePipes(item);
    DeleteChains(item);
}
