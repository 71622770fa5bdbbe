// The JPEG decode thread's page end: the page's joined stream decoded in
// strips of whole multiples of 16 lines, clipped or padded to the page's
// length, then the page's closing packets.
#include <algorithm>
#include <cstring>

#include "driver/core/CKelvane.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/driver_state.h"
#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/scan/jpeg_decode/JpegDecodeState.h"
#include "driver/scan/pipe/CExtPipe.h"
#include "driver/scan/read/ScanParameterBits.h"
#include "driver/scan/setup/PaddingLines.h"

namespace {

bool IsEndPacket(uint32_t type) { return type == PipePacket_EOF || type == PipePacket_EOS || type == PipePacket_EOP; }

void NextPaddingType(JpegDecodeState &s)
{
    if (s.item->blDuplex) {
        s.dwPaddingType = (s.dwPage & 1) != 0 ? BGPadding_Front : BGPadding_Rear;
        return;
    }
    switch (s.dev.ScanMethod) {
    case scanmethod::kFlatbed: s.dwPaddingType = BGPadding_Flatbed; break;
    case scanmethod::kFeederFront: s.dwPaddingType = BGPadding_Front; break;
    case scanmethod::kFeederRear: s.dwPaddingType = BGPadding_Rear; break;
    default: break;  // the type of the page before (the front's at first)
    }
}

// Where the decoded page stands: lines from the stream, padding lines.
struct DecodePlan {
    uint32_t bpl = 0;
    uint32_t toDecode = 0;  // lines the stream gives
    uint32_t total = 0;     // lines written in all
    uint32_t decoded = 0;
    uint32_t written = 0;
};

// The page's height after the clip and the padding of fixed-size pages.
void PlanLines(JpegDecodeState &s, DecodePlan &p, uint32_t streamLines)
{
    const bool fixed = (s.dev.CtrlMode & kCtrlFixedSize) != 0;
    const bool pads = s.item->pScanner->GetFeature(kFeature63_FixedSizeJpegReencode) && fixed;
    const uint32_t lineNum = s.dev.LineNum;
    uint32_t height = s.info.dwImageHeight;
    if (pads && height > lineNum) height = lineNum;
    if (!fixed && height > static_cast<uint16_t>(lineNum)) height = static_cast<uint16_t>(lineNum);
    s.info.dwImageHeight = height;
    p.bpl = s.info.dwImageBytesPerLine;
    p.toDecode = std::min(height, streamLines);
    p.total = pads && p.toDecode < lineNum ? lineNum : p.toDecode;
}

void WriteLines(JpegDecodeState &s, const uint8_t *data, uint32_t lines, uint32_t bpl)
{
    PipePacketHeader h{};
    h.dwPacketType = PipePacket_Image;
    h.bADFStatus = 1;
    h.dwSize = h.dwEffectiveSize = lines * bpl;
    h.lMessageStatusLong = TakePageMessage(s);
    WriteOn(s, h, data);
}

// Decoded lines into the work buffer at the page's bytes per line (the
// library's lines may be shorter or longer).
void CopyLines(JpegDecodeState &s, const uint8_t *from, uint32_t fromBpl, uint32_t lines, uint32_t bpl)
{
    const uint32_t n = std::min(fromBpl, bpl);
    for (uint32_t i = 0; i < lines; ++i) {
        std::memcpy(s.buffer + size_t{i} * bpl, from + size_t{i} * fromBpl, n);
        std::memset(s.buffer + size_t{i} * bpl + n, 0, bpl - n);
    }
}

void PadLines(JpegDecodeState &s, uint8_t *at, uint32_t lines, uint32_t bpl)
{
    PaddingLines(at, lines * bpl, s.dwPaddingType, s.item->pScanner->Inquiry(), s.dev.ScanMode);
}

// One call of the decoder: the next strip, padded when it is the page's
// last and lines are owed. False when the decoder failed.
bool DecodeStrip(JpegDecodeState &s, DecodePlan &p, uint64_t streamSize)
{
    DbgPrintf(1, "JpegDecodeThread: ... decoding %d", static_cast<int>(p.decoded / s.dwLinesPerCall + 1));
    uint8_t *out = nullptr;
    long status = 0;
    uint64_t size = streamSize;
    const uint32_t start = s.ni.Jpeg.JPEGDecodeStartLine;
    const long msg = pKelvane->Kelvane_JpegDecoder(s.jfif.pJFIFData, reinterpret_cast<void **>(&out), &s.ni, &size,
                                                   &status);
    if (msg != 0 || out == nullptr) {
        if (out != nullptr) pKelvane->Kelvane_JFreeMemory(out);
        return false;
    }
    if (status != 0) DbgPrintf(1, "JpegDecodeThread: decoder status=%ld", status);
    // The lines the library's buffer holds: what was asked for, cut at the
    // height the stream gave in this call (it may be shorter than the
    // probe said).
    const uint32_t height = s.ni.InImage.Line & 0xFFFF;
    const uint32_t produced = height > start ? std::min<uint32_t>(s.ni.Jpeg.JPEGDecodeLines, height - start) : 0;
    const uint32_t got = std::min({s.dwLinesPerCall, p.toDecode - p.decoded, produced});
    if (got == 0) {
        pKelvane->Kelvane_JFreeMemory(out);
        return false;
    }
    s.ni.Jpeg.JPEGDecodeStartLine = static_cast<uint16_t>(s.ni.Jpeg.JPEGDecodeStartLine + got);
    const uint32_t libraryBpl = s.ni.InImage.BytesPerLine;
    p.decoded += got;
    const bool last = p.decoded == p.toDecode;
    if (last && p.total > p.toDecode && got < s.dwLinesPerCall) {
        const uint32_t pad = std::min(p.total - p.toDecode, s.dwLinesPerCall - got);
        CopyLines(s, out, libraryBpl, got, p.bpl);
        PadLines(s, s.buffer + size_t{got} * p.bpl, pad, p.bpl);
        WriteLines(s, s.buffer, got + pad, p.bpl);
        p.written += got + pad;
    } else if (libraryBpl == p.bpl) {
        WriteLines(s, out, got, p.bpl);
        p.written += got;
    } else {
        CopyLines(s, out, libraryBpl, got, p.bpl);
        WriteLines(s, s.buffer, got, p.bpl);
        p.written += got;
    }
    pKelvane->Kelvane_JFreeMemory(out);
    return true;
}

// The page's lines; false when the decoder failed (an error packet went on).
bool DecodePage(JpegDecodeState &s)
{
    DecodePlan p;
    const uint64_t streamSize = s.jfif.iJFIFLength > 0 ? static_cast<uint64_t>(s.jfif.iJFIFLength) : 0;
    uint32_t streamLines = 0;
    if (streamSize != 0) {
        long status = 0;
        uint64_t size = streamSize;
        if (pKelvane->Kelvane_JpegDecoder(s.jfif.pJFIFData, nullptr, &s.ni, &size, &status) == 0)
            streamLines = s.ni.InImage.Line;
    }
    PlanLines(s, p, streamLines);
    DbgPrintf(1, "JpegDecodeThread: Need do padding lines = %d", static_cast<int>(p.total - p.toDecode));
    if (p.total == 0) {
        WriteLines(s, nullptr, 0, 0);
        return true;
    }
    if (s.dwLinesPerCall == 0 || p.bpl == 0) {
        WriteStatusPacket(s, PipePacketHeader{}, KQ_ERR_UNKNOWN);
        return false;
    }
    DbgPrintf(1, "JpegDecodeThread: Start decode page (%d) ------->>> Jpeg Decode Lines = %d",
              static_cast<int>(s.dwPage), static_cast<int>(s.dwLinesPerCall));
    s.ni.Jpeg.JPEGDecodeStartLine = 0;
    s.ni.Jpeg.JPEGDecodeLines = static_cast<uint16_t>(std::min<uint32_t>(s.dwLinesPerCall, 0xFFF0));
    s.dwLinesPerCall = s.ni.Jpeg.JPEGDecodeLines;
    while (p.written < p.total) {
        if (p.decoded < p.toDecode) {
            if (!DecodeStrip(s, p, streamSize)) {
                PipePacketHeader like{};
                like.bADFStatus = 1;
                WriteStatusPacket(s, like, KQ_ERR_UNKNOWN);
                return false;
            }
            continue;
        }
        const uint32_t n = std::min(s.dwLinesPerCall, p.total - p.written);
        PadLines(s, s.buffer, n, p.bpl);
        WriteLines(s, s.buffer, n, p.bpl);
        p.written += n;
    }
    DbgPrintf(1, "JpegDecodeThread: End decode <<<-------");
    s.info.dwImageHeight = p.total;
    // The record's field is 32 bits: a larger page reports its largest size.
    s.info.dwImageSize = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{p.total} * p.bpl, UINT32_MAX));
    return true;
}

void ResetDecoder(JpegDecodeState &s)
{
    long status = 0;
    pKelvane->Kelvane_JpegDecoder(nullptr, nullptr, &s.ni, nullptr, &status);
    s.ni = {};
    s.StartPageWriter();
}

void WriteEnd(JpegDecodeState &s)
{
    PipePacketHeader end{};
    end.dwPacketType = PipePacket_EOP;  // a page without its end packet still closes with one
    if (s.blHaveEnd) end = s.endPacket;
    // A message no decoded packet took goes with the end packet, unless it
    // carries one of its own (then with the release unit).
    if (s.lPageMessage != 0 && end.lMessageStatusLong == 0) end.lMessageStatusLong = TakePageMessage(s);
    WriteOn(s, end, nullptr);
}

// Decodes and writes the page; false when the page failed.
bool FinishPage(JpegDecodeState &s)
{
    if (s.info.dwImageHeight != 0 && s.info.dwImageWidth != 0) {
        DbgPrintf(1, "JpegDecodeThread: Need Add JpegHeader");
        const long result = KQJFIFWrite(&s.jfif, nullptr, 0, 1);
        if (result != 1) {
            DbgPrintf(1, "JpegDecodeThread: KQJFIF error=%d", static_cast<int>(result));
            WriteStatusPacket(s, PipePacketHeader{}, static_cast<int32_t>(AnalyzeKQJFIFWriterErr(result)));
            return false;
        }
        if (DbgLevelOn(3)) {
            char name[256];
            SourceDumpName(s, name, sizeof name);
            AppendDebugRawFile(name, s.jfif.pJFIFData, static_cast<uint32_t>(s.jfif.iJFIFLength));
        }
    } else {
        // Nothing to decode: no stream goes to the decoder.
        s.jfif.iJFIFLength = 0;
    }
    return DecodePage(s);
}

void SwitchSides(JpegDecodeState &s, const PipePacketHeader &release)
{
    CScannerManagerScannerItem *item = s.item;
    const bool front = (s.dwPage & 1) != 0;
    if (item->blDuplex && front) {
        s.in->DecreasePageCount();
        s.out->IncreasePageCount();
        s.dwSide = JobSide_Rear;
    } else {
        if (release.blJobFinished) {
            s.blFinished = true;
            return;
        }
        s.in->DecreasePageCount();
        s.out->IncreasePageCount();
        s.dwSide = JobSide_Front;
    }
    if (item->blDuplex) {
        s.in = item->pJpegDecodeInPipe[s.dwSide];
        s.out = item->pJpegDecodeOutPipe[s.dwSide];
    }
    ++s.dwPage;
}

}  // namespace

void EndDecodePage(JpegDecodeState &s, const PipePacketHeader &release)
{
    CScannerManagerScannerItem *item = s.item;
    const bool consistent = !s.blHeaderNeeded || s.blHeaderSet;
    bool decode = !s.blError && release.lStatusLong == 0;
    if (StopsAndEjectsOnMultiFeed(s.dev) && consistent && release.lStatusLong == KQ_ERR_MULTIFEED &&
        IsEndPacket(s.dwPrevType) && !s.blError) {
        DbgPrintf(1, "JpegDecodeThread: ignore multi-feed error");
        decode = true;
    }
    NextPaddingType(s);
    bool written = false;
    if (decode && s.blHaveInfo) {
        written = FinishPage(s);
        if (!written) s.blError = true;
    }
    if (!decode && release.lStatusLong != 0) s.blError = true;
    ResetDecoder(s);
    // A page cut short by a cancel or a failure closes without its facts.
    if (written) WriteOn(s, s.infoHeader, reinterpret_cast<const uint8_t *>(&s.info));
    WriteEnd(s);
    s.blHaveInfo = s.blHaveEnd = false;
    PipePacketHeader closing = release;
    if (s.lPageMessage != 0 && closing.lMessageStatusLong == 0) closing.lMessageStatusLong = s.lPageMessage;
    if (s.lPageMessage != 0 && closing.lMessageStatusLong != s.lPageMessage)
        DbgPrintf(1, "JpegDecodeThread: message %d dropped, the page has its own", static_cast<int>(s.lPageMessage));
    s.lPageMessage = 0;
    WriteOn(s, closing, nullptr);
    {
        KqCriticalSectionLock lock(&item->csJob);
        s.blCancel = item->blCancel.load() != 0;
    }
    SwitchSides(s, release);
}
