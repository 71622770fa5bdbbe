// The simulated device's non-volatile memory: one whole record in device
// form (big-endian) of layout 1 (132 bytes) or layout 2 (261 bytes), read
// whole with data type 0x69 and written whole with 0x85, and 22 tagged
// items read and written one at a time with 0x100 to 0x115 (item n is
// 0xFF + n; items 11 to 22 exist in layout 2 only). A tagged item is a
// field of the record, so a tagged write shows in the next whole read.
//
// A write whose head or length is not what this layout takes is refused
// with an invalid field and changes nothing; so does a write the fault
// script refuses (the model never hands it on). The store lives as long as
// the simulated scanner, across every open of the device.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kNvmRecordType = 0x69;
inline constexpr uint16_t kNvmWholeWriteType = 0x85;
inline constexpr uint16_t kNvmItemTypeFirst = 0x100;  // item n: 0xFF + n
inline constexpr uint16_t kNvmItemTypeLast = 0x115;
inline constexpr uint8_t kNvmItemCount = 22;
// The answer of a tagged read and the payload of a tagged write: bytes 0-1
// (the control id in an answer, 0 in a write), 1, the value's length, then
// the value.
inline constexpr uint32_t kNvmItemHeadSize = 4;

// Where a tagged item lies in the record of a layout.
struct NvmItemPlace {
    uint32_t dwOffset;
    uint32_t dwWidth;
};

class NvmService : public DataTypeHandler {
public:
    // A record of the layout with sample counters, dates and texts.
    explicit NvmService(uint8_t layout = 2);

    uint8_t Layout() const { return layout_; }
    // A copy of the record in device form; the fronts run the device on
    // threads of their own, so every access is under the service's lock.
    std::vector<uint8_t> Record() const;
    // The place of item 1 to 22 in this layout; none for an item the
    // layout does not have.
    std::optional<NvmItemPlace> ItemPlace(uint8_t item) const;
    // The item's value as stored (device form).
    std::vector<uint8_t> Item(uint8_t item) const;
    // The qualifier of the last whole write accepted, and the number of
    // writes of each kind accepted.
    std::optional<uint16_t> LastQualifier() const;
    uint32_t WholeWrites() const;
    uint32_t ItemWrites() const;

    // Fields in device form at their offsets (of the record's own layout).
    void SetU8(uint32_t offset, uint8_t value);
    void SetU16(uint32_t offset, uint16_t value);
    void SetU32(uint32_t offset, uint32_t value);
    void SetText(uint32_t offset, const std::string &text, uint32_t field);
    // Bytes of the record that writes accept but leave as they were, as a
    // worn memory would (a test of the NVM then reads back other values).
    void SetStuckBytes(uint32_t offset, uint32_t length);
    // The head as a device may send it, for records no sound device sends:
    // another layout byte or a length that is not the record's.
    void SetHead(uint8_t layout, uint16_t length);

    // The whole record is read only, the whole write is sent only.
    bool Serves(const CommandView &command) const override;
    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    std::optional<SenseCondition> WriteWhole(const uint8_t *data, uint32_t length);
    std::optional<SenseCondition> WriteItem(uint8_t item, const uint8_t *data, uint32_t length);
    // Puts the stuck bytes back as they were before a write.
    void KeepStuck(const std::vector<uint8_t> &before);

    const uint8_t layout_;
    mutable std::mutex mutex_;  // guards everything below
    std::vector<uint8_t> record_;
    std::vector<bool> stuck_;
    std::optional<uint16_t> lastQualifier_;
    uint32_t wholeWrites_ = 0;
    uint32_t itemWrites_ = 0;
};

}  // namespace kqsim
