// The simulated scanner: a transport-free device model that speaks the
// device command set. A front (the in-process IO object, the companion
// service, the USB device) hands it a command block with the host-to-device
// payload and gets back the device-to-host data phase and the 3-byte status.
//
// The device echoes the control id of each command in its status and in the
// data it sends (image data excepted), always sends the whole data phase the
// command asks for, and reports conditions through the sense record: the
// one a check condition left behind, else the next of the queued ones.
//
// One command runs at a time; the test-facing calls may come from another
// thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/command_block.h"
#include "sim/data_store.h"
#include "sim/data_type_handler.h"
#include "sim/fault_script.h"
#include "sim/scan_unit_hook.h"
#include "sim/scanner_profile.h"
#include "sim/sense_condition.h"
#include "sim/transcript.h"

namespace kqsim {

// One press of the panel: the state bits, the indices of the buttons and
// the function number the panel shows. As an 8-byte interrupt packet:
// state, the five indices, the function number, 0.
struct ButtonPress {
    uint8_t bPressState = 1;
    uint8_t bIndex[5] = {1, 0, 0, 0, 0};
    uint8_t bFuncNum = 0;
};
void ButtonPacketOf(const ButtonPress &press, uint8_t (&packet)[8]);
// The button status record of data type 0xA1: the control id, the record
// form in byte 2 and the length (20) in byte 3, the interrupt packet's
// seven bytes from byte 4.
inline constexpr uint16_t kButtonStatusType = 0xA1;
inline constexpr uint32_t kButtonStatusRecordSize = 20;
inline constexpr uint8_t kButtonStatusRecordForm = 1;

struct DeviceReply {
    uint8_t bStatus[kStatusSize] = {};
    uint32_t dwDataInLength = 0;    // bytes written to the host's buffer: the whole phase
    uint32_t dwDelayMs = 0;         // the front answers after this pause
    bool blDropConnection = false;  // the front ends the connection instead of answering
};

class ScannerModel {
public:
    explicit ScannerModel(const ScannerProfile &profile = DefaultScannerProfile());
    ScannerModel(const ScannerModel &) = delete;
    ScannerModel &operator=(const ScannerModel &) = delete;

    // One command. toDevice holds the host's data phase (toDeviceLength
    // bytes); toHost has room for PhaseOf(command).length bytes when the
    // phase goes to the host.
    DeviceReply Execute(const uint8_t *command, const uint8_t *toDevice, uint32_t toDeviceLength, uint8_t *toHost);

    // Identity and state.
    void SetProfile(const ScannerProfile &profile);
    // Commands with another control id are refused (invalid field); without
    // an expected id every id is accepted and echoed.
    void ExpectControlId(std::optional<uint16_t> id);
    void SetMediaStatus(uint8_t status);  // byte 4 of the media check; bit 0 paper present
    void SetMediaRecord(uint8_t kind, std::vector<uint8_t> bytes);
    // The standing 8-byte button packet: what a button read reports while
    // no press waits (zero unless set).
    void SetButtonPacket(const uint8_t (&packet)[8]);
    void ButtonPacket(uint8_t (&packet)[8]) const;
    // A press of a front-panel button: reported once, by the next button
    // read of any form (the interrupt packet, the companion service's button
    // read, the 20-byte status of data type 0xA1), in the order pressed.
    void PressButton(const ButtonPress &press);
    // The next press as an interrupt packet; false (packet untouched) when
    // none waits.
    bool TakeButtonPress(uint8_t (&packet)[8]);
    // The next press, else the standing packet.
    void NextButtonPacket(uint8_t (&packet)[8]);
    uint32_t ButtonPressesWaiting() const;
    void SetReadData(uint16_t type, std::vector<uint8_t> bytes);
    void RejectDataType(uint16_t type, bool rejected = true);
    // Not owned; null removes the handler.
    void SetHandler(uint16_t type, DataTypeHandler *handler);
    // A second handler of a type, asked before the one SetHandler gives it,
    // for a device service that shares a data type with another part of the
    // device (calibration steps beside the shading calibration, the image
    // sent beside the page data). It serves what its Serves accepts; the
    // other handler the rest. Not owned; null removes it.
    void SetServiceHandler(uint16_t type, DataTypeHandler *handler);
    // The part that feeds the paper (not owned; null removes it). With it the
    // media check reports its paper, and faults with a page trigger go to it.
    void SetScanUnitHook(ScanUnitHook *hook);

    // Conditions and faults.
    void QueueSense(const SenseCondition &condition);
    // A condition the device stays in (cover open, feeder empty, warming
    // up...): reported by every request sense that has nothing pending or
    // queued, until cleared or until the device is reset.
    void SetStandingSense(std::optional<SenseCondition> condition);
    void AddFault(const Fault &fault);
    void ClearFaults();

    // What the device saw.
    std::vector<TranscriptEntry> Transcript() const;
    void ClearTranscript();
    // Off for benchmarks: keeps nothing per command.
    void SetTranscriptEnabled(bool enabled);
    // Called with every command's entry once it is answered (or dropped),
    // whether or not the transcript keeps it; it runs under the model's lock
    // and must not call the model. An empty function removes it.
    void SetTranscriptObserver(std::function<void(const TranscriptEntry &)> observer);
    uint32_t CommandCount() const;
    bool IsReserved() const;
    uint8_t LastReserveValue() const;
    uint8_t LastReleaseValue() const;
    std::vector<uint8_t> Window() const;
    std::vector<uint8_t> MediaCheckSent() const;  // the last data of a media check of kind 2
    std::optional<std::vector<uint8_t>> SentData(uint16_t type) const;
    uint32_t SendCount(uint16_t type) const;
    // Reset records accepted (data type 0xFF: bytes 0, 0, 1, 12 and eight
    // data bytes). A reset releases the unit and clears the conditions.
    uint32_t ResetCount() const;

private:
    // Runs the body under the model's lock (the body may change the model:
    // it captures the caller's own this).
    template <class Body>
    auto WithLock(Body &&body) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return body();
    }

    std::optional<SenseCondition> Perform(const CommandView &command, const DataPhase &phase, const uint8_t *toDevice,
                                          uint32_t toDeviceLength, uint8_t *toHost);
    std::optional<SenseCondition> RequestSense(const CommandView &command, uint8_t *data, uint32_t length);
    std::optional<SenseCondition> MediaCheck(const CommandView &command, const uint8_t *toDevice, uint32_t length,
                                             uint8_t *toHost);
    std::optional<SenseCondition> Inquiry(const CommandView &command, uint8_t *data, uint32_t length);
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length);
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length);
    std::optional<SenseCondition> Reset(const uint8_t *data, uint32_t length);
    // Hands a finished entry to the observer and the transcript.
    void Record(std::optional<TranscriptEntry> entry);
    void NextButtonPacketLocked(uint8_t (&packet)[8]);

    mutable std::mutex mutex_;
    uint8_t inquiry_[kInquiryRecordSize] = {};
    std::optional<uint16_t> expectedControlId_;
    uint8_t mediaStatus_ = 0x01;
    std::map<uint8_t, std::vector<uint8_t>> mediaRecords_;
    std::vector<uint8_t> mediaSent_;
    uint8_t buttonPacket_[8] = {};
    std::deque<ButtonPress> buttonPresses_;
    DataStore store_;
    std::map<uint16_t, DataTypeHandler *> handlers_;
    std::map<uint16_t, DataTypeHandler *> serviceHandlers_;
    // The handler that serves a command: the service handler, else the
    // type's own; null when neither does.
    DataTypeHandler *HandlerOf(const CommandView &command) const;
    ScanUnitHook *unitHook_ = nullptr;

    std::optional<SenseCondition> pendingSense_;  // left by the last check condition
    std::deque<SenseCondition> senseQueue_;
    std::optional<SenseCondition> standingSense_;
    uint32_t resetCount_ = 0;
    FaultScript faults_;

    bool transcriptEnabled_ = true;
    std::function<void(const TranscriptEntry &)> observer_;
    std::vector<TranscriptEntry> transcript_;
    SenseCondition reportedSense_;  // by the last request sense
    uint32_t commandCount_ = 0;
    bool reserved_ = false;
    uint8_t reserveValue_ = 0;
    uint8_t releaseValue_ = 0;
    std::vector<uint8_t> window_;
};

}  // namespace kqsim
