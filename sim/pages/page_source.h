// The page source of the simulated scanner: an ADF stack whose sheets it
// feeds, scans at the window the driver set and hands out through image
// reads, with the end of every side reported through the sense record, the
// faults a script places in the pages, the backing plate and the device's
// JPEG tables. It plugs into a ScannerModel as the handler of data types
// 0x00 (image data), 0x9B (backing plate) and 0x8B (JPEG tables) and as its
// scan unit hook, so every front serves it unchanged.
//
// An image read always fills the whole data phase: the side's next bytes,
// then filler. When the side ends in it, the read ends with a check
// condition whose sense gives the valid bytes (information field) and the
// image facts of the side: width, height, size, restart interval, bytes per
// line (the extra field) and the mode flag. A side ends with an end of page,
// or an end of file in the end-of-file duplex mode; the script may end it
// otherwise. See sheet_transfer.h for the order of the sides in each duplex
// transfer mode.
//
// Sheets: a read that needs a sheet feeds the next one; with none left it
// answers no paper. In page mode (neither batch nor continuous in the
// window) the next sheet is fed only once the driver has started the next
// page with a reserve unit; a read before that is out of sequence. A sheet
// leaves the scanner when its last side ended, or at a release unit with
// value 1 or 2 (cancel, end of job), or a device reset. The media check
// (kind 0) reports paper while a sheet is in the tray or one is being read.
// Flatbed windows scan a page on the glass, which never runs out.
//
// Page faults (FaultTrigger::OnPage, AtPageEnd, OnReleaseAfter,
// OnMediaCheckAfter), given here or to the model: a sense condition at byte
// N of a side takes effect by its kind (page_conditions.h): a side end ends
// the side at N, an end of file ends a file at N and the side goes on, a
// multi-feed or skew comes with the whole block as data and the side goes
// on, any other fault ends the sheet at N (no paper also empties the tray).
// In the two-buffer order a skew or an undeferred multi-feed on a front read
// fails the driver's read of the pair, so the rear block of that pair goes
// unread: the device drops it and goes on with the next pair.
// Faults that are not sense conditions (a delay, a dropped connection, a
// wrong status) hit the read that carries byte N, the model carrying them
// out.
//
// The test-facing calls may come from another thread than the commands.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sim/data_type_handler.h"
#include "sim/fault_script.h"
#include "sim/pages/adf_stack.h"
#include "sim/pages/backing_plate.h"
#include "sim/pages/device_jpeg.h"
#include "sim/pages/interleaved_stream.h"
#include "sim/pages/quant_tables.h"
#include "sim/pages/scan_window.h"
#include "sim/pages/sheet_transfer.h"
#include "sim/pages/side_image.h"
#include "sim/pages/side_renderer.h"
#include "sim/scan_unit_hook.h"
#include "sim/scanner_model.h"

namespace kqsim {

struct PageSourceSettings {
    // The duplex transfer mode the device works in for two-sided scans (the
    // one its duplex information read, data type 0xB2, must report).
    uint8_t bDuplexTransferMode = 0;
    JpegStrips jpeg;
    // The read that carries a side's last byte reports its end; when false,
    // a read ending exactly at the side's end succeeds and the end comes
    // with the next read of the side (no data), or is taken as reported by
    // the next release unit.
    bool blEndWithLastData = true;
    // Batch or continuous scans of one side, or of both in the two-buffer
    // and Trelix orders: the rest of the block in which a side ends carries
    // the first bytes of the same side of the next sheet, as a stream of
    // pages without gaps (two-sided, the next sheet is fed when the first
    // side ends); in the end-of-file order the sheet's closing read carries
    // the next sheet's front. Page faults are not looked for in them.
    bool blNextPageInSameBlock = false;
    // The interleaved duplex modes (1 to 3): lines of one side's chunk, as
    // the duplex information read reports them.
    uint16_t wDeMuxUnit = 0;
    // The bytes of a data phase past the valid ones.
    uint8_t bFiller = 0xA5;
    // Threads that render the sides of the sheets in the scanner and in the
    // tray before their reads come (at most SideRenderer::kMaxWorkers, as
    // many sheets ahead); 0: each side is rendered by its first read. The
    // bytes are the same either way.
    uint8_t bRenderAheadWorkers = 0;
    BackingPlate plate;
};

// One side the device began to send, and how far it went.
struct ScannedSide {
    uint32_t dwPage = 0;
    SheetSide side = SheetSide::Front;
    ImageFacts facts;          // of the whole side as rendered
    uint64_t qwBytesSent = 0;  // image bytes that went out as valid data
    bool blEnded = false;      // its end (or a fault that ended the sheet) was reported
    SenseCondition end;        // that condition, with its valid bytes and facts
    SideRecipe recipe;         // what renders it again
};

class PageSource : public DataTypeHandler, public ScanUnitHook {
public:
    explicit PageSource(ScannerModel &model, const PageSourceSettings &settings = {});
    ~PageSource() override;
    PageSource(const PageSource &) = delete;
    PageSource &operator=(const PageSource &) = delete;

    // The tray: sheets alike, or one by one. Numbering starts again at 1.
    void LoadBatch(uint32_t sheets, const PaperSheet &paper = {});
    void LoadSheets(std::vector<PaperSheet> sheets);
    uint32_t SheetsLeft() const;
    uint32_t SheetsFed() const;
    // Sheets that left the scanner with every scanned side ended.
    uint32_t SheetsDone() const;
    bool PaperPresent() const;

    void SetSettings(const PageSourceSettings &settings);
    PageSourceSettings Settings() const;
    // Faults with a page trigger; others are the model's.
    void AddFault(const Fault &fault);
    void ClearFaults();

    // The window as the device took it; none before one it can scan.
    std::optional<ScanWindow> Window() const;
    // The tables the device codes JPEG with (the last ones sent, or its own).
    QuantTables Tables() const;

    // Every side the device began to send, in order.
    std::vector<ScannedSide> ScannedSides() const;
    // A side as the device rendered it (the same bytes again), or none when
    // it never began.
    std::optional<SideImage> Reference(uint32_t page, SheetSide side) const;

    // DataTypeHandler.
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;
    // Reads of every type it is plugged in for; of the sends only the JPEG
    // tables, so that the model keeps the others as it would without it.
    bool Serves(const CommandView &command) const override
    {
        return command.Opcode() == kOpRead || (command.Opcode() == kOpSend && command.DataType() == kQuantTablesType);
    }

    // ScanUnitHook.
    std::optional<FaultAction> TakeFault(const CommandView &command) override;
    void AddPageFault(const Fault &fault) override;
    void ClearPageFaults() override;
    void WindowSet(const uint8_t *descriptor, uint32_t length) override;
    std::optional<SenseCondition> UnitReserved(uint8_t value) override;
    std::optional<SenseCondition> UnitReleased(uint8_t value) override;
    std::optional<SenseCondition> MediaChecked(uint8_t *status) override;
    void DeviceReset() override;

private:
    // Everything below runs under mutex_.
    std::optional<SenseCondition> ReadImage(uint8_t *data, uint32_t length);
    std::optional<SenseCondition> ReadSide(SheetSide side, uint8_t *data, uint32_t length);
    std::optional<SenseCondition> ReadInterleaved(uint8_t *data, uint32_t length);
    std::optional<SenseCondition> ApplyInterleavedFault(SheetSide side, const PageFault &fault, uint8_t *data,
                                                        uint32_t length);
    // The sheet's stream in the interleaved modes; none before both sides
    // are rendered alike.
    std::optional<InterleavedStream> StreamOf() const;
    // The span of a side that the next interleaved read of length bytes covers.
    std::optional<PageSpan> InterleavedSpan(SheetSide side, uint32_t length) const;
    // Both sides' progress from the stream position.
    void StreamSent(uint64_t at);
    std::optional<SenseCondition> ApplyFault(SheetSide side, const PageFault &fault, uint8_t *data, uint32_t length);
    std::optional<SenseCondition> ReadPlate(uint8_t *data, uint32_t length);
    // Feeds the next sheet; a condition when it cannot.
    std::optional<SenseCondition> FeedSheet();
    // Renders the side on its first read; false when it cannot be.
    bool Prepare(SheetSide side);
    // The side of a sheet as the window and tables now render it.
    SideRecipe RecipeOf(uint32_t page, SheetSide side, const PaperSheet &paper) const;
    // Starts the sides of the sheet in the scanner and of the next ones in
    // the tray rendering before their reads come.
    void RenderAhead();
    // The span the next image read of length bytes would cover.
    std::optional<PageSpan> NextSpan(uint32_t length);
    PageSpan AfterLastSide(uint8_t opcode) const;
    // The side's end goes out with this read: its record, the sheet's leave.
    SenseCondition EndSide(SheetSide side, const SenseCondition &condition, uint32_t valid);
    SenseCondition NaturalEnd(SheetSide side) const;
    ImageFacts PartFacts(const SideProgress &side, uint64_t from, uint64_t to) const;
    void FinishSheetIfDone();
    // The sheet leaves without its rest; open sides keep their last state.
    void AbandonSheet();
    // `ended`: the side whose end left the rest of the block, of sheet
    // `endedPage`.
    void CarryNextSheet(SheetSide ended, uint32_t endedPage, uint8_t *data, uint32_t length);
    // Copies the first bytes of a side of the current sheet into a block.
    void CarrySide(SheetSide side, uint8_t *data, uint32_t length);
    // The rear block of a pair whose front read the driver will see fail:
    // gone with the front's, so that both sides stay in step.
    void SkipPairedRear(uint64_t length);
    ScannedSide &Record(SheetSide side);

    ScannerModel &model_;
    mutable std::mutex mutex_;
    PageSourceSettings settings_;
    AdfStack stack_;
    uint32_t glassPages_ = 0;
    uint32_t sheetsDone_ = 0;
    std::optional<ScanWindow> window_;
    QuantTables tables_ = DefaultQuantTables();
    std::optional<SheetTransfer> sheet_;
    // The two-buffer stream: the next sheet, fed when the current one's
    // front ended, until the current one is done.
    std::optional<SheetTransfer> next_;
    bool started_ = false;  // a reserve unit since the last sheet left
    uint32_t plateReads_ = 0;
    FaultScript faults_;
    std::vector<ScannedSide> scanned_;
    std::map<std::pair<uint32_t, SheetSide>, size_t> recordOf_;
    std::optional<std::pair<uint32_t, SheetSide>> lastEnded_;
    // Last: its workers stop before anything they may read goes.
    SideRenderer renderer_{0};
};

}  // namespace kqsim
