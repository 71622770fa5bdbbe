/*
 * Walks a USB configuration descriptor once, front to back, and takes endpoint numbers from the
 * first interface whose class is not printer.
 */
#include "driver/io/usb/usb_descriptors.h"

namespace {
constexpr uint8_t kDescriptorInterface = 4;
constexpr uint8_t kDescriptorEndpoint = 5;
constexpr uint8_t kTransferTypeMask = 0x03;
constexpr uint8_t kTransferBulk = 2;
constexpr uint8_t kTransferInterrupt = 3;
constexpr uint8_t kDirectionIn = 0x80;
}  // namespace

bool FindScannerEndpoints(const uint8_t *config, size_t length, ScannerEndpoints *out)
{
    *out = {};
    enum { kBefore, kInChosen, kAfter } state = kBefore;
    size_t pos = 0;
    while (pos + 2 <= length) {
        uint8_t size = config[pos];
        uint8_t type = config[pos + 1];
        // A size below 2 would not cover the two bytes just read, and 0 would never advance the
        // walk. Numbers found before this return stay in *out.
        if (size < 2 || pos + size > length) return false;
        const uint8_t *d = config + pos;
        if (type == kDescriptorInterface && size >= 9) {
            if (state == kInChosen) state = kAfter;
            // The state only moves forward, so a later interface descriptor cannot overwrite the
            // chosen interface's numbers.
            if (state == kBefore && d[5] != kUsbClassPrinter) state = kInChosen;
        } else if (type == kDescriptorEndpoint && size >= 7 && state == kInChosen) {
            uint8_t address = d[2];
            uint8_t kind = d[3] & kTransferTypeMask;
            if (kind == kTransferBulk) {
                if (address & kDirectionIn)
                    out->bBulkIn = address & 0x0F;
                else
                    out->bBulkOut = address & 0x0F;
            } else if (kind == kTransferInterrupt && (address & kDirectionIn)) {
                out->bInterruptIn = address & 0x0F;
            }
        }
        pos += size;
    }
    // One leftover byte ends the loop short of length and gives false.
    return pos == length;
}
