/*
 * Turns a SenseCondition into the bytes of a sense record and keeps one table that gives
 * conditions their names. The table serves two searches: from a condition's codes to its text, and
 * from an option word to the condition to raise. Both return pointers into the table, so callers
 * have nothing to free.
 */
#include "sim/sense_condition.h"

#include <cstring>
#include <string_view>

#include "driver/core/KQDrvByteOrder.h"
#include "sim/command_block.h"

namespace kqsim {

void BuildSenseRecord(const SenseCondition &c, uint16_t controlId, uint8_t *record)
{
    // Bytes with no field below, such as 2-3, 6 and 13-18, must read as zero, so the caller's
    // buffer is cleared first; it has to hold kSenseRecordSize bytes.
    std::memset(record, 0, kSenseRecordSize);
    WriteBE16(record, controlId);
    record[4] = c.bResponseCode;
    record[5] = c.bSenseKey;
    record[7] = c.bAsc;
    record[8] = c.bAscq;
    WriteBE32(record + 9, c.dwInfo);
    WriteBE32(record + 19, c.dwImageWidth);
    WriteBE32(record + 23, c.dwImageHeight);
    WriteBE32(record + 27, c.dwImageSize);
    WriteBE16(record + 31, c.wJpegDri);
    WriteBE32(record + 33, c.dwExtra);
    WriteBE32(record + 37, c.dwScanMode);
}

const NamedCondition kNamedConditions[] = {
    {"jam", "paper jam", PaperJam()},
    {"cover-open", "cover open", CoverOpen()},
    {"multi-feed", "multi-feed", MultiFeed()},
    {"skew", "skew", Skew()},
    {"hardware-cancel", "cancelled at the device", HardwareCancel()},
    {"no-paper", "no paper", NoPaper()},
    {"busy", "busy", Busy()},
    {"warm-up", "warming up", WarmUp()},
    {"blank-page", "blank page", BlankPage()},
    {nullptr, "no sense", NoSense()},
    {nullptr, "invalid command", InvalidCommand()},
    {nullptr, "invalid field", InvalidField()},
    {nullptr, "NVM write error", NvmWriteError()},
    {nullptr, "command out of sequence", CommandSequenceError()},
    {nullptr, "end of page", EndOfPage(0)},
    {nullptr, "end of page with multi-feed", EndOfPageMultiFeed(0)},
    {nullptr, "end of file", EndOfFile(0)},
    {nullptr, "end-of-scan mark", EndOfScanMark(0)},
};
const uint32_t kNamedConditionCount = sizeof kNamedConditions / sizeof kNamedConditions[0];

const NamedCondition *FindNamedCondition(const SenseCondition &c)
{
    for (const NamedCondition &named : kNamedConditions) {
        const SenseCondition &n = named.condition;
        // Key and codes alone count: EndOfPage(512) finds the row made with EndOfPage(0), because
        // dwInfo is left out.
        if (n.bSenseKey == c.bSenseKey && n.bAsc == c.bAsc && n.bAscq == c.bAscq) return &named;
    }
    return nullptr;
}

const NamedCondition *FindConditionOption(const char *option)
{
    // A null szOption is tested before the string_view is made, since building one from null is
    // undefined. The option passed in must not be null either.
    for (const NamedCondition &named : kNamedConditions)
        if (named.szOption != nullptr && std::string_view(named.szOption) == option) return &named;
    return nullptr;
}

}  // namespace kqsim
