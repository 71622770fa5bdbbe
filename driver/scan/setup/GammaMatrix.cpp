/*
 * Builds the colour matrix and the gamma packets from the job's current scan parameters and sends
 * them through the record's IO object. For the matrix, the scan mode picks nine coefficients,
 * which are packed into 16-bit words and sent as one block. For gamma, the mode, the colour filter
 * and the model's features first give a list of table and channel pairs; one packet buffer is then
 * refilled and sent for each pair. The record's gamma buffer is only read on that path, while the
 * in-place inversion at the end writes to it.
 */
#include "driver/scan/setup/GammaMatrix.h"

#include <cmath>
#include <cstring>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/models/InquiryData.h"
#include "driver/models/ScanMode.h"
#include "driver/scan/job/job_buffer.h"

namespace {

constexpr uint32_t kMatrixSize = 18;
constexpr uint32_t kGammaHeadSize = 8;

bool IsYCCTransfer(uint32_t mode)
{
    uint32_t t = scanmode::TransferByte(mode);
    return t == 1 || t == 2;
}

void MatrixOf(const CScannerManagerScannerItem &item, const SCANPARAMETER_UNION &p, double (&m)[9])
{
    const double w0 = item.dYCCWeight[0], w1 = item.dYCCWeight[1], w2 = item.dYCCWeight[2];
    // The first row is the weighted luminance Y; the second is (first channel - Y) / 1.402, the
    // third (third channel - Y) / 1.772. With weights 0.299, 0.587 and 0.114 the coefficients (1 -
    // w0) / 1.402 and (1 - w2) / 1.772 both come to 0.5. When the weights add up to 1, the last
    // two rows add up to 0, so a neutral pixel has no colour difference.
    if (IsYCCTransfer(p.ScanMode)) {
        const double rows[9] = {w0,          w1,          w2,          (1 - w0) / 1.402, -w1 / 1.402,
                                -w2 / 1.402, -w0 / 1.772, -w1 / 1.772, (1 - w2) / 1.772};
        std::memcpy(m, rows, sizeof m);
    } else if (p.ScanMode == scanmode::kColor || p.ColorFilter != 0) {
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(m, identity, sizeof m);
    } else {
        // Three equal rows: whichever output channel is read, it holds the same weighted gray.
        for (int row = 0; row < 3; ++row) {
            m[3 * row] = w0;
            m[3 * row + 1] = w1;
            m[3 * row + 2] = w2;
        }
    }
}

bool IsColourMode(uint32_t mode)
{
    return mode == scanmode::kColor || IsYCCTransfer(mode) || mode == scanmode::kColorJpeg1 ||
           mode == scanmode::kColorJpeg2 || mode == scanmode::kColorJpeg3;
}

// The packets of the job: which table goes to which channel.
struct GammaSend {
    uint8_t table;
    uint8_t channel;
};

// Fills sends from the front and returns how many entries count; the rest stay unset. The order of
// the tests matters: the YCC feature is asked before the general one, and a YCC mode without
// either feature counts as colour and gets tables 1, 2, 3.
uint32_t GammaSendsOf(const CScanner &scanner, const SCANPARAMETER_UNION &p, GammaSend (&sends)[3])
{
    const uint8_t f = p.ColorFilter;
    const bool colour = IsColourMode(p.ScanMode);
    auto three = [&](uint8_t t1, uint8_t t2, uint8_t t3) {
        sends[0] = {t1, 0};
        sends[1] = {t2, 1};
        sends[2] = {t3, 2};
        return 3u;
    };
    // f is 1 to 3 below: 0 always takes a three-table row first.
    if (IsYCCTransfer(p.ScanMode) && scanner.GetFeature(kFeature6_YccCommonGamma)) return three(4, 4, 4);
    if (scanner.GetFeature(kFeature43_ColorCommonGamma)) {
        if (colour || f == 0) return three(4, 4, 4);
        // Filters count from 1 and channels from 0: filter 2 goes to channel 1.
        sends[0] = {4, static_cast<uint8_t>(f - 1)};
        return 1;
    }
    if (colour || f == 0) return three(1, 2, 3);
    if (scanner.GetFeature(kFeature27_FilteredChannelGamma)) return three(f, f, f);
    sends[0] = {f, static_cast<uint8_t>(f - 1)};
    return 1;
}

}  // namespace

// Example: -1.25 gives sign 0x1000, integer 1 << 10 = 0x0400 and fraction 250 = 0x00FA, together
// 0x14FA, stored as the bytes 14 FA.
uint16_t ConvertDoubleToColorMatrixWord(double value)
{
    const uint16_t sign = value < 0 ? 0x1000 : 0;
    const double magnitude = std::fabs(value);
    const double whole = std::floor(magnitude);
    // The integer part modulo 4, taken in floating point so that no
    // magnitude overflows the conversion.
    const uint16_t integer = static_cast<uint16_t>(static_cast<uint32_t>(std::fmod(whole, 4.0)) << 10);
    // The thousandths stay below 1024, so they cannot run into the integer bits.
    const uint16_t fraction = static_cast<uint16_t>(static_cast<uint32_t>((magnitude - whole) * 1000));
    uint8_t bytes[2];
    // Writing big-endian and loading the bytes back gives a word whose memory image is right on
    // any host; its numeric value is not meant for arithmetic.
    WriteBE16(bytes, static_cast<uint16_t>(sign | integer | fraction));
    uint16_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

uint32_t DoSendYCCMatrix(CScannerManagerScannerItem *item)
{
    SCANPARAMETER_UNION p;
    item->pScanner->GetNewScanParameter(&p);
    double m[9];
    MatrixOf(*item, p, m);
    uint8_t block[kMatrixSize];
    for (int i = 0; i < 9; ++i) {
        uint16_t word = ConvertDoubleToColorMatrixWord(m[i]);
        // A plain copy, since the word is already in device order; another byte swap would undo
        // it.
        std::memcpy(block + 2 * i, &word, sizeof word);
    }
    DbgPrintf(1, "Send YCC matrix");
    DbgDump(1, block, sizeof block);
    return item->pIoObject->Send(block, sizeof block, kDataColourMatrix) ? 1 : 0;
}

uint32_t DoSendGammaTable(CScannerManagerScannerItem *item)
{
    CScanner &scanner = *item->pScanner;
    // A section holds four tables of q bytes; q is 0 when the section is smaller than 4 bytes.
    const uint32_t q = item->wGammaSectionSize / 4u;
    if (item->pGammaTable == nullptr || q == 0) {
        DbgPrintf(1, "Send gamma table: no gamma buffer");
        return 0;
    }
    SCANPARAMETER_UNION p;
    scanner.GetNewScanParameter(&p);
    if (p.ColorFilter > 3) return 0;  // refused by the parameter check; no table to name
    GammaSend sends[3];
    const uint32_t count = GammaSendsOf(scanner, p, sends);

    JobBuffer packet = JobAllocateOwned(uint64_t{q} + kGammaHeadSize);
    if (packet == nullptr) return 0;
    const uint32_t length = q + kGammaHeadSize;
    uint8_t *table = packet.get() + kGammaHeadSize;
    uint32_t result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t *head = packet.get();
        // The packet is reused, so head and table are both written anew for each channel.
        std::memset(head, 0, kGammaHeadSize);
        head[2] = 1;
        // The length counts the head too: q = 256 gives 264 = 0x0108, so the bytes are 1 and 8.
        head[3] = static_cast<uint8_t>(length >> 8);
        head[4] = static_cast<uint8_t>(length);
        head[6] = sends[i].channel;
        head[7] = 8;
        // Table t is the quarter section at t x q: tables 1 to 3 are the
        // channel tables of the first section, 4 the first of the second.
        std::memcpy(table, item->pGammaTable + size_t{sends[i].table} * q, q);
        // The model's adjustment comes before the inversion, so it works on the table in its
        // uninverted form.
        scanner.AdjustSendingGammaTable(table, sends[i].table, q, &p);
        if (scanner.GetFeature(kFeature33_InvertedGamma))
            for (uint32_t k = 0; k < q; ++k) table[k] = static_cast<uint8_t>(~table[k]);
        DbgPrintf(1, "Send gamma table %d to channel %d", sends[i].table, sends[i].channel);
        result = item->pIoObject->Send(packet.get(), length, kDataGamma) ? 1 : 0;
        // Later channels are not tried after a failure, so a result of 1 means that every packet
        // of the list was sent.
        if (result == 0) break;
    }
    return result;
}

bool IsInvertScan(CScannerManagerScannerItem *)
{
    DbgPrintf(1, " *** FolivantScan? = %d", 0);
    return false;
}

void DoInvertGammaTable(CScannerManagerScannerItem *item)
{
    if (item->pGammaTable == nullptr || item->pScanner == nullptr) return;
    const bool wide = (item->pScanner->Inquiry().Byte(inquiry::kGammaEntryWidth) >> 4) == 1;
    const uint32_t step = wide ? 2 : 1;
    // Starting at step - 1 picks bytes 1, 3, 5 ... of two-byte entries and every byte of one-byte
    // entries. A second call restores the buffer.
    for (uint32_t at = step - 1; at < item->wGammaSectionSize; at += step)
        item->pGammaTable[at] = static_cast<uint8_t>(~item->pGammaTable[at]);
}
