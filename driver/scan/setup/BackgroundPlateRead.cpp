/*
 * Reads the backing plate from the device and sorts the bytes into a front and a rear buffer.
 * ReadPlate picks a plan from the device's scan method and duplex mode, checks the size, allocates
 * the sides and then does one read, two reads, or one double-sized read that Deinterleave splits.
 * The caller works out sideBytes from PlateDeviceWidth, and ReadPlate calls the same function for
 * the de-multiplexing unit, so both rest on one width.
 */
#include "driver/scan/setup/BackgroundPlateRead.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/scan/setup/BackgroundImage.h"

namespace {

constexpr uint32_t kRawDumpLevel = 3;

enum class PlatePlan { OneSide, TwoReads, Joined, Interleaved };

PlatePlan PlanOf(const SCANPARAMETER_UNION &dev, DeviceDuplexMode mode)
{
    // The duplex mode counts only when the device scans both sides; otherwise it is ignored.
    if (dev.ScanMethod != scanmethod::kFeederDuplex) return PlatePlan::OneSide;
    switch (mode) {
    case DuplexInterleavedBlocks:
    case DuplexInterleavedBlocksGap:
    case DuplexPageStep: return PlatePlan::Joined;
    case DuplexInterleaved: return PlatePlan::Interleaved;
    default: return PlatePlan::TwoReads;
    }
}

bool ReadInto(IoObject &io, uint8_t *data, uint64_t size)
{
    // The largest transfer is two sides of kMaxBackgroundSideBytes, 128 MiB, which fits the 32-bit
    // length.
    return io.Read(data, static_cast<uint32_t>(size), kDataBackingPlate);
}

// Splits chunks of `unit` bytes in turn into the two sides (front first);
// a short last chunk is taken as it is.
void Deinterleave(const uint8_t *joined, uint64_t sideBytes, uint64_t unit, uint8_t *front, uint8_t *rear)
{
    // f and r count the bytes placed on each side, and f + r equals at after each turn. With 10
    // bytes per side and a unit of 4, the turns are front 4, rear 4, front 4, rear 4, front 2,
    // rear 2. The unit must not be 0, or the loop would never advance.
    uint64_t f = 0, r = 0, at = 0;
    bool toFront = true;
    while (at < 2 * sideBytes) {
        uint64_t chunk = std::min(unit, 2 * sideBytes - at);
        uint64_t &filled = toFront ? f : r;
        chunk = std::min(chunk, sideBytes - filled);
        std::memcpy((toFront ? front : rear) + filled, joined + at, chunk);
        filled += chunk;
        at += chunk;
        toFront = !toFront;
        if (f == sideBytes) toFront = false;
        if (r == sideBytes) toFront = true;
    }
}

uint64_t DeMuxUnitBytes(const CScanner &scanner, const SCANPARAMETER_UNION &dev, uint64_t width)
{
    uint8_t kind = 0;
    uint32_t value = 0;
    scanner.GetDeMuxDuplexInformation(&kind, &value);
    // For kind 1 the value counts lines and is turned into bytes: 2 lines of 2550 pixels at 24
    // bits give 15300. For other kinds it is used as a byte count directly.
    return kind == 1 ? value * width * dev.BitsPerPixel / 8 : value;
}

void DumpRaw(const char *name, const uint8_t *data, uint64_t size)
{
    if (DbgLevelOn(kRawDumpLevel) && data != nullptr) AppendDebugRawFile(name, data, static_cast<uint32_t>(size));
}

}  // namespace

uint64_t PlateDeviceWidth(const CScanner &scanner, const SCANPARAMETER_UNION &dev)
{
    // A boundary of 0 is raised to 1, since the width is divided by it below.
    const uint64_t boundary = std::max<uint64_t>(1, scanner.GetPixelBoundaryFWSide(dev));
    uint64_t width = dev.PixelNum;
    if (!scanner.GetFeature(kFeature19_PlateScanWidth)) {
        const InquiryRecord &inq = scanner.Inquiry();
        const uint64_t base = inq.BE16(inquiry::kBaseResolution);
        // A full width of 10200 at base resolution 1200 gives 2550 pixels at 300. A base of 0
        // gives width 0, which leads to a side size of 0 that ReadPlate refuses.
        width = base == 0 ? 0 : uint64_t{inq.BE24(inquiry::kFullScanWidth)} * dev.XRes / base;
    }
    // Rounds down to a multiple of the boundary: 2550 with a boundary of 16 becomes 159 x 16 =
    // 2544.
    return width / boundary * boundary;
}

bool ReadPlate(IoObject &io, const CScanner &scanner, const SCANPARAMETER_UNION &dev, uint64_t sideBytes,
               PlateRead *out)
{
    const PlatePlan plan = PlanOf(dev, scanner.GetDuplexMode());
    const bool twoSided = plan != PlatePlan::OneSide;
    if (sideBytes == 0 || sideBytes > kMaxBackgroundSideBytes) {
        DbgPrintf(1, "Background read size %llu out of range", static_cast<unsigned long long>(sideBytes));
        return false;
    }
    out->sideBytes = sideBytes;
    out->front = JobAllocateOwned(sideBytes);
    // In a one-sided read the rear stays null, and RefreshImage relies on that to blank the rear
    // image.
    if (twoSided) out->rear = JobAllocateOwned(sideBytes);
    if (out->front == nullptr || (twoSided && out->rear == nullptr)) return false;
    const uint64_t width = PlateDeviceWidth(scanner, dev);
    if (DbgLevelOn(kRawDumpLevel)) {
        char text[64];
        std::snprintf(text, sizeof text, "%d x %d", static_cast<int>(width), dev.byBackgroundLines);
        DeleteDebugRawFile("ReadBackground.txt");
        AppendDebugRawFile("ReadBackground.txt", text, static_cast<uint32_t>(std::strlen(text)));
    }

    switch (plan) {
    case PlatePlan::OneSide:
        if (!ReadInto(io, out->front.get(), sideBytes)) return false;
        break;
    case PlatePlan::TwoReads:
        if (!ReadInto(io, out->front.get(), sideBytes) || !ReadInto(io, out->rear.get(), sideBytes)) return false;
        break;
    case PlatePlan::Joined:
    case PlatePlan::Interleaved: {
        JobBuffer joined = JobAllocateOwned(2 * sideBytes);
        if (joined == nullptr || !ReadInto(io, joined.get(), 2 * sideBytes)) return false;
        // For the joined plan the unit is a whole side, so Deinterleave finishes in two copies:
        // first half to the front, second half to the rear.
        uint64_t unit = sideBytes;
        if (plan == PlatePlan::Interleaved) {
            unit = DeMuxUnitBytes(scanner, dev, width);
            // Has to be caught before Deinterleave, which could not finish with a unit of 0.
            if (unit == 0) {
                DbgPrintf(1, "Background read: no de-multiplexing unit");
                return false;
            }
        }
        DumpRaw("ReadBackground_Front.raw", joined.get(), 2 * sideBytes);
        Deinterleave(joined.get(), sideBytes, unit, out->front.get(), out->rear.get());
        DumpRaw("ReadBackgroundDe_Front.raw", out->front.get(), sideBytes);
        DumpRaw("ReadBackgroundDe_Rear.raw", out->rear.get(), sideBytes);
        return true;
    }
    }
    DumpRaw("ReadBackground_Front.raw", out->front.get(), sideBytes);
    if (twoSided) DumpRaw("ReadBackground_Rear.raw", out->rear.get(), sideBytes);
    return true;
}
