// The page source of the simulated scanner over the in-process front: the
// driver's IO object sets windows and reads pages as the scan engine does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/models/WindowDescriptor.h"
#include "kqdriver.h"
#include "sim/pages/page_source.h"
#include "tests/driver/io/sim_device_fixture.h"

// A scan parameter record as the model object hands it to the window: the
// area in 1/300 inch, pixels and lines from the resolution.
SCANPARAMETER_UNION ScanParams(uint32_t mode, uint8_t bitsPerPixel, uint16_t dpi, uint16_t method = 1,
                               uint32_t width = 600, uint32_t length = 450);
KQ_WindowDataSet_VER2 WindowFor(const SCANPARAMETER_UNION &p);
// The window as the device takes it; fails the test when it refuses it.
kqsim::ScanWindow DeviceWindow(const SCANPARAMETER_UNION &p);

// The two sides of a sheet as an IO object read them, and the codes of the
// reads that ended a side, in order.
struct DuplexSheet {
    std::vector<uint8_t> front, rear;
    std::vector<long> codes;
};
// The front and the rear buffer of every block, as the two-buffer mode reads
// them, until a read ends the page.
DuplexSheet ReadBothBuffers(IoObject &io, uint32_t block);
// Single reads, the side of each chosen as the Trelix reader does: in turn
// while both run, then the one left.
DuplexSheet ReadInTurn(IoObject &io, uint32_t block);

class PageSourceTest : public SimDeviceTest {
protected:
    void SetWindow(const SCANPARAMETER_UNION &p);

    // One image read of the front buffer, as IoObject::ReadImage folds it.
    struct Block {
        bool ok = false;
        long code = 0;  // lErrorCode when not ok
        uint32_t got = 0;
        std::vector<uint8_t> data;
    };
    Block ReadFront(uint32_t length);

    // Reads front blocks until a read ends with something other than plain
    // data; the valid bytes of every block, and how that last read ended.
    struct SideRead {
        std::vector<uint8_t> bytes;
        long code = 0;
        uint32_t reads = 0;
        std::vector<uint8_t> last;  // the whole data phase of the last read
    };
    SideRead ReadToEnd(uint32_t block, uint32_t maxReads = 100000);

    // The media check of kind 0: its paper byte, or -1 when it failed.
    int PaperByte();
    // A side as the device rendered it; fails the test when it never began.
    std::vector<uint8_t> ReferenceBytes(uint32_t page, kqsim::SheetSide side) const;

    kqsim::PageSource pages{model};
};
