#include "tests/driver/api/job_fixture.h"

#include <chrono>
#include <thread>

#include "driver/scan/job/PageEvent.h"
#include "driver/scan/pipe/CExtPipe.h"

namespace {

IOScript gScript;

void *StandInIOThread(void *record)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(record);
    // Polls once a millisecond; with blAfterCancel set and no cancel, the thread stays here and
    // writes no packet.
    while (gScript.blAfterCancel && item->blCancel.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const PipePacketHeader &h : gScript.packets)
        item->pIOPipe[0]->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h));
    PageEventEnded(item);
    return nullptr;
}

void *StandInReadThread(void *) { return nullptr; }

}  // namespace

SCANPARAMETER_UNION SmallRequest()
{
    SCANPARAMETER_UNION p{};
    p.Version = KQ_RECORD_VERSION;
    p.Size = sizeof p;
    p.BaseRes = 300;
    p.Width = 300;
    p.Length = 300;
    p.XRes = p.YRes = 100;
    p.PixelNum = 100;
    p.LineNum = 100;
    p.BytesPerLine = 100;
    p.ScanMode = 2;
    p.ScanMethod = 1;
    p.BitsPerPixel = 8;
    return p;
}

PipePacketHeader ReleaseUnitPacket(uint8_t adf, bool jobFinished, int32_t status, int32_t message)
{
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_ReleaseUnit;
    h.bADFStatus = adf;
    h.blJobFinished = jobFinished ? 1 : 0;
    h.lStatusLong = status;
    h.lMessageStatusLong = message;
    return h;
}

void JobApiBase::TearDown()
{
    if (Item() != nullptr && Item()->blJobRunning) KQStopJob(0, &handle);
    kq::seams::jobThreadBodies.store(nullptr);
    gScript = {};
    DeviceApiTest::TearDown();
}

void JobApiBase::SetRequest(const SCANPARAMETER_UNION &p)
{
    SCANPARAMETER_UNION copy = p;
    ASSERT_EQ(KQSetParameter(0, &handle, &copy), 0);
}

void JobApiBase::RunStandInThreads(const IOScript &script)
{
    // The script is in place before the table is published, so a thread started from the table
    // finds its packets.
    gScript = script;
    bodies_ = {};
    bodies_.body[JobThread_IO] = StandInIOThread;
    bodies_.body[JobThread_APRead] = StandInReadThread;
    kq::seams::jobThreadBodies.store(&bodies_);
}

void JobApiBase::StopAtThreadCreation()
{
    bodies_ = {};
    kq::seams::jobThreadBodies.store(&bodies_);
}

long JobApiBase::StartScan(unsigned long blockSize) { return KQStartScan(7, &handle, nullptr, blockSize); }

bool JobApiBase::NothingLeftOfTheJob() const
{
    const CScannerManagerScannerItem *item = Item();
    for (const JobThread &t : item->Threads)
        if (t.hThread != 0) return false;
    for (CExtPipe *owner : item->pPipeOwners)
        if (owner != nullptr) return false;
    // Of the pipes and image processors only slot 0 is looked at; the threads and pipe owners
    // above are checked in full.
    return item->pBlockBuffer == nullptr && item->pAPBuffer == nullptr && item->pJpegDecodeBuffer == nullptr &&
           item->pIOPipe[0] == nullptr && item->pReadPipe[0] == nullptr && item->pImageProcess[0] == nullptr &&
           item->blJobAlive == 0 && item->blJobRunning == 0 && item->dwPagesStarted == 0;
}
