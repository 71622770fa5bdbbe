// A condition the simulated device reports through its sense record, with
// the named conditions of a document scanner.
#pragma once

#include <cstdint>

namespace kqsim {

struct SenseCondition {
    uint8_t bResponseCode = 0x70;  // 0x70 and 0x7F make the record valid
    uint8_t bSenseKey = 0;
    uint8_t bAsc = 0;
    uint8_t bAscq = 0;
    uint32_t dwInfo = 0;  // valid bytes of the last transfer at an end condition
    uint32_t dwImageWidth = 0;
    uint32_t dwImageHeight = 0;
    uint32_t dwImageSize = 0;
    uint16_t wJpegDri = 0;
    uint32_t dwExtra = 0;
    uint32_t dwScanMode = 0;
};

// Writes the 44-byte record: the control id in bytes 0-1, then the
// condition at its positions (big-endian numbers).
void BuildSenseRecord(const SenseCondition &condition, uint16_t controlId, uint8_t *record);

constexpr SenseCondition Sense(uint8_t key, uint8_t asc, uint8_t ascq)
{
    SenseCondition c;
    c.bSenseKey = key;
    c.bAsc = asc;
    c.bAscq = ascq;
    return c;
}

constexpr SenseCondition EndCondition(uint8_t ascq, uint32_t validBytes)
{
    SenseCondition c = Sense(0, 0x80, ascq);
    c.dwInfo = validBytes;
    return c;
}

// Named conditions.
constexpr SenseCondition NoSense() { return Sense(0, 0, 0); }
constexpr SenseCondition PaperJam() { return Sense(3, 0x80, 0x01); }
constexpr SenseCondition CoverOpen() { return Sense(2, 0x80, 0x02); }
constexpr SenseCondition NoPaper() { return Sense(2, 0x80, 0x03); }
constexpr SenseCondition MultiFeed() { return Sense(3, 0x80, 0x05); }
constexpr SenseCondition Skew() { return Sense(3, 0x80, 0x1C); }
constexpr SenseCondition WarmUp() { return Sense(2, 0, 0); }
constexpr SenseCondition Busy() { return Sense(2, 0x90, 0x00); }
constexpr SenseCondition HardwareCancel() { return Sense(11, 0, 0); }
constexpr SenseCondition BlankPage() { return Sense(0, 0x80, 0x21); }
constexpr SenseCondition InvalidCommand() { return Sense(5, 0x20, 0x00); }
constexpr SenseCondition InvalidField() { return Sense(5, 0x26, 0x00); }
constexpr SenseCondition NvmWriteError() { return Sense(4, 0x44, 0x03); }
// A command out of order: an image read while the device waits for the start
// of the next page.
constexpr SenseCondition CommandSequenceError() { return Sense(5, 0x2C, 0x00); }
constexpr SenseCondition EndOfPage(uint32_t validBytes) { return EndCondition(0x04, validBytes); }
constexpr SenseCondition EndOfPageMultiFeed(uint32_t validBytes) { return EndCondition(0x16, validBytes); }
constexpr SenseCondition EndOfFile(uint32_t validBytes) { return EndCondition(0x22, validBytes); }
constexpr SenseCondition EndOfScanMark(uint32_t validBytes) { return EndCondition(0x26, validBytes); }

// The named conditions with a text for people: the transcript says what a
// sense record reported, and those with an option name can be put on the
// companion program's command line (--fault jam).
struct NamedCondition {
    const char *szOption;  // null: not offered as a fault
    const char *szText;
    SenseCondition condition;
};
extern const NamedCondition kNamedConditions[];
extern const uint32_t kNamedConditionCount;
// By its key and codes; null for a condition without a name.
const NamedCondition *FindNamedCondition(const SenseCondition &condition);
// By its option name; null when none has it.
const NamedCondition *FindConditionOption(const char *option);

}  // namespace kqsim
