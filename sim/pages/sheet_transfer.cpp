/*
 * Chooses the side of a sheet that the next image read serves and tells when the sheet is
 * finished. OrderOf turns scan method and duplex mode into an order, which stays fixed for the
 * sheet. NextSide and Done only look at the sides' blEnded flags, the last side served and the
 * closed flag. The code that serves the reads must keep these up to date through Side, Served and
 * Close, or the same answer comes again.
 */
#include "sim/pages/sheet_transfer.h"

namespace kqsim {

namespace {

SheetSide Other(SheetSide side) { return side == SheetSide::Front ? SheetSide::Rear : SheetSide::Front; }

}  // namespace

TransferOrder OrderOf(const ScanWindow &window, uint8_t duplexMode)
{
    if (window.wScanMethod == 5) return TransferOrder::RearOnly;
    // Methods other than 4 and 5 scan the front, whatever the duplex mode says.
    if (window.wScanMethod != 4) return TransferOrder::FrontOnly;
    switch (duplexMode) {
    case 1:
    case 2:
    case 3: return TransferOrder::Interleaved;
    case 4:
    case 5: return TransferOrder::PageStep;
    case 6: return TransferOrder::EndOfFile;
    case 7: return TransferOrder::Trelix;
    default: return TransferOrder::TwoBuffers;
    }
}

SheetTransfer::SheetTransfer(uint32_t page, const PaperSheet &paper, TransferOrder order)
    : page_(page), paper_(paper), order_(order)
{
}

bool SheetTransfer::Scans(SheetSide side) const
{
    if (order_ == TransferOrder::FrontOnly) return side == SheetSide::Front;
    if (order_ == TransferOrder::RearOnly) return side == SheetSide::Rear;
    return true;
}

std::optional<SheetSide> SheetTransfer::NextSide() const
{
    const bool frontEnded = Side(SheetSide::Front).blEnded;
    const bool rearEnded = Side(SheetSide::Rear).blEnded;
    switch (order_) {
    case TransferOrder::FrontOnly: return SheetSide::Front;
    case TransferOrder::RearOnly: return SheetSide::Rear;
    case TransferOrder::TwoBuffers: return served_ ? Other(last_) : SheetSide::Front;
    case TransferOrder::PageStep: return frontEnded ? SheetSide::Rear : SheetSide::Front;
    case TransferOrder::EndOfFile:
        if (!frontEnded) return SheetSide::Front;
        if (!rearEnded) return SheetSide::Rear;
        return std::nullopt;
    case TransferOrder::Trelix:
        // With exactly one side ended, the turn no longer counts: the running side gets the read
        // even if it was served last.
        if (frontEnded != rearEnded) return frontEnded ? SheetSide::Rear : SheetSide::Front;
        return served_ ? Other(last_) : SheetSide::Front;
    case TransferOrder::Interleaved: break;
    }
    return SheetSide::Front;
}

bool SheetTransfer::Done() const
{
    for (SheetSide side : {SheetSide::Front, SheetSide::Rear})
        if (Scans(side) && !Side(side).blEnded) return false;
    // Two buffers: the pair of reads in which the last side ended is
    // complete only with its rear read (the rear side may have ended first).
    if (order_ == TransferOrder::TwoBuffers && last_ != SheetSide::Rear) return false;
    // Both sides ended is not enough for an end-of-file sheet; NextSide gives none until Close is
    // called.
    return order_ != TransferOrder::EndOfFile || closed_;
}

}  // namespace kqsim
