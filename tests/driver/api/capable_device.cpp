/*
 * Builds a default scanner setup and overwrites selected bytes of its profile head, from 51 to 95,
 * leaving the others as they were.
 */
#include "tests/driver/api/capable_device.h"

#include "driver/core/KQDrvByteOrder.h"

kqsim::SimulatedScannerSetup CapableDevice()
{
    kqsim::SimulatedScannerSetup setup;
    uint8_t *h = setup.profile.head;
    h[51] = 0x7F;
    h[52] = 0xFF;
    h[53] = 0xBF;
    WriteBE16(h + 54, 0x00F4);
    WriteBE16(h + 56, 0x1000);
    // Stored high byte first, so 600 becomes 02 58.
    WriteBE16(h + 58, 600);
    WriteBE16(h + 60, 600);
    WriteBE16(h + 62, 600);
    for (int i = 70; i <= 75; ++i) h[i] = 1;
    h[88] = 0x04;
    h[92] = 0x7F;
    h[93] = 0xC0;
    WriteBE16(h + 94, 75);
    return setup;
}
