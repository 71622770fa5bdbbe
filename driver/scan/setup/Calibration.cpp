#include "driver/scan/setup/Calibration.h"

#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/job/job_buffer.h"
#include "driver/scan/setup/CalibrationDump.h"
#include "driver/scan/setup/WhiteMean.h"

namespace {

constexpr uint32_t kInformationSize = 36;
constexpr uint32_t kWhiteHeadSize = 5;
constexpr uint32_t kGainHeadSize = 7;
constexpr uint8_t kNoCalibrationNeeded = 3;
constexpr uint8_t kFlagPerChannelPackets = 0x01;
constexpr uint8_t kFlagThreeChannelWhite = 0x08;
constexpr uint16_t kGainOne = 0x4000;

// The calibration information as the device sent it.
struct Information {
    uint16_t w;
    uint8_t b;
    uint8_t n;
    uint8_t flags;
    uint16_t target[3];
};

Information ParseInformation(const uint8_t (&info)[kInformationSize])
{
    return {
        ReadBE16(info + 4), info[6], info[7], info[9], {ReadBE16(info + 13), ReadBE16(info + 15), ReadBE16(info + 17)}};
}

bool IsThreeChannel(const CScanner &scanner, const SCANPARAMETER_UNION &p, uint8_t flags)
{
    if (p.ScanMode == scanmode::kColor) return true;
    if (scanner.GetFeature(kFeature26_WhiteByColorFilter)) return p.ColorFilter == 0;
    return scanner.GetFeature(kFeature25_WhiteByThreeChannelFlag) && p.ColorFilter == 0 &&
           (flags & kFlagThreeChannelWhite) != 0;
}

// The one-channel target: the channel the colour filter names.
uint16_t OneChannelTarget(const Information &info, uint8_t colorFilter)
{
    if (colorFilter == 1) return info.target[0];
    if (colorFilter == 3) return info.target[2];
    return info.target[1];
}

// The layout of the white data: C columns of s samples each.
struct Layout {
    bool three;
    uint32_t columns;
    uint32_t samples;
    uint32_t whiteBytes;  // b x n x w, without the head
};

// What the device sent must describe white data that the gains can be
// worked out of; the reason when it does not. No white line at all (or
// fewer than one of each channel) is white data too: every mean is then 0,
// taken as 1, and every gain the top.
const char *RefusedShape(const Information &info, const Layout &layout)
{
    if (info.w == 0 || info.w > kMaxCalibrationWidth) return "white line width";
    if (info.b != 1 && info.b != 2) return "bytes per white sample";
    if (layout.three && info.target[0] == 0) return "channel-0 white target";
    return nullptr;
}

uint16_t SampleAt(const uint8_t *samples, const Information &info, const Layout &layout, uint32_t column, uint32_t k)
{
    if (info.b == 1) return static_cast<uint16_t>(samples[column + size_t{k} * layout.columns] << 8);
    const uint8_t *at = samples + 2 * size_t{column} + size_t{k} * layout.columns * info.b;
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// Gains in packet order: three channels of w entries one after the other
// (three-channel), or w entries.
void ComputeGains(const uint8_t *samples, const Information &info, const Layout &layout, uint8_t colorFilter,
                  uint16_t *gains)
{
    uint16_t column[256];
    for (uint32_t i = 0; i < layout.columns; ++i) {
        for (uint32_t k = 0; k < layout.samples; ++k) column[k] = SampleAt(samples, info, layout, i, k);
        uint16_t mean = TrimmedWhiteMean(column, static_cast<uint8_t>(layout.samples));
        if (layout.three) {
            uint32_t channel = i % 3, pixel = i / 3;
            gains[channel * info.w + pixel] = CalibrationGain(info.target[channel], mean);
        } else {
            gains[i] = CalibrationGain(OneChannelTarget(info, colorFilter), mean);
        }
    }
}

// One gain packet: three zero bytes, the packet length (big-endian), a zero
// byte, the channel, then w gains low byte first.
bool SendGainPacket(IoObject &io, uint8_t *packet, const uint16_t *gains, uint16_t w, uint8_t channel)
{
    const uint32_t length = 2 * uint32_t{w} + kGainHeadSize;
    std::memset(packet, 0, kGainHeadSize);
    WriteBE16(packet + 3, static_cast<uint16_t>(length));
    packet[6] = channel;
    for (uint32_t i = 0; i < w; ++i) {
        packet[kGainHeadSize + 2 * i] = static_cast<uint8_t>(gains[i]);
        packet[kGainHeadSize + 2 * i + 1] = static_cast<uint8_t>(gains[i] >> 8);
    }
    return io.Send(packet, length, kDataShadingGains);
}

uint32_t Finish(uint32_t result)
{
    DbgPrintf(1, "<=DoCalibration ret=%d", static_cast<int>(result));
    return result;
}

uint32_t Refuse(CScannerManagerScannerItem *item, long code)
{
    item->lLastStatus = static_cast<int32_t>(code);
    return Finish(0);
}

}  // namespace

uint16_t CalibrationGain(uint16_t target, uint16_t mean)
{
    // target x 2^22 takes up to 38 bits: cut to 32, targets of 1024 and
    // more would wrap into arbitrary gains.
    const uint64_t g = (uint64_t{target} << 22) / (mean != 0 ? mean : 1u);
    if (g < kGainOne) return kGainOne;
    if (g > 0xFFFF) return 0xFFFF;
    return static_cast<uint16_t>(g);
}

uint32_t DoCalibration(CScannerManagerScannerItem *item, SCANPARAMETER_UNION *)
{
    DbgPrintf(1, "=>DoCalibration");
    IoObject &io = *item->pIoObject;
    const CScanner &scanner = *item->pScanner;
    uint8_t raw[kInformationSize] = {};
    if (!io.Read(raw, sizeof raw, kDataCalibration)) return Finish(0);
    SCANPARAMETER_UNION p;
    scanner.GetNewScanParameter(&p);
    if (raw[8] == kNoCalibrationNeeded) {
        DbgPrintf(1, "=>There is no need to do calibration.");
        return Finish(1);
    }

    const Information info = ParseInformation(raw);
    Layout layout{};
    layout.three = IsThreeChannel(scanner, p, info.flags);
    layout.columns = layout.three ? 3u * info.w : info.w;
    layout.samples = layout.three ? info.n / 3u : info.n;
    if (const char *what = RefusedShape(info, layout)) {
        DbgPrintf(1, "Calibration information refused: %s (w=%d b=%d n=%d)", what, info.w, info.b, info.n);
        return Refuse(item, KQ_ERR_CALIBRATION);
    }
    layout.whiteBytes = uint32_t{info.b} * info.n * info.w;  // at most 2 x 255 x kMaxCalibrationWidth

    JobBuffer white = JobAllocateOwned(uint64_t{layout.whiteBytes} + kWhiteHeadSize);
    JobBuffer gains = JobAllocateOwned(uint64_t{layout.columns} * sizeof(uint16_t));
    JobBuffer packet = JobAllocateOwned(2 * uint64_t{info.w} + kGainHeadSize);
    if (white == nullptr || gains == nullptr || packet == nullptr) return Refuse(item, KQ_ERR_NO_MEMORY);

    DbgPrintf(1, "Calibration data");
    const uint16_t whiteType = layout.three ? kDataWhiteColour : kDataWhiteGray;
    if (!io.Read(white.get(), layout.whiteBytes + kWhiteHeadSize, whiteType)) return Finish(0);
    const uint8_t *samples = white.get() + kWhiteHeadSize;
    const CalibrationDumpShape shape{info.w, info.b, info.n, layout.three, info.flags};
    if (DbgLevelOn(2)) DumpCalibrationWhiteData(shape, samples);

    auto *gain = reinterpret_cast<uint16_t *>(gains.get());
    ComputeGains(samples, info, layout, p.ColorFilter, gain);

    DbgPrintf(1, "Calibration send");
    const bool perChannel = layout.three && (info.flags & kFlagPerChannelPackets) != 0;
    bool sent = true;
    if (perChannel) {
        for (uint8_t channel = 0; channel < 3 && sent; ++channel)
            sent = SendGainPacket(io, packet.get(), gain + channel * info.w, info.w, channel);
    } else {
        sent = SendGainPacket(io, packet.get(), gain, info.w, 2);
    }
    if (DbgLevelOn(1)) {
        // The gain bytes as the packets carried them (little-endian).
        JobBuffer bytes = JobAllocateOwned(2 * uint64_t{layout.columns});
        if (bytes != nullptr) {
            for (uint32_t i = 0; i < layout.columns; ++i) {
                bytes[2 * i] = static_cast<uint8_t>(gain[i]);
                bytes[2 * i + 1] = static_cast<uint8_t>(gain[i] >> 8);
            }
            DumpCalibrationGains(shape, bytes.get(), perChannel);
        }
    }
    return Finish(sent ? 1 : 0);
}
