/*
 * Writes the white samples and the computed gains of a calibration to files in the log directory,
 * both bare and behind a 44-byte header. Each of the two dump functions fills a HeaderFields, lets
 * BuildHeader lay it out as bytes and passes header and data to WriteDump as pieces of one file.
 * Nothing is reported back: a file that cannot be opened or fully written is given up, and the
 * caller carries on.
 */
#include "driver/scan/setup/CalibrationDump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/private_files.h"
#include "driver/core/log/dbg.h"
#include "driver/scan/job/job_buffer.h"

namespace {

constexpr uint32_t kHeaderSize = 44;

// Keeps only the low 16 bits, low byte first: 0x12345 is stored as 45 23. PutLE32 relies on this
// cut for its lower half.
void PutLE16(uint8_t *at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLE32(uint8_t *at, uint32_t value)
{
    PutLE16(at, value);
    PutLE16(at + 2, value >> 16);
}

// The common head of both headed files: "CALI", 3, then the fields that
// differ, each little-endian.
struct HeaderFields {
    uint32_t depth, count, width, lineBytes, rowBytes, totalBytes, flags, wideWidth;
};

void BuildHeader(const HeaderFields &f, uint8_t (&header)[kHeaderSize])
{
    // The fields below do not cover all 44 bytes, and the header is written out whole, so the gaps
    // have to be zeroed first.
    std::memset(header, 0, sizeof header);
    std::memcpy(header, "CALI", 4);
    PutLE16(header + 4, 3);
    PutLE16(header + 6, f.depth);
    PutLE16(header + 8, f.count);
    PutLE16(header + 10, f.width);
    PutLE16(header + 12, f.lineBytes);
    PutLE16(header + 14, f.rowBytes);
    PutLE32(header + 16, f.totalBytes);
    PutLE32(header + 20, f.flags);
    PutLE16(header + 33, f.wideWidth >> 16);
}

// Writes the pieces one after the other into "<log directory><name>".
struct Piece {
    const void *data;
    size_t length;
};

void WriteDump(const char *name, std::initializer_list<Piece> pieces)
{
    char dir[256];
    GetDbgSavePath(dir, sizeof dir);
    char path[512];
    // snprintf returns the length it needed, so a result of 512 or more means the path was cut,
    // and a cut path must not be opened. Nothing is put between directory and name, so the
    // directory has to end in its separator.
    if (std::snprintf(path, sizeof path, "%s%s", dir, name) >= static_cast<int>(sizeof path)) return;
    int fd = kq::files::OpenPrivate(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return;
    for (const Piece &piece : pieces)
        if (piece.length != 0 && !kq::files::WriteAll(fd, piece.data, piece.length)) break;
    close(fd);
}

}  // namespace

void DumpCalibrationWhiteData(const CalibrationDumpShape &shape, const uint8_t *samples)
{
    const uint32_t w = shape.wWidth, b = shape.bSampleBytes, n = shape.bLines;
    const uint32_t sampleBytes = b * n * w;
    char text[128];
    int length = std::snprintf(text, sizeof text, "CaliRaw\nbyte per pixel = %i\nWidth = %i\nLength = %i\n",
                               static_cast<int>(b), static_cast<int>(w), static_cast<int>(n));
    WriteDump("CaliRaw.txt", {{text, static_cast<size_t>(length)}});
    WriteDump("Cali.Raw", {{samples, sampleBytes}});

    const uint32_t channels = shape.blThreeChannel ? 3 : 1;
    HeaderFields f{};
    f.depth = b == 2 ? 16 : 8;
    // Lines per channel: 48 lines read in three channels count as 16.
    f.count = shape.blThreeChannel ? n / 3 : n;
    f.width = w;
    f.lineBytes = 3 * w;
    f.rowBytes = b == 2 ? w * 2 : w;
    // Matches the data that follows the header: a one-channel read of 16 lines x 2550 one-byte
    // samples is 40800 bytes, written three times over as 122400.
    f.totalBytes = shape.blThreeChannel ? sampleBytes : 3 * sampleBytes;
    f.flags = shape.blThreeChannel ? shape.bFlags : 1;
    f.wideWidth = w * channels;
    uint8_t header[kHeaderSize];
    BuildHeader(f, header);
    if (shape.blThreeChannel) {
        WriteDump("CaliH.Raw", {{header, sizeof header}, {samples, sampleBytes}});
        return;
    }
    // A one-channel read shows each sample byte three times, as a colour
    // line would.
    JobBuffer tripled = JobAllocateOwned(uint64_t{3} * sampleBytes);
    // Without memory for the tripled copy the header is still written, alone.
    if (tripled == nullptr) {
        WriteDump("CaliH.Raw", {{header, sizeof header}});
        return;
    }
    for (uint32_t i = 0; i < sampleBytes; ++i) std::memset(&tripled[3 * i], samples[i], 3);
    WriteDump("CaliH.Raw", {{header, sizeof header}, {tripled.get(), 3 * size_t{sampleBytes}}});
}

// With perChannel, gains must hold three runs of w two-byte entries, one channel after the other;
// otherwise only the first w entries are read.
void DumpCalibrationGains(const CalibrationDumpShape &shape, const uint8_t *gains, bool perChannel)
{
    const uint32_t w = shape.wWidth;
    const size_t channelBytes = 2 * size_t{w};
    HeaderFields f{};
    f.depth = 16;
    f.count = 1;
    f.width = w;
    f.lineBytes = perChannel ? 3 * w : 6 * w;
    f.rowBytes = 2 * w;
    // Holds in both cases, since a single channel is written three times below: for w = 2550 the
    // data is 15300 bytes.
    f.totalBytes = 6 * w;
    f.flags = 0;
    f.wideWidth = 3 * w;
    uint8_t header[kHeaderSize];
    BuildHeader(f, header);
    WriteDump("CaliR.Raw", {{gains, channelBytes}});
    if (perChannel) {
        WriteDump("CaliG.Raw", {{gains + channelBytes, channelBytes}});
        WriteDump("CaliB.Raw", {{gains + 2 * channelBytes, channelBytes}});
        WriteDump("CaliF.Raw", {{header, sizeof header}, {gains, 3 * channelBytes}});
    } else {
        // The single run stands in for all three channels, so CaliF.Raw keeps the same length as
        // in the per-channel case.
        WriteDump("CaliF.Raw",
                  {{header, sizeof header}, {gains, channelBytes}, {gains, channelBytes}, {gains, channelBytes}});
    }
}
