/*
 * Answers the simulated device's image, backing plate and table commands from a stack of test
 * sheets, with scripted faults placed in the data. An image read feeds a sheet if none is under
 * way, gets the bytes of a side through Prepare, copies what fits and notes how much went out.
 * EndSide closes a side, and FinishSheetIfDone then lets go of the sheet or puts next_ in its
 * place. TakeFault looks at the span a command is about to cover before the command itself runs.
 * Calls from outside take mutex_; the private helpers run under it and must not lock it again.
 */
#include "sim/pages/page_source.h"

#include <algorithm>
#include <cstring>

#include "sim/pages/page_conditions.h"

namespace kqsim {

namespace {

constexpr uint16_t kImageType = 0x00;
// The constructor and the destructor both walk this list, so a type added here is registered and
// removed alike; Read needs a case for it too.
constexpr uint16_t kServedTypes[] = {kImageType, kBackingPlateType, kQuantTablesType};
// Front comes first, which also makes a front fault win over a rear one when an interleaved read
// covers both.
constexpr SheetSide kSides[] = {SheetSide::Front, SheetSide::Rear};

}  // namespace

PageSource::PageSource(ScannerModel &model, const PageSourceSettings &settings) : model_(model), settings_(settings)
{
    renderer_.SetWorkers(settings.bRenderAheadWorkers);
    // The window is taken over before the handlers are registered, so that the first command to
    // arrive already finds it.
    std::vector<uint8_t> window = model_.Window();
    window_ = ParseScanWindow(window.data(), static_cast<uint32_t>(window.size()));
    for (uint16_t type : kServedTypes) model_.SetHandler(type, this);
    model_.SetScanUnitHook(this);
}

PageSource::~PageSource()
{
    // Once these return no command runs inside this object any more.
    model_.SetScanUnitHook(nullptr);
    for (uint16_t type : kServedTypes) model_.SetHandler(type, nullptr);
}

// Takes no lock itself: LoadSheets does, and a std::mutex must not be locked twice by one thread.
void PageSource::LoadBatch(uint32_t sheets, const PaperSheet &paper)
{
    LoadSheets(std::vector<PaperSheet>(sheets, paper));
}

// Starts a fresh batch: the sheet under way is dropped and the counts and records go, while
// window, tables, settings and faults stay. recordOf_ holds indices into scanned_, so the two have
// to be cleared together.
void PageSource::LoadSheets(std::vector<PaperSheet> sheets)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (sheet_) AbandonSheet();
    stack_.Load(std::move(sheets));
    sheetsDone_ = 0;
    scanned_.clear();
    recordOf_.clear();
    lastEnded_.reset();
    RenderAhead();
}

uint32_t PageSource::SheetsLeft() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stack_.SheetsLeft();
}

uint32_t PageSource::SheetsFed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stack_.SheetsFed();
}

uint32_t PageSource::SheetsDone() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sheetsDone_;
}

bool PageSource::PaperPresent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stack_.HasSheets() || sheet_.has_value();
}

void PageSource::SetSettings(const PageSourceSettings &settings)
{
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
    renderer_.SetWorkers(settings.bRenderAheadWorkers);
    RenderAhead();
}

PageSourceSettings PageSource::Settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void PageSource::AddFault(const Fault &fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.Add(fault);
}

void PageSource::ClearFaults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.Clear();
}

void PageSource::AddPageFault(const Fault &fault) { AddFault(fault); }
void PageSource::ClearPageFaults() { ClearFaults(); }

std::optional<ScanWindow> PageSource::Window() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return window_;
}

QuantTables PageSource::Tables() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tables_;
}

std::vector<ScannedSide> PageSource::ScannedSides() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return scanned_;
}

std::optional<SideImage> PageSource::Reference(uint32_t page, SheetSide side) const
{
    // The recipe is copied under the lock and rendered after it is released, so a slow rendering
    // holds up no command. It carries its own window and tables, so later changes to those do not
    // alter the reference.
    SideRecipe recipe;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = recordOf_.find({page, side});
        if (found == recordOf_.end()) return std::nullopt;
        recipe = scanned_[found->second].recipe;
    }
    return RenderSide(recipe);
}

// --- Commands -------------------------------------------------------------

std::optional<SenseCondition> PageSource::Read(const CommandView &command, uint8_t *data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    switch (command.DataType()) {
    case kImageType: return ReadImage(data, length);
    case kBackingPlateType: return ReadPlate(data, length);
    case kQuantTablesType: {
        uint8_t block[kQuantBlockSize];
        WriteQuantBlock(tables_, block);
        // A request longer than the block gets zeros after it; a shorter one gets only the start
        // of the block.
        std::memset(data, 0, length);
        std::memcpy(data, block, std::min<uint32_t>(length, kQuantBlockSize));
        return std::nullopt;
    }
    default: std::memset(data, 0, length); return InvalidField();
    }
}

std::optional<SenseCondition> PageSource::Send(const CommandView &, const uint8_t *data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<QuantTables> tables = ParseQuantBlock(data, length);
    // A block that does not parse leaves the earlier tables in force. Good ones count from the
    // next side prepared on; a side whose image was already taken keeps it.
    if (!tables) return InvalidField();
    tables_ = *tables;
    RenderAhead();
    return std::nullopt;
}

// Works out which page bytes the coming command touches and asks the script about them without
// sending any. A command with no such span, such as a read that would only report an end, gets no
// page fault.
std::optional<FaultAction> PageSource::TakeFault(const CommandView &command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<PageSpan> span;
    if (command.Opcode() == kOpRead && command.DataType() == kImageType) {
        const uint32_t length = PhaseOf(command.bytes).length;
        // A fault half way through a side or at its end needs the side's
        // length: the read that would feed the sheet feeds it now, a moment
        // early. A refusal leaves everything as it was, and the read itself
        // reports it.
        if (!sheet_ && window_ && faults_.NeedsASideLength()) static_cast<void>(FeedSheet());
        span = NextSpan(length);
        // An interleaved read carries both sides: a fault of either hits it
        // (the first read of a sheet covers at most its length of each).
        if (span && window_ && OrderOf(*window_, settings_.bDuplexTransferMode) == TransferOrder::Interleaved) {
            if (std::optional<PageFault> fault = faults_.TakeOnPage(*span, false)) return fault->what;
            // The rear's chunks lie behind the front's, so on a sheet under way its range is
            // worked out anew. Before the sheet is fed both sides start at 0, and changing the
            // side is enough.
            if (sheet_) {
                span = InterleavedSpan(SheetSide::Rear, length);
            } else {
                span->side = SheetSide::Rear;
            }
        }
    } else if ((command.Opcode() == kOpReleaseUnit || command.Opcode() == kOpMediaCheck) && lastEnded_)
        span = AfterLastSide(command.Opcode());
    if (!span) return std::nullopt;
    std::optional<PageFault> fault = faults_.TakeOnPage(*span, false);
    if (!fault) return std::nullopt;
    return fault->what;
}

void PageSource::WindowSet(const uint8_t *descriptor, uint32_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A descriptor that does not parse leaves no window, and image and plate reads then answer
    // with an invalid field. The plate reads are counted from 0 again because their number decides
    // which part a read gets.
    window_ = ParseScanWindow(descriptor, length);
    plateReads_ = 0;
    RenderAhead();
}

std::optional<SenseCondition> PageSource::UnitReserved(uint8_t)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // In page feed one reservation allows one sheet: FeedSheet asks for the flag, and it is
    // cleared when the sheet is finished or abandoned.
    started_ = true;
    return std::nullopt;
}

std::optional<SenseCondition> PageSource::UnitReleased(uint8_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<SenseCondition> condition;
    // The fault is looked up before the pending sides are ended, because EndSide moves lastEnded_
    // on to another side.
    if (lastEnded_) {
        if (std::optional<PageFault> fault = faults_.TakeOnPage(AfterLastSide(kOpReleaseUnit), true))
            condition = fault->what.sense;
    }
    // A side whose every byte went out has ended with the release.
    for (SheetSide side : kSides)
        if (sheet_ && sheet_->Side(side).blEndPending) EndSide(side, NaturalEnd(side), 0);
    // Cancel (1) and the end of the job (2) eject the sheet being read.
    if (sheet_ && (value == 1 || value == 2)) AbandonSheet();
    return condition;
}

std::optional<SenseCondition> PageSource::MediaChecked(uint8_t *status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<SenseCondition> condition;
    if (lastEnded_) {
        if (std::optional<PageFault> fault = faults_.TakeOnPage(AfterLastSide(kOpMediaCheck), true))
            condition = fault->what.sense;
    }
    // The sheet being read has left the stack but still counts as paper, so the last sheet is
    // reported until it is finished. Only bit 0 of the status changes.
    bool paper = stack_.HasSheets() || sheet_.has_value();
    *status = static_cast<uint8_t>(paper ? (*status | 1) : (*status & ~1));
    return condition;
}

void PageSource::DeviceReset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A reset loses the sheet under way and the reservation; the sheets still in the stack, the
    // window, the tables and the faults stay.
    if (sheet_) AbandonSheet();
    started_ = false;
}

// --- Image reads ----------------------------------------------------------

std::optional<SenseCondition> PageSource::ReadImage(uint8_t *data, uint32_t length)
{
    // The whole buffer gets the filler first, so whatever the read does not cover with data, a
    // refused read included, holds a known value.
    std::memset(data, settings_.bFiller, length);
    if (!window_) return InvalidField();
    if (!sheet_) {
        if (std::optional<SenseCondition> refused = FeedSheet()) return refused;
    }
    if (sheet_->Order() == TransferOrder::Interleaved) return ReadInterleaved(data, length);
    std::optional<SheetSide> side = sheet_->NextSide();
    if (side) return ReadSide(*side, data, length);

    // The closing end of an end-of-file sheet: no data.
    const SideProgress &rear = sheet_->Side(SheetSide::Rear);
    // The facts and the page number are taken now because FinishSheetIfDone may destroy the sheet,
    // and the reference rear with it.
    SenseCondition end = WithFacts(EndOfPage(0), 0, rear.image ? rear.image->facts : ImageFacts{});
    const uint32_t page = sheet_->Page();
    sheet_->Close();
    FinishSheetIfDone();
    CarryNextSheet(SheetSide::Front, page, data, length);
    return end;
}

// Returns the refusal, or nothing on success, so a caller's if (FeedSheet()) means that no sheet
// came. It replaces sheet_, which must be empty, and needs a window.
std::optional<SenseCondition> PageSource::FeedSheet()
{
    if (window_->feed == FeedMode::Page && !started_) return CommandSequenceError();
    TransferOrder order = OrderOf(*window_, settings_.bDuplexTransferMode);
    // The glass has no stack and does not run empty: each feed makes a new default sheet, with a
    // page count of its own.
    if (!window_->FromFeeder()) {
        sheet_.emplace(++glassPages_, PaperSheet{}, order);
        return std::nullopt;
    }
    std::optional<FedSheet> fed = stack_.Feed();
    if (!fed) return NoPaper();
    sheet_.emplace(fed->dwPage, fed->paper, order);
    RenderAhead();
    return std::nullopt;
}

// Both rendering ahead and taking an image get their recipe here, so the two describe a side in
// the same terms, with the window, tables and settings in force at the moment of the call.
SideRecipe PageSource::RecipeOf(uint32_t page, SheetSide side, const PaperSheet &paper) const
{
    return SideRecipe{*window_, page, side, paper, tables_, settings_.jpeg};
}

void PageSource::RenderAhead()
{
    // As many sheets as the renderer has workers: enough to keep ahead of
    // the reads, few enough to hold.
    const uint32_t sheetsAhead = std::min<uint32_t>(settings_.bRenderAheadWorkers, SideRenderer::kMaxWorkers);
    if (sheetsAhead == 0 || !window_ || !window_->FromFeeder()) return;
    std::vector<FedSheet> sheets;
    // The sheet under way goes first and comes on top of the number peeked: with 2 workers and
    // both sides scanned, up to 3 sheets or 6 sides are handed over.
    if (sheet_) sheets.push_back({sheet_->Page(), sheet_->Paper()});
    for (const FedSheet &next : stack_.Peek(sheetsAhead)) sheets.push_back(next);
    for (const FedSheet &s : sheets)
        for (SheetSide side : kSides) {
            const bool scanned = side == SheetSide::Front ? window_->ScansFront() : window_->ScansRear();
            if (scanned) renderer_.Ahead(RecipeOf(s.dwPage, side, s.paper));
        }
}

// Has to succeed before a side's image or its Record is used, as it creates both. Further calls
// for the same side change nothing, so each path can call it without asking who came first.
bool PageSource::Prepare(SheetSide side)
{
    SideProgress &s = sheet_->Side(side);
    if (s.image) return true;
    ScannedSide record;
    record.dwPage = sheet_->Page();
    record.side = side;
    record.recipe = RecipeOf(sheet_->Page(), side, sheet_->Paper());
    s.image = renderer_.Take(record.recipe);
    if (!s.image) return false;
    record.facts = s.image->facts;
    // The index is stored before the push, when the size is still the position of the new record:
    // with 2 records present it is 2.
    recordOf_[{record.dwPage, side}] = scanned_.size();
    scanned_.push_back(record);
    return true;
}

// The reference holds only until the next Prepare of a new side, which may move the records as the
// vector grows. It needs sheet_, so it has to be used before the sheet is let go.
ScannedSide &PageSource::Record(SheetSide side) { return scanned_[recordOf_.at({sheet_->Page(), side})]; }

std::optional<SenseCondition> PageSource::ReadSide(SheetSide side, uint8_t *data, uint32_t length)
{
    if (!Prepare(side)) return InvalidField();
    // Noted ahead of the returns below, so a read that only gets the side's end counts as served
    // as well.
    sheet_->Served(side);
    SideProgress &s = sheet_->Side(side);
    if (s.blEnded) {
        // A side that has ended answers with its end again (in the
        // two-buffer order, the read that completes the sheet's last pair).
        SenseCondition again = s.end;
        again.dwInfo = 0;
        FinishSheetIfDone();
        return again;
    }
    if (s.blEndPending) return EndSide(side, NaturalEnd(side), 0);

    const std::vector<uint8_t> &bytes = s.image->bytes;
    const uint64_t n = std::min<uint64_t>(length, bytes.size() - s.qwSent);
    PageSpan span{kOpRead, sheet_->Page(), side, s.qwSent, s.qwSent + n, s.qwSent + n == bytes.size(), bytes.size()};
    if (std::optional<PageFault> fault = faults_.TakeOnPage(span, true)) return ApplyFault(side, *fault, data, length);

    std::memcpy(data, bytes.data() + s.qwSent, n);
    s.qwSent += n;
    Record(side).qwBytesSent = s.qwSent;
    if (s.qwSent < bytes.size()) return std::nullopt;
    // A read filled to the last byte does not show the end yet. With reads of 1000, a side of 2500
    // ends along with its last 500 bytes, but one of 2000 ends on a third read with 0 valid bytes,
    // unless blEndWithLastData puts the end on the second.
    if (n == length && !settings_.blEndWithLastData) {
        s.blEndPending = true;
        return std::nullopt;
    }
    // EndSide may finish the sheet and destroy it, so the page number is kept first, and s and
    // bytes must not be used after the call.
    const uint32_t page = sheet_->Page();
    SenseCondition end = EndSide(side, NaturalEnd(side), static_cast<uint32_t>(n));
    // An end of file leaves the rest of the side's block empty: the sheet
    // goes on with its other side.
    if (n < length && sheet_ != std::nullopt && sheet_->Order() == TransferOrder::EndOfFile) return end;
    if (n < length) CarryNextSheet(side, page, data + n, static_cast<uint32_t>(length - n));
    return end;
}

std::optional<SenseCondition> PageSource::ApplyFault(SheetSide side, const PageFault &fault, uint8_t *data,
                                                     uint32_t length)
{
    SideProgress &s = sheet_->Side(side);
    const std::vector<uint8_t> &bytes = s.image->bytes;
    const uint64_t from = s.qwSent;
    // qwAt counts from the start of the side and has to lie in the block being read: with 2000
    // bytes sent and a fault at 2300, 300 bytes are valid.
    const auto valid = static_cast<uint32_t>(fault.qwAt - from);
    SenseCondition condition = fault.what.sense;
    PageConditionClass kind = ClassOf(condition);
    if (kind == PageConditionClass::DataKept) {
        // The whole block is data; the condition rides along.
        const uint64_t n = std::min<uint64_t>(length, bytes.size() - from);
        std::memcpy(data, bytes.data() + from, n);
        s.qwSent += n;
        Record(side).qwBytesSent = s.qwSent;
        // This answer is taken up by the fault's condition, so the end of the side waits for the
        // next read.
        if (s.qwSent == bytes.size()) s.blEndPending = true;
        condition.dwInfo = static_cast<uint32_t>(n);
        // The driver leaves out the rear read of this pair, so the rear moves on by the same
        // length here; otherwise its next read would bring bytes that belong to the pair before.
        if (sheet_->Order() == TransferOrder::TwoBuffers && side == SheetSide::Front &&
            FailsTheRead(condition, window_->blDeferMultifeed))
            SkipPairedRear(n);
        return condition;
    }

    std::memcpy(data, bytes.data() + from, valid);
    s.qwSent = fault.qwAt;
    Record(side).qwBytesSent = s.qwSent;
    switch (kind) {
    case PageConditionClass::SideEnd: return EndSide(side, condition, valid);
    case PageConditionClass::FileMark: {
        // No byte of the side follows a mark on its last one, so the mark serves as the side's end
        // as well.
        if (s.qwSent == bytes.size()) return EndSide(side, condition, valid);
        // The facts describe the part since the last mark, so they are taken before the start
        // moves: marks at 1000 and 2500 give parts of 1000 and 1500 bytes.
        SenseCondition mark = WithFacts(condition, valid, PartFacts(s, s.qwFileStart, s.qwSent));
        s.qwFileStart = s.qwSent;
        return mark;
    }
    default: {
        condition.dwInfo = valid;
        // The record is filled in while the sheet is still there, since Record looks it up through
        // sheet_. An abandoned sheet does not count as done, but what it sent stays on record.
        ScannedSide &record = Record(side);
        record.blEnded = true;
        record.end = condition;
        lastEnded_ = {sheet_->Page(), side};
        if (IsNoPaper(condition)) stack_.Empty();
        AbandonSheet();
        return condition;
    }
    }
}

// Follows the choices ReadImage would make, but copies nothing. It yields nothing when that read
// would be refused or would only report an end. Prepare may run here, so the read itself then
// finds the image ready.
std::optional<PageSpan> PageSource::NextSpan(uint32_t length)
{
    if (!window_) return std::nullopt;
    TransferOrder order = OrderOf(*window_, settings_.bDuplexTransferMode);
    if (!sheet_) {
        // The sheet this read would feed.
        if (window_->feed == FeedMode::Page && !started_) return std::nullopt;
        if (window_->FromFeeder() && !stack_.HasSheets()) return std::nullopt;
        // Has to come to the same number that FeedSheet will give the sheet, or a fault set for
        // that page would miss its first read.
        uint32_t page = window_->FromFeeder() ? stack_.SheetsFed() + 1 : glassPages_ + 1;
        SheetSide first = order == TransferOrder::RearOnly ? SheetSide::Rear : SheetSide::Front;
        // There is no image yet, so the size is unknown: the span runs over the full length of the
        // read and is not marked as reaching the end.
        return PageSpan{kOpRead, page, first, 0, length, false};
    }
    if (order == TransferOrder::Interleaved) return InterleavedSpan(SheetSide::Front, length);
    std::optional<SheetSide> side = sheet_->NextSide();
    if (!side || !Prepare(*side)) return std::nullopt;
    const SideProgress &s = sheet_->Side(*side);
    if (s.blEnded || s.blEndPending) return std::nullopt;
    const uint64_t n = std::min<uint64_t>(length, s.image->bytes.size() - s.qwSent);
    const uint64_t size = s.image->bytes.size();
    return PageSpan{kOpRead, sheet_->Page(), *side, s.qwSent, s.qwSent + n, s.qwSent + n == size, size};
}

// Needs lastEnded_, which the callers check. The sheet it names may be gone already, so only the
// page and side are filled in.
PageSpan PageSource::AfterLastSide(uint8_t opcode) const
{
    PageSpan span;
    span.bOpcode = opcode;
    span.dwPage = lastEnded_->first;
    span.side = lastEnded_->second;
    return span;
}

SenseCondition PageSource::NaturalEnd(SheetSide) const
{
    // In the end-of-file order each side closes with an end of file, and the end of page comes by
    // itself in the closing read of ReadImage.
    return sheet_->Order() == TransferOrder::EndOfFile ? EndOfFile(0) : EndOfPage(0);
}

ImageFacts PageSource::PartFacts(const SideProgress &side, uint64_t from, uint64_t to) const
{
    ImageFacts facts = side.image->facts;
    facts.dwSize = static_cast<uint32_t>(to - from);
    // Raw lines have a fixed length, so the height follows from the bytes: 248000 bytes at 2480 a
    // line are 100 lines. The bytes of a JPEG say nothing about its height, so it keeps that of
    // the whole side.
    if (!side.image->blJpeg && facts.dwBytesPerLine != 0)
        facts.dwHeight = static_cast<uint32_t>((to - from) / facts.dwBytesPerLine);
    return facts;
}

// The end is stored in the side, for reads that ask again, and in the record, both before
// FinishSheetIfDone can destroy the sheet. The result is a copy and outlives it.
SenseCondition PageSource::EndSide(SheetSide side, const SenseCondition &condition, uint32_t valid)
{
    SideProgress &s = sheet_->Side(side);
    SenseCondition end = WithFacts(condition, valid, PartFacts(s, s.qwFileStart, s.qwSent));
    s.blEnded = true;
    s.blEndPending = false;
    s.end = end;
    ScannedSide &record = Record(side);
    record.blEnded = true;
    record.end = end;
    record.qwBytesSent = s.qwSent;
    lastEnded_ = {sheet_->Page(), side};
    FinishSheetIfDone();
    return end;
}

void PageSource::FinishSheetIfDone()
{
    if (!sheet_ || !sheet_->Done()) return;
    ++sheetsDone_;
    sheet_.reset();
    started_ = false;
    if (next_) {
        sheet_ = std::move(next_);
        // An optional that was moved from still holds a value, so without the reset next_ would
        // look like a sheet waiting.
        next_.reset();
    }
}

void PageSource::AbandonSheet()
{
    sheet_.reset();
    // A sheet already fed beside this one is lost with it and does not go back to the stack.
    next_.reset();
    started_ = false;
}

// Fills the room left after an ended side with the start of the next sheet. The condition already
// made for the read does not count these bytes; they are noted as sent on the new sheet, so that
// its next read goes on behind them.
void PageSource::CarryNextSheet(SheetSide ended, uint32_t endedPage, uint8_t *data, uint32_t length)
{
    // In page feed each sheet needs a reservation of its own, so none may be fed in passing.
    if (window_->feed == FeedMode::Page) return;
    TransferOrder order = OrderOf(*window_, settings_.bDuplexTransferMode);
    if (order == TransferOrder::Interleaved) {
        // Mode 2 sends its sheets back to back; mode 1 does in a stream of
        // sheets. (Mode 3 keeps whole blocks to itself.)
        const uint8_t mode = settings_.bDuplexTransferMode;
        const bool backToBack = mode == 2 || (mode == 1 && settings_.blNextPageInSameBlock);
        // FeedSheet stands last because it takes a sheet: it runs only once all other conditions
        // allow it, and a refusal ends the attempt.
        if (sheet_ || !backToBack || !stack_.HasSheets() || FeedSheet()) return;
        if (!Prepare(SheetSide::Front) || !Prepare(SheetSide::Rear)) return;
        sheet_->Served(SheetSide::Front);
        std::optional<InterleavedStream> stream = StreamOf();
        if (!stream) return;
        const uint64_t n = std::min<uint64_t>(length, stream->Size());
        stream->Copy(sheet_->Side(SheetSide::Front).image->bytes.data(),
                     sheet_->Side(SheetSide::Rear).image->bytes.data(), 0, n, settings_.bFiller, data);
        // Even if the whole sheet fitted, no end is marked: the next read finds nothing left to
        // copy and reports the end with 0 valid bytes.
        StreamSent(n);
        return;
    }
    if (!settings_.blNextPageInSameBlock) return;
    if (order == TransferOrder::TwoBuffers || order == TransferOrder::Trelix) {
        if (sheet_ && sheet_->Page() == endedPage) {
            // The other side of this sheet is still to come: the next sheet
            // is fed beside it, and takes over once this one is done.
            if (next_ || !stack_.HasSheets()) return;
            // FeedSheet and CarrySide work on sheet_ only, so the current sheet is parked in next_
            // meanwhile. The second swap puts it back, also after a refusal, which leaves next_
            // empty again.
            std::swap(sheet_, next_);
            if (!FeedSheet()) CarrySide(ended, data, length);
            std::swap(sheet_, next_);
            return;
        }
        // The sheet is done and the next one took its place.
        if (sheet_) CarrySide(ended, data, length);
        return;
    }
    // End of file: the sheet's closing read, which has no data, carries the
    // next sheet's front.
    const bool oneSide = order == TransferOrder::FrontOnly || order == TransferOrder::RearOnly;
    if (sheet_ || (!oneSide && order != TransferOrder::EndOfFile)) return;
    if (FeedSheet()) return;
    CarrySide(*sheet_->NextSide(), data, length);
}

// Copies from byte 0, so the side must not have been read yet. If it fits whole, its end is left
// pending, because the condition of this read belongs to the side before.
void PageSource::CarrySide(SheetSide side, uint8_t *data, uint32_t length)
{
    if (!Prepare(side)) return;
    sheet_->Served(side);
    SideProgress &s = sheet_->Side(side);
    const uint64_t n = std::min<uint64_t>(length, s.image->bytes.size());
    std::memcpy(data, s.image->bytes.data(), n);
    s.qwSent = n;
    Record(side).qwBytesSent = n;
    if (n == s.image->bytes.size()) s.blEndPending = true;
}

void PageSource::SkipPairedRear(uint64_t length)
{
    if (!Prepare(SheetSide::Rear)) return;
    SideProgress &rear = sheet_->Side(SheetSide::Rear);
    sheet_->Served(SheetSide::Rear);
    if (rear.blEnded || rear.blEndPending) return;
    // The bytes count as sent though none is copied: with 1000 of 2500 sent and a front block of
    // 1000, the rear goes on at 2000.
    rear.qwSent += std::min<uint64_t>(length, rear.image->bytes.size() - rear.qwSent);
    Record(SheetSide::Rear).qwBytesSent = rear.qwSent;
    if (rear.qwSent == rear.image->bytes.size()) rear.blEndPending = true;
}

// --- Interleaved duplex ---------------------------------------------------

std::optional<InterleavedStream> PageSource::StreamOf() const
{
    const SideProgress &front = sheet_->Side(SheetSide::Front), &rear = sheet_->Side(SheetSide::Rear);
    if (!front.image || !rear.image || front.image->bytes.size() != rear.image->bytes.size()) return std::nullopt;
    // The unit is set in lines: 16 lines of 2480 bytes make chunks of 39680. The product is taken
    // in 64 bits so that it cannot overflow.
    const uint64_t unit = uint64_t{settings_.wDeMuxUnit} * window_->dwBytesPerLine;
    return InterleavedStream(front.image->bytes.size(), unit, settings_.bDuplexTransferMode);
}

// The stream position leads and each side's count is derived from it. The position includes the
// gap, so in mode 3 it can be larger than the two counts together. The caller must have checked
// that there is a stream.
void PageSource::StreamSent(uint64_t at)
{
    std::optional<InterleavedStream> stream = StreamOf();
    sheet_->qwStreamSent = at;
    for (SheetSide side : kSides) {
        SideProgress &s = sheet_->Side(side);
        s.qwSent = stream->SideBytesBefore(side == SheetSide::Rear, at);
        Record(side).qwBytesSent = s.qwSent;
    }
}

std::optional<PageSpan> PageSource::InterleavedSpan(SheetSide side, uint32_t length) const
{
    // The two sides of a stream end together, so the front answers for both.
    if (!sheet_ || sheet_->Side(SheetSide::Front).blEnded) return std::nullopt;
    std::optional<InterleavedStream> stream = StreamOf();
    if (!stream) return std::nullopt;
    const bool rear = side == SheetSide::Rear;
    const uint64_t from = sheet_->qwStreamSent, to = std::min<uint64_t>(from + length, stream->Size());
    // With a unit of 1000, a read of stream bytes 1500 to 3000 covers the front from 1000 to 2000
    // and the rear from 500 to 1000.
    const uint64_t a = stream->SideBytesBefore(rear, from), b = stream->SideBytesBefore(rear, to);
    const uint64_t size = sheet_->Side(side).image->bytes.size();
    return PageSpan{kOpRead, sheet_->Page(), side, a, b, b == size, size};
}

std::optional<SenseCondition> PageSource::ReadInterleaved(uint8_t *data, uint32_t length)
{
    if (!Prepare(SheetSide::Front) || !Prepare(SheetSide::Rear)) return InvalidField();
    sheet_->Served(SheetSide::Front);
    std::optional<InterleavedStream> stream = StreamOf();
    if (!stream) return InvalidField();
    if (sheet_->Side(SheetSide::Front).blEndPending) {
        // The rear is ended first, so that the front is the last side ended and its facts go into
        // the answer.
        EndSide(SheetSide::Rear, NaturalEnd(SheetSide::Rear), 0);
        return EndSide(SheetSide::Front, NaturalEnd(SheetSide::Front), 0);
    }
    for (SheetSide side : kSides) {
        std::optional<PageSpan> span = InterleavedSpan(side, length);
        if (!span) continue;
        if (std::optional<PageFault> fault = faults_.TakeOnPage(*span, true))
            return ApplyInterleavedFault(side, *fault, data, length);
    }
    const uint64_t from = sheet_->qwStreamSent;
    const uint64_t n = std::min<uint64_t>(length, stream->Size() - from);
    stream->Copy(sheet_->Side(SheetSide::Front).image->bytes.data(), sheet_->Side(SheetSide::Rear).image->bytes.data(),
                 from, n, settings_.bFiller, data);
    // Counting the sides before and after leaves out the gap: in mode 3, sides of 2500 with a unit
    // of 1000 make a stream of 5500, and a read of its last 1500 bytes has 1000 valid ones.
    const uint64_t before = sheet_->Side(SheetSide::Front).qwSent + sheet_->Side(SheetSide::Rear).qwSent;
    StreamSent(from + n);
    // Unlike a single side, the stream reports its end along with its last bytes even when they
    // fill the read exactly.
    if (from + n < stream->Size()) return std::nullopt;
    // The valid bytes of the read are those of the sides, not the gap.
    const uint64_t after = sheet_->Side(SheetSide::Front).qwSent + sheet_->Side(SheetSide::Rear).qwSent;
    EndSide(SheetSide::Rear, NaturalEnd(SheetSide::Rear), 0);
    SenseCondition end = EndSide(SheetSide::Front, NaturalEnd(SheetSide::Front), static_cast<uint32_t>(after - before));
    // The page number matters only in the two-buffer and Trelix orders, so 0 will do here.
    if (n < length) CarryNextSheet(SheetSide::Front, 0, data + n, static_cast<uint32_t>(length - n));
    return end;
}

std::optional<SenseCondition> PageSource::ApplyInterleavedFault(SheetSide side, const PageFault &fault, uint8_t *data,
                                                                uint32_t length)
{
    std::optional<InterleavedStream> stream = StreamOf();
    const uint64_t from = sheet_->qwStreamSent;
    const uint64_t n = std::min<uint64_t>(length, stream->Size() - from);
    const uint8_t *front = sheet_->Side(SheetSide::Front).image->bytes.data();
    const uint8_t *rear = sheet_->Side(SheetSide::Rear).image->bytes.data();
    const uint64_t before = sheet_->Side(SheetSide::Front).qwSent + sheet_->Side(SheetSide::Rear).qwSent;
    SenseCondition condition = fault.what.sense;
    if (ClassOf(condition) == PageConditionClass::DataKept) {
        // The whole block is data; the condition rides along.
        stream->Copy(front, rear, from, n, settings_.bFiller, data);
        StreamSent(from + n);
        const uint64_t after = sheet_->Side(SheetSide::Front).qwSent + sheet_->Side(SheetSide::Rear).qwSent;
        // Both sides are marked at once; ReadInterleaved looks at the front's mark alone and then
        // ends the two together.
        if (from + n == stream->Size())
            for (SheetSide s : kSides) sheet_->Side(s).blEndPending = true;
        condition.dwInfo = static_cast<uint32_t>(after - before);
        return condition;
    }
    // Any other condition stops the stream where the side's byte lies.
    const uint64_t at = std::max(from, std::min(from + n, stream->PositionOf(side == SheetSide::Rear, fault.qwAt)));
    // The stop is held between from and from + n, so at - from cannot wrap. With a unit of 1000, a
    // fault at rear byte 200 lies at stream byte 1200, and a read from 0 has 1200 valid bytes,
    // 1000 of them front.
    stream->Copy(front, rear, from, at - from, settings_.bFiller, data);
    StreamSent(at);
    const uint64_t after = sheet_->Side(SheetSide::Front).qwSent + sheet_->Side(SheetSide::Rear).qwSent;
    condition.dwInfo = static_cast<uint32_t>(after - before);
    if (ClassOf(condition) == PageConditionClass::SideEnd) {
        // The condition goes on record for both sides, but the valid bytes of the read are
        // reported once, with the front.
        EndSide(SheetSide::Rear, condition, 0);
        return EndSide(SheetSide::Front, condition, condition.dwInfo);
    }
    ScannedSide &record = Record(side);
    record.blEnded = true;
    record.end = condition;
    lastEnded_ = {sheet_->Page(), side};
    if (IsNoPaper(condition)) stack_.Empty();
    AbandonSheet();
    return condition;
}

// --- Backing plate --------------------------------------------------------

std::optional<SenseCondition> PageSource::ReadPlate(uint8_t *data, uint32_t length)
{
    std::memset(data, 0, length);
    if (!window_) return InvalidField();
    if (window_->wScanMethod == 4 && settings_.bDuplexTransferMode == 1) {
        // Both sides in one read, in chunks of the unit in turn.
        ++plateReads_;
        // With an odd length the last byte belongs to neither side and keeps the zero set above.
        const uint32_t side = length / 2;
        std::vector<uint8_t> front(side), rear(side);
        RenderBackingPlate(*window_, settings_.plate.front, front.data(), side);
        RenderBackingPlate(*window_, settings_.plate.rear, rear.data(), side);
        const uint32_t lines = std::max<uint32_t>(1, window_->bBackgroundLines);
        // The plate's line length comes from the read itself: 39680 bytes a side in 16 lines are
        // 2480 a line. If the lines do not divide the side evenly, the whole side stands in for a
        // line.
        const uint64_t unit = uint64_t{settings_.wDeMuxUnit} * (side % lines == 0 ? side / lines : side);
        InterleavedStream(side, unit, 1).Copy(front.data(), rear.data(), 0, 2 * uint64_t{side}, 0, data);
        return std::nullopt;
    }
    // The part is chosen by the number of plate reads before this one, so the first read after a
    // new window passes 0. Bytes that no part covers stay zero.
    std::vector<PlatePart> parts = PlateReadParts(*window_, settings_.bDuplexTransferMode, plateReads_++, length);
    if (parts.empty()) return InvalidField();
    for (const PlatePart &part : parts) {
        const uint8_t *colour = part.side == SheetSide::Front ? settings_.plate.front : settings_.plate.rear;
        RenderBackingPlate(*window_, colour, data + part.dwOffset, part.dwLength);
    }
    return std::nullopt;
}

}  // namespace kqsim
