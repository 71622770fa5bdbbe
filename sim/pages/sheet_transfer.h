// One sheet on its way through the simulated scanner: which sides the scan
// reads, in which order the device's image reads hand them out, how far
// each side has gone and whether its end was reported.
//
// Orders, by the window's scan method and, for both sides, the device's
// duplex transfer mode:
// - front only (methods 0 and 1), rear only (5);
// - two buffers (modes 0 and above 7): reads alternate front, rear, front...
//   as the driver reads a front and a rear buffer for every block; a side
//   that has ended answers its further reads with its end again, and the
//   sheet is done with the rear read of the pair in which its last side
//   ended;
// - page step (modes 4 and 5): the whole front, then the whole rear, each a
//   page of its own;
// - end of file (mode 6): the front ending with an end of file, then the
//   rear ending with an end of file, then one read that ends the sheet with
//   an end of page and no data;
// - Trelix (mode 7): reads alternate while both sides run; once one ended,
//   the rest of the other follows;
// - interleaved (modes 1 to 3): both sides in one stream of chunks of the
//   de-multiplexing unit (interleaved_stream.h), each read a piece of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sim/fault_script.h"
#include "sim/pages/scan_window.h"
#include "sim/pages/side_image.h"

namespace kqsim {

enum class TransferOrder : uint8_t { FrontOnly, RearOnly, TwoBuffers, PageStep, EndOfFile, Trelix, Interleaved };

TransferOrder OrderOf(const ScanWindow &window, uint8_t duplexMode);

struct SideProgress {
    std::shared_ptr<const SideImage> image;  // rendered by its first read
    uint64_t qwSent = 0;                     // bytes gone out
    uint64_t qwFileStart = 0;                // where the part after the last end of file begins
    bool blEnded = false;                    // its end was reported
    bool blEndPending = false;               // every byte went out; the end comes with the next read
    SenseCondition end;                      // the condition that ended it
};

class SheetTransfer {
public:
    SheetTransfer(uint32_t page, const PaperSheet &paper, TransferOrder order);

    uint32_t Page() const { return page_; }
    const PaperSheet &Paper() const { return paper_; }
    TransferOrder Order() const { return order_; }
    bool Scans(SheetSide side) const;

    // The side the next image read serves; none when only the closing end
    // of an end-of-file sheet is left.
    std::optional<SheetSide> NextSide() const;
    // A read served this side (the alternating orders take turns).
    void Served(SheetSide side)
    {
        last_ = side;
        served_ = true;
    }
    void Close() { closed_ = true; }
    // Every scanned side ended (and an end-of-file sheet was closed).
    bool Done() const;

    SideProgress &Side(SheetSide side) { return sides_[static_cast<int>(side)]; }
    // Interleaved: bytes of the sheet's stream gone out.
    uint64_t qwStreamSent = 0;
    const SideProgress &Side(SheetSide side) const { return sides_[static_cast<int>(side)]; }

private:
    uint32_t page_;
    PaperSheet paper_;
    TransferOrder order_;
    SideProgress sides_[2];
    SheetSide last_ = SheetSide::Rear;
    bool served_ = false;
    bool closed_ = false;
};

}  // namespace kqsim
