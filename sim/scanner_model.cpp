/*
 * Simulates the scanner's command set: Execute takes one command block, runs it under mutex_ and
 * returns the status, the data going to toHost. It first asks for a fault, then lets Perform
 * dispatch on the opcode, and last writes the status, applies faults that spoil the reply and
 * records the transcript. A handler reports failure by returning a condition, which Execute turns
 * into a check condition and keeps for the next request sense. The remaining methods let a test
 * set up or inspect the same state under the same lock.
 */
#include "sim/scanner_model.h"

#include <algorithm>
#include <cstring>

namespace kqsim {

namespace {

constexpr uint16_t kDeviceResetType = 0xFF;

// Writes the control id where the command's data begins with it.
void StampControlId(const CommandView &command, uint8_t *data, uint32_t length)
{
    if (length >= 2 && DataBeginsWithControlId(command)) WriteBE16(data, command.ControlId());
}

// Copies a block into the data phase, zero-filling what it does not cover.
void FillFrom(uint8_t *data, uint32_t length, const uint8_t *block, size_t blockLength)
{
    // The block may be shorter or longer than the data phase: 8 bytes into a phase of 36 leave 28
    // zeros, and a longer block is cut. An empty block may come with a null pointer, so memcpy is
    // skipped for it.
    size_t n = std::min<size_t>(length, blockLength);
    if (n != 0) std::memcpy(data, block, n);
    std::memset(data + n, 0, length - n);
}

}  // namespace

ScannerModel::ScannerModel(const ScannerProfile &profile) { BuildInquiryRecord(profile, inquiry_); }

// toHost must have room for the whole data phase of a command that reads, since refused commands
// fill it too.
DeviceReply ScannerModel::Execute(const uint8_t *commandBytes, const uint8_t *toDevice, uint32_t toDeviceLength,
                                  uint8_t *toHost)
{
    std::lock_guard<std::mutex> lock(mutex_);
    CommandView command{commandBytes};
    DataPhase phase = PhaseOf(commandBytes);
    // Numbers start at 0, and a command whose connection is dropped uses one up as well.
    uint32_t index = commandCount_++;
    std::optional<FaultAction> fault = faults_.Take(index, command);
    // The hook is asked only when the model's own script has nothing for this command, so a
    // command carries one fault and the hook's fault is not used up unseen.
    if (!fault && unitHook_ != nullptr) fault = unitHook_->TakeFault(command);

    // The entry is made whoever keeps it: the transcript, the observer.
    std::optional<TranscriptEntry> entry;
    if (transcriptEnabled_ || observer_) {
        entry.emplace();
        entry->dwIndex = index;
        std::memcpy(entry->bCommand, commandBytes, kCommandBlockSize);
        if (toDeviceLength != 0) entry->payload.assign(toDevice, toDevice + toDeviceLength);
        if (fault) entry->injected = fault->kind;
    }

    DeviceReply reply;
    // A dropped command is not performed: it leaves even the pending sense as it was, and its
    // entry is recorded without status or answer mark.
    if (fault && fault->kind == FaultKind::DropConnection) {
        reply.blDropConnection = true;
        Record(std::move(entry));
        return reply;
    }
    // The delay is only passed on in the reply; the command runs at once and the model does not
    // sleep with its lock held.
    if (fault && fault->kind == FaultKind::Delay) reply.dwDelayMs = fault->dwDelayMs;
    if (phase.direction == Direction::ToHost) reply.dwDataInLength = phase.length;

    // A sense that nobody asked for is gone with the next command.
    if (command.Opcode() != kOpRequestSense) pendingSense_.reset();

    std::optional<SenseCondition> condition;
    if (fault && fault->kind == FaultKind::Sense) {
        // A refused command changes nothing; its data phase is blank.
        if (phase.direction == Direction::ToHost) {
            std::memset(toHost, 0, phase.length);
            StampControlId(command, toHost, phase.length);
        }
        condition = fault->sense;
    } else {
        condition = Perform(command, phase, toDevice, toDeviceLength, toHost);
    }

    // The status is the control id, high byte first, followed by the status byte.
    WriteBE16(reply.bStatus, command.ControlId());
    reply.bStatus[2] = condition ? kStatusCheckCondition : kStatusGood;
    // Set after the old sense was cleared above, so the next request sense reports this command's
    // failure before queued or standing conditions.
    if (condition) pendingSense_ = condition;
    if (fault) {
        // Inverting each bit makes an id that cannot match: 0x0012 becomes 0xFFED. The cast drops
        // the upper bits that come from promotion to int.
        uint16_t wrongId = static_cast<uint16_t>(~command.ControlId());
        // These faults spoil the finished reply. The command has already taken effect, and a
        // condition it raised stays pending even when its status byte is replaced.
        if (fault->kind == FaultKind::WrongControlIdInData && reply.dwDataInLength >= 2) WriteBE16(toHost, wrongId);
        if (fault->kind == FaultKind::WrongControlIdInStatus) WriteBE16(reply.bStatus, wrongId);
        if (fault->kind == FaultKind::UndefinedStatus) reply.bStatus[2] = fault->bStatus;
    }

    if (entry) {
        entry->dwDataInLength = reply.dwDataInLength;
        std::memcpy(entry->bStatus, reply.bStatus, kStatusSize);
        entry->blAnswered = true;
        // RequestSense returns no condition of its own, so the entry takes the sense it handed to
        // the host.
        entry->sense = command.Opcode() == kOpRequestSense ? reportedSense_ : condition;
    }
    Record(std::move(entry));
    return reply;
}

void ScannerModel::Record(std::optional<TranscriptEntry> entry)
{
    if (!entry) return;
    // The observer runs while Execute holds mutex_, so it must not call Execute: the lock would be
    // taken twice. It also has to see the entry before the transcript moves it away.
    if (observer_) observer_(*entry);
    if (transcriptEnabled_) transcript_.push_back(std::move(*entry));
}

std::optional<SenseCondition> ScannerModel::Perform(const CommandView &command, const DataPhase &phase,
                                                    const uint8_t *toDevice, uint32_t toDeviceLength, uint8_t *toHost)
{
    // Request sense is exempt from the id check, so the host can still fetch the reason for a
    // refusal.
    bool wrongId = expectedControlId_ && command.ControlId() != *expectedControlId_ &&
                   command.Opcode() != kOpRequestSense;
    bool wrongLength = phase.direction == Direction::ToDevice && toDeviceLength != phase.length;
    if (wrongId || wrongLength) {
        // The reply still announces the full data length, so the buffer must be filled although
        // the command is refused.
        if (phase.direction == Direction::ToHost) {
            std::memset(toHost, 0, phase.length);
            StampControlId(command, toHost, phase.length);
        }
        return InvalidField();
    }

    switch (command.Opcode()) {
    case kOpRequestSense: return RequestSense(command, toHost, phase.length);
    case kOpMediaCheck: return MediaCheck(command, toDevice, phase.length, toHost);
    case kOpInquiry: return Inquiry(command, toHost, phase.length);
    case kOpReserveUnit:
        // The reservation and its value are noted before the hook is asked, and stay noted if the
        // hook returns a condition.
        reserved_ = true;
        reserveValue_ = command.bytes[11];
        return unitHook_ != nullptr ? unitHook_->UnitReserved(reserveValue_) : std::nullopt;
    case kOpReleaseUnit:
        reserved_ = false;
        releaseValue_ = command.bytes[11];
        return unitHook_ != nullptr ? unitHook_->UnitReleased(releaseValue_) : std::nullopt;
    case kOpSetWindow:
        // The descriptor is kept as raw bytes and replaces the previous one; its meaning is left
        // to the hook.
        window_.assign(toDevice, toDevice + toDeviceLength);
        if (unitHook_ != nullptr) unitHook_->WindowSet(toDevice, toDeviceLength);
        return std::nullopt;
    case kOpRead: return Read(command, toHost, phase.length);
    case kOpSend: return Send(command, toDevice, toDeviceLength);
    default: return InvalidCommand();
    }
}

std::optional<SenseCondition> ScannerModel::RequestSense(const CommandView &command, uint8_t *data, uint32_t length)
{
    SenseCondition condition = NoSense();
    // The pending sense comes first, then the queue, then the standing one; the first two are used
    // up, the standing one stays. With A queued, B standing and a command just failed with C,
    // repeated requests give C, A, B, B.
    if (pendingSense_) {
        condition = *pendingSense_;
        pendingSense_.reset();
    } else if (!senseQueue_.empty()) {
        condition = senseQueue_.front();
        senseQueue_.pop_front();
    } else if (standingSense_) {
        condition = *standingSense_;
    }
    reportedSense_ = condition;
    uint8_t record[kSenseRecordSize];
    BuildSenseRecord(condition, command.ControlId(), record);
    // The host may ask for fewer or more bytes than the record has; the command still ends with
    // good status.
    FillFrom(data, length, record, sizeof record);
    return std::nullopt;
}

std::optional<SenseCondition> ScannerModel::MediaCheck(const CommandView &command, const uint8_t *toDevice,
                                                       uint32_t length, uint8_t *toHost)
{
    uint8_t kind = command.bytes[9];
    // In this kind the data goes from host to device, so toHost is not touched.
    if (kind == kMediaCheckOut) {
        mediaSent_.assign(toDevice, toDevice + length);
        return std::nullopt;
    }
    auto record = mediaRecords_.find(kind);
    // A record set for the kind replaces the whole answer, including the status byte that
    // mediaStatus_ would give.
    if (record != mediaRecords_.end()) {
        FillFrom(toHost, length, record->second.data(), record->second.size());
    } else {
        std::memset(toHost, 0, length);
        if (kind == 0 && length > 4) toHost[4] = mediaStatus_;
    }
    StampControlId(command, toHost, length);
    // The hook gets a pointer into the reply itself and runs last, so it can change the status of
    // a set record too. Data too short to hold byte 4 does not reach it.
    if (kind == 0 && length > 4 && unitHook_ != nullptr) return unitHook_->MediaChecked(&toHost[4]);
    return std::nullopt;
}

std::optional<SenseCondition> ScannerModel::Inquiry(const CommandView &command, uint8_t *data, uint32_t length)
{
    bool pageZero = command.bytes[4] == 0;
    if (pageZero)
        FillFrom(data, length, inquiry_, sizeof inquiry_);
    else
        std::memset(data, 0, length);
    StampControlId(command, data, length);
    // Other pages are refused only after the zeroed data was stamped, so the data phase is
    // complete in both cases.
    if (!pageZero) return InvalidField();
    return std::nullopt;
}

std::optional<SenseCondition> ScannerModel::Read(const CommandView &command, uint8_t *data, uint32_t length)
{
    uint16_t type = command.DataType();
    std::optional<SenseCondition> condition;
    DataTypeHandler *handler = HandlerOf(command);
    // The order is the rule: a rejected type beats its handler, a handler beats set data, and set
    // data beats the built-in button status. Button data set through SetReadData therefore leaves
    // queued presses waiting. Types nobody knows read as zeros with good status.
    if (store_.IsRejected(type)) {
        std::memset(data, 0, length);
        condition = InvalidField();
    } else if (handler != nullptr) {
        condition = handler->Read(command, data, length);
    } else if (const std::vector<uint8_t> *block = store_.ReadData(type)) {
        FillFrom(data, length, block->data(), block->size());
    } else if (type == kButtonStatusType) {
        uint8_t packet[8];
        // Each such read uses up one queued press, even if the host asks for too few bytes to see
        // it.
        NextButtonPacketLocked(packet);
        uint8_t record[kButtonStatusRecordSize] = {0, 0, kButtonStatusRecordForm, kButtonStatusRecordSize};
        // The packet follows the four header bytes at bytes 4 to 10; its eighth byte is not sent.
        std::memcpy(record + 4, packet, 7);
        FillFrom(data, length, record, sizeof record);
    } else {
        std::memset(data, 0, length);
    }
    // Stamped after the data is filled in, because a handler or a set block would otherwise
    // overwrite the id.
    StampControlId(command, data, length);
    return condition;
}

std::optional<SenseCondition> ScannerModel::Send(const CommandView &command, const uint8_t *data, uint32_t length)
{
    uint16_t type = command.DataType();
    if (store_.IsRejected(type)) return InvalidField();
    // What a handler takes does not enter store_, so SentData and SendCount do not show it.
    if (DataTypeHandler *handler = HandlerOf(command)) return handler->Send(command, data, length);
    if (type == kDeviceResetType) {
        // A refused reset returns here and is not stored; an accepted one is stored like other
        // sent data.
        if (std::optional<SenseCondition> refused = Reset(data, length)) return refused;
    }
    store_.StoreSent(type, data, length);
    return std::nullopt;
}

std::optional<SenseCondition> ScannerModel::Reset(const uint8_t *data, uint32_t length)
{
    constexpr uint32_t kResetRecordSize = 12;
    // The length is compared first, so the header bytes are read only from a record of full size.
    if (length != kResetRecordSize || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != kResetRecordSize)
        return InvalidField();
    ++resetCount_;
    // The reset drops the reservation and the senses set for later; the pending sense went when
    // Execute began this command. Window, media status, faults and transcript stay.
    reserved_ = false;
    senseQueue_.clear();
    standingSense_.reset();
    if (unitHook_ != nullptr) unitHook_->DeviceReset();
    return std::nullopt;
}

void ScannerModel::SetProfile(const ScannerProfile &profile)
{
    WithLock([&] { BuildInquiryRecord(profile, inquiry_); });
}

void ScannerModel::ExpectControlId(std::optional<uint16_t> id)
{
    // No value turns the check off, and commands with any id are accepted.
    WithLock([&] { expectedControlId_ = id; });
}

void ScannerModel::SetMediaStatus(uint8_t status)
{
    WithLock([&] { mediaStatus_ = status; });
}

void ScannerModel::SetMediaRecord(uint8_t kind, std::vector<uint8_t> bytes)
{
    // An empty record still counts as set: the check then answers zeros, not the media status.
    WithLock([&] { mediaRecords_[kind] = std::move(bytes); });
}

void ScannerModel::SetButtonPacket(const uint8_t (&packet)[8])
{
    WithLock([&] { std::memcpy(buttonPacket_, packet, sizeof buttonPacket_); });
}

void ScannerModel::ButtonPacket(uint8_t (&packet)[8]) const
{
    WithLock([&] { std::memcpy(packet, buttonPacket_, sizeof packet); });
}

void ButtonPacketOf(const ButtonPress &press, uint8_t (&packet)[8])
{
    packet[0] = press.bPressState;
    std::memcpy(packet + 1, press.bIndex, sizeof press.bIndex);
    packet[6] = press.bFuncNum;
    packet[7] = 0;
}

void ScannerModel::PressButton(const ButtonPress &press)
{
    WithLock([&] { buttonPresses_.push_back(press); });
}

bool ScannerModel::TakeButtonPress(uint8_t (&packet)[8])
{
    return WithLock([&] {
        // With no press waiting the packet is left untouched; unlike NextButtonPacketLocked, this
        // does not fall back to buttonPacket_.
        if (buttonPresses_.empty()) return false;
        ButtonPacketOf(buttonPresses_.front(), packet);
        buttonPresses_.pop_front();
        return true;
    });
}

// The caller must hold the lock, as Read does through Execute. Queued presses go out once each,
// oldest first; after that buttonPacket_ is repeated.
void ScannerModel::NextButtonPacketLocked(uint8_t (&packet)[8])
{
    if (buttonPresses_.empty()) {
        std::memcpy(packet, buttonPacket_, sizeof packet);
        return;
    }
    ButtonPacketOf(buttonPresses_.front(), packet);
    buttonPresses_.pop_front();
}

void ScannerModel::NextButtonPacket(uint8_t (&packet)[8])
{
    WithLock([&] { NextButtonPacketLocked(packet); });
}

uint32_t ScannerModel::ButtonPressesWaiting() const
{
    return WithLock([&] { return static_cast<uint32_t>(buttonPresses_.size()); });
}

void ScannerModel::SetReadData(uint16_t type, std::vector<uint8_t> bytes)
{
    WithLock([&] { store_.SetReadData(type, std::move(bytes)); });
}

void ScannerModel::RejectDataType(uint16_t type, bool rejected)
{
    WithLock([&] { store_.Reject(type, rejected); });
}

void ScannerModel::SetHandler(uint16_t type, DataTypeHandler *handler)
{
    WithLock([&] {
        // The table holds a plain pointer, so the handler must live until it is removed here with
        // null.
        if (handler != nullptr)
            handlers_[type] = handler;
        else
            handlers_.erase(type);
    });
}

void ScannerModel::SetServiceHandler(uint16_t type, DataTypeHandler *handler)
{
    WithLock([&] {
        if (handler != nullptr)
            serviceHandlers_[type] = handler;
        else
            serviceHandlers_.erase(type);
    });
}

// Service handlers are asked before the others. One that does not serve the command lets the
// search go on, so reads and sends of one type can belong to different handlers.
DataTypeHandler *ScannerModel::HandlerOf(const CommandView &command) const
{
    for (const auto *table : {&serviceHandlers_, &handlers_}) {
        auto found = table->find(command.DataType());
        if (found != table->end() && found->second->Serves(command)) return found->second;
    }
    return nullptr;
}

void ScannerModel::SetScanUnitHook(ScanUnitHook *hook)
{
    // The hook is not owned and must outlive its use; null detaches it.
    WithLock([&] { unitHook_ = hook; });
}

void ScannerModel::QueueSense(const SenseCondition &condition)
{
    WithLock([&] { senseQueue_.push_back(condition); });
}

void ScannerModel::SetStandingSense(std::optional<SenseCondition> condition)
{
    WithLock([&] { standingSense_ = condition; });
}

uint32_t ScannerModel::ResetCount() const
{
    return WithLock([&] { return resetCount_; });
}

void ScannerModel::AddFault(const Fault &fault)
{
    WithLock([&] {
        // The choice is made when the fault is added, so the hook has to be set first: page faults
        // added earlier stay in the model's own script and are not handed over.
        if (fault.when.IsPageTrigger() && unitHook_ != nullptr)
            unitHook_->AddPageFault(fault);
        else
            faults_.Add(fault);
    });
}

void ScannerModel::ClearFaults()
{
    WithLock([&] {
        faults_.Clear();
        if (unitHook_ != nullptr) unitHook_->ClearPageFaults();
    });
}

std::vector<TranscriptEntry> ScannerModel::Transcript() const
{
    // Returns a copy made under the lock, so the caller can walk it while commands go on.
    return WithLock([&] { return transcript_; });
}

void ScannerModel::ClearTranscript()
{
    WithLock([&] { transcript_.clear(); });
}

void ScannerModel::SetTranscriptEnabled(bool enabled)
{
    // Turning it off keeps the entries already recorded; an observer still gets new ones.
    WithLock([&] { transcriptEnabled_ = enabled; });
}

void ScannerModel::SetTranscriptObserver(std::function<void(const TranscriptEntry &)> observer)
{
    WithLock([&] { observer_ = std::move(observer); });
}

uint32_t ScannerModel::CommandCount() const
{
    return WithLock([&] { return commandCount_; });
}

bool ScannerModel::IsReserved() const
{
    return WithLock([&] { return reserved_; });
}

uint8_t ScannerModel::LastReserveValue() const
{
    return WithLock([&] { return reserveValue_; });
}

uint8_t ScannerModel::LastReleaseValue() const
{
    return WithLock([&] { return releaseValue_; });
}

std::vector<uint8_t> ScannerModel::Window() const
{
    return WithLock([&] { return window_; });
}

std::vector<uint8_t> ScannerModel::MediaCheckSent() const
{
    return WithLock([&] { return mediaSent_; });
}

std::optional<std::vector<uint8_t>> ScannerModel::SentData(uint16_t type) const
{
    // The return type is spelled out because the two returns differ in type. The bytes are copied
    // under the lock, as the pointer leads into store_, which a later send may change.
    return WithLock([&]() -> std::optional<std::vector<uint8_t>> {
        const std::vector<uint8_t> *sent = store_.SentData(type);
        if (sent == nullptr) return std::nullopt;
        return *sent;
    });
}

uint32_t ScannerModel::SendCount(uint16_t type) const
{
    return WithLock([&] { return store_.SendCount(type); });
}

}  // namespace kqsim
