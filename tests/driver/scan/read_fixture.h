// A job record with read pipes that a test fills with packets in place of
// the pipeline threads, for the read side, the application read thread,
// the page end and the job end.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/scan/pipe/PipePacket.h"
#include "tests/driver/scan/job_record.h"

// A model whose device scan parameter and inquiry data a test sets.
class TestScanner : public CScanner {
public:
    using CScanner::CScanner;
    SCANPARAMETER_UNION &Ap() { return apScanParameter; }
    SCANPARAMETER_UNION &Dev() { return newScanParameter; }
};

class ReadPipeTest : public JobRecordTest {
protected:
    CScanner *MakeModel() const override { return new TestScanner(Features()); }
    TestScanner &Model() { return *static_cast<TestScanner *>(scanner); }

    // The application and the device both scan `lines` lines of
    // `bytesPerLine` bytes in `mode` (2 gray, 4 colour) at `bits`.
    void Page(uint32_t mode, uint8_t bits, uint32_t pixels, uint32_t lines, uint32_t bytesPerLine, uint16_t method = 1);
    // The read pipes (the rear one too when asked) and the page start.
    void MakeReadPipes(bool rear = false);
    CExtPipe *NewPipe();

    void Put(uint32_t side, const PipePacketHeader &h, const std::vector<uint8_t> &payload = {});
    // An image packet of `payload` (its size also the effective size).
    void Image(uint32_t side, const std::vector<uint8_t> &payload, int32_t status = 0, int32_t message = 0,
               uint8_t adf = 1);
    void Mark(uint32_t side, uint32_t type, uint8_t adf = 1, int32_t status = 0);
    void Release(uint32_t side, uint8_t adf, bool finished, int32_t status = 0, int32_t message = 0);
    // Bytes without headers (a rear pipe of a two-pipe duplex job).
    void Raw(uint32_t side, const std::vector<uint8_t> &bytes);

    int64_t PipeBytes(uint32_t side);
};

// A packet that a thread under test wrote into its output pipe.
struct WrittenPacket {
    PipePacketHeader header;
    std::vector<uint8_t> payload;
};
// The packets of one page on an output pipe, up to its release unit (the
// test fails when the pipe ends before it).
std::vector<WrittenPacket> ReadPage(CExtPipe *out);
// The payloads of the image packets, joined.
std::vector<uint8_t> ImageBytesOf(const std::vector<WrittenPacket> &packets);
// The first packet of a type; null when there is none.
const WrittenPacket *FindPacket(const std::vector<WrittenPacket> &packets, uint32_t type);
// The payload of the page's image information (zero when there is none).
PipeImageInfo ImageInfoOf(const std::vector<WrittenPacket> &packets);

// n bytes counting up from `first`.
std::vector<uint8_t> Bytes(uint32_t n, uint8_t first = 1);
