/*
 * Sets up and takes down the record that the scan tests work on, and supplies thread bodies that
 * stand in for pipeline stages. The fixture installs its bodies through a global seam, which holds
 * until teardown clears it. The bodies share one forwarding loop and differ only in the pipes they
 * join, at index 0.
 */
#include "tests/driver/scan/job_record.h"

#include "driver/scan/job/JobResources.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/pipe/PipePacket.h"

void JobRecordTest::SetUp()
{
    ASSERT_TRUE(CScannerManager::InternalInitializeItem(&item));
    scanner = MakeModel();
    item.pScanner = scanner;
    item.pIoObject = &io;
    // Pipes stay in memory whatever the machine has free.
    dir.Write("meminfo", "MemAvailable: 67108864 kB\n");
    CExtPipe::SetMemInfoPathForTesting(dir.File("meminfo").c_str());
    // The counter is static and outlives a test, so an earlier count would carry over.
    ForwardedJobEnds() = 0;
}

void JobRecordTest::TearDown()
{
    // Goes first: job threads may still be using the model, the connection and the bodies.
    ReleaseJobResources(&item);
    kq::seams::jobThreadBodies.store(nullptr);
    CExtPipe::SetMemInfoPathForTesting(nullptr);
    item.pScanner = nullptr;
    item.pIoObject = nullptr;
    delete scanner;
    CScannerManager::InternalDeleteItem(&item);
}

void JobRecordTest::UseBodies(const JobThreadBodies &bodies)
{
    bodies_ = bodies;
    // The seam keeps a pointer, so it gets the member copy; the caller's may be a local.
    kq::seams::jobThreadBodies.store(&bodies_);
}

std::atomic<int> &ForwardedJobEnds()
{
    static std::atomic<int> count{0};
    return count;
}

namespace {

void Forward(CExtPipe *in, CExtPipe *out)
{
    for (;;) {
        PipePacketHeader h{};
        in->Read(sizeof h, reinterpret_cast<uint8_t *>(&h));
        if (h.dwSize != 0) in->Read(h.dwSize, nullptr);
        // The payload stays behind, so a size left at 104, say, would make the reader take
        // following headers for data.
        h.dwSize = 0;
        out->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h));
        // A release unit with blJobFinished 0 ends just a page, and the loop goes on.
        if (h.dwPacketType == PipePacket_ReleaseUnit && h.blJobFinished) break;
    }
    ++ForwardedJobEnds();
}

CScannerManagerScannerItem *Record(void *record) { return static_cast<CScannerManagerScannerItem *>(record); }

}  // namespace

void *ForwardJpegDecode(void *record)
{
    Forward(Record(record)->pJpegDecodeInPipe[0], Record(record)->pJpegDecodeOutPipe[0]);
    return nullptr;
}

void *ForwardImageProcess(void *record)
{
    Forward(Record(record)->pImageProcessInPipe[0], Record(record)->pImageProcessOutPipe[0]);
    return nullptr;
}

void *ForwardJpegEncode(void *record)
{
    Forward(Record(record)->pJpegEncodeInPipe[0], Record(record)->pJpegEncodeOutPipe[0]);
    return nullptr;
}

void *ForwardDeDuplex(void *record)
{
    Forward(Record(record)->pIOPipe[0], Record(record)->pDeDuplexOutPipe[0]);
    return nullptr;
}
