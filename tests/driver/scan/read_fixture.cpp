/*
 * Sets up the read side of a scan job and fills its pipes by hand. Page and MakeReadPipes prepare
 * the job item; Image, Mark and Release then build headers that go through Put, while Raw writes
 * bytes with no header. The free functions work on the other end: ReadPage drains an output pipe
 * into packets, from which the rest pick image bytes, a packet type or the image info.
 */
#include "tests/driver/scan/read_fixture.h"

#include <cstring>

#include "driver/scan/page/PageFlow.h"
#include "driver/scan/pipe/CExtPipe.h"

void ReadPipeTest::Page(uint32_t mode, uint8_t bits, uint32_t pixels, uint32_t lines, uint32_t bytesPerLine,
                        uint16_t method)
{
    // Both parameter sets get the same values, so a test that needs them to differ changes one
    // afterwards.
    for (SCANPARAMETER_UNION *p : {&Model().Ap(), &Model().Dev()}) {
        p->ScanMode = mode;
        p->BitsPerPixel = bits;
        p->PixelNum = pixels;
        p->LineNum = lines;
        p->BytesPerLine = bytesPerLine;
        p->ScanMethod = method;
        p->XRes = p->YRes = 100;
    }
    // A line count of 0xFFFFFFFF marks the page length as unknown; a later call with a real count
    // clears the flag.
    item.blPageSizeUnknown = lines == 0xFFFFFFFF ? 1 : 0;
}

CExtPipe *ReadPipeTest::NewPipe()
{
    auto *pipe = new CExtPipe({2, 128ll * 1024 * 1024}, 0, 8ll * 1024 * 1024);
    // The first empty owner slot of the item takes the pipe; callers only borrow the returned
    // pointer.
    for (CExtPipe *&owner : item.pPipeOwners)
        if (owner == nullptr) {
            owner = pipe;
            return pipe;
        }
    ADD_FAILURE() << "no free pipe owner";
    return pipe;
}

void ReadPipeTest::MakeReadPipes(bool rear)
{
    item.pReadPipe[JobSide_Front] = NewPipe();
    if (rear) item.pReadPipe[JobSide_Rear] = NewPipe();
    item.blJobAlive = 1;
    item.blJobRunning = 1;
    item.bPageADFStatus = 1;
    item.dwPagesStarted = 1;
    // Only the first page is started here; a test that reads further pages calls StartPage and
    // raises dwPagesStarted itself.
    StartPage(&item);
}

void ReadPipeTest::Put(uint32_t side, const PipePacketHeader &h, const std::vector<uint8_t> &payload)
{
    CExtPipe *pipe = item.pReadPipe[side];
    // A failed assertion returns from this helper only, so the calling test still runs on.
    ASSERT_TRUE(pipe->Write(sizeof h, reinterpret_cast<const uint8_t *>(&h)));
    // Marks and release units pass no payload: their dwSize stays 0 and only the header is
    // written.
    if (!payload.empty()) {
        ASSERT_TRUE(pipe->Write(static_cast<uint32_t>(payload.size()), payload.data()));
    }
}

void ReadPipeTest::Image(uint32_t side, const std::vector<uint8_t> &payload, int32_t status, int32_t message,
                         uint8_t adf)
{
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_Image;
    h.bADFStatus = adf;
    h.dwSize = h.dwEffectiveSize = static_cast<uint32_t>(payload.size());
    h.lStatusLong = status;
    h.lMessageStatusLong = message;
    Put(side, h, payload);
}

void ReadPipeTest::Mark(uint32_t side, uint32_t type, uint8_t adf, int32_t status)
{
    PipePacketHeader h{};
    h.dwPacketType = type;
    h.bADFStatus = adf;
    h.lStatusLong = status;
    Put(side, h);
}

void ReadPipeTest::Release(uint32_t side, uint8_t adf, bool finished, int32_t status, int32_t message)
{
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_ReleaseUnit;
    h.bADFStatus = adf;
    h.blJobFinished = finished ? 1 : 0;
    h.lStatusLong = status;
    h.lMessageStatusLong = message;
    Put(side, h);
}

void ReadPipeTest::Raw(uint32_t side, const std::vector<uint8_t> &bytes)
{
    ASSERT_TRUE(item.pReadPipe[side]->Write(static_cast<uint32_t>(bytes.size()), bytes.data()));
}

int64_t ReadPipeTest::PipeBytes(uint32_t side) { return item.pReadPipe[side]->DataSize(); }

std::vector<uint8_t> Bytes(uint32_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    // Values wrap at 256: with first 250, index 6 gives 0.
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// Stops after the first release unit, which is part of the result, so later packets stay in the
// pipe for another call.
std::vector<WrittenPacket> ReadPage(CExtPipe *out)
{
    std::vector<WrittenPacket> packets;
    for (;;) {
        WrittenPacket p{};
        if (!out->Read(sizeof p.header, reinterpret_cast<uint8_t *>(&p.header))) {
            ADD_FAILURE() << "output ended before the release unit";
            return packets;
        }
        p.payload.resize(p.header.dwSize);
        if (p.header.dwSize != 0) {
            EXPECT_TRUE(out->Read(p.header.dwSize, p.payload.data()));
        }
        packets.push_back(p);
        if (p.header.dwPacketType == PipePacket_ReleaseUnit) return packets;
    }
}

std::vector<uint8_t> ImageBytesOf(const std::vector<WrittenPacket> &packets)
{
    std::vector<uint8_t> all;
    for (const WrittenPacket &p : packets)
        if (p.header.dwPacketType == PipePacket_Image) all.insert(all.end(), p.payload.begin(), p.payload.end());
    return all;
}

// Gives the first match as a pointer into the caller's vector, or null; it is valid only while
// that vector lives unchanged.
const WrittenPacket *FindPacket(const std::vector<WrittenPacket> &packets, uint32_t type)
{
    for (const WrittenPacket &p : packets)
        if (p.header.dwPacketType == type) return &p;
    return nullptr;
}

PipeImageInfo ImageInfoOf(const std::vector<WrittenPacket> &packets)
{
    PipeImageInfo info{};
    const WrittenPacket *p = FindPacket(packets, PipePacket_ImageInfo);
    // A missing or too short payload leaves the info all zero instead of partly filled.
    if (p != nullptr && p->payload.size() >= sizeof info) std::memcpy(&info, p->payload.data(), sizeof info);
    return info;
}
