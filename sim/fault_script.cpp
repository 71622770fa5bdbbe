/*
 * Decides which scripted fault a command or a stretch of page data sets off. Take handles command
 * triggers and TakeOnPage page triggers; both work through the same list and use up its skip and
 * repeat counts as they go, so a call can change what the next one returns.
 */
#include "sim/fault_script.h"

namespace kqsim {

namespace {

// Where in the span the trigger lies; none when it does not.
std::optional<uint64_t> PlaceInSpan(const FaultTrigger &t, const PageSpan &span)
{
    if (t.dwPage != span.dwPage || t.side != span.side) return std::nullopt;
    if (t.kind == FaultTrigger::Kind::AfterSide) {
        if (t.bOpcode != span.bOpcode) return std::nullopt;
        return 0;
    }
    if (span.bOpcode != kOpRead) return std::nullopt;
    // The middle has to become a real offset before the range test: for 1000 bytes it is 500,
    // which a read of [400, 600) carries.
    uint64_t point = t.qwAfterBytes;
    if (point == kSideMiddle) {
        if (span.qwSideBytes == 0) return std::nullopt;
        point = span.qwSideBytes / 2;
    }
    // A point equal to qwTo belongs to the next read, which starts there, unless this one ends the
    // side.
    if (point >= span.qwFrom && point < span.qwTo) return point;
    // A point just past the last byte, or the side's end itself, is the end.
    if (span.blReachesEnd && (point == kSideEnd || point == span.qwTo)) return span.qwTo;
    return std::nullopt;
}

}  // namespace

bool FaultTrigger::Matches(uint32_t index, const CommandView &command) const
{
    if (kind == Kind::CommandIndex) return index == dwCommandIndex;
    if (kind == Kind::Opcode) return command.Opcode() == bOpcode;
    if (kind != Kind::DataType) return false;
    if (!command.IsReadOrSend() || command.DataType() != wDataType) return false;
    return bOpcode == 0 || bOpcode == command.Opcode();
}

std::optional<FaultAction> FaultScript::Take(uint32_t index, const CommandView &command)
{
    std::optional<FaultAction> action;
    for (Fault &fault : faults_) {
        if (fault.dwTimes == 0 || !fault.when.Matches(index, command)) continue;
        // With dwSkip 2 and dwTimes 1 the fault fires on the third match.
        if (fault.dwSkip > 0) {
            --fault.dwSkip;
            continue;
        }
        // The loop goes on after a hit: later matching faults still count down their skips, but
        // keep their dwTimes when an earlier one has the command.
        if (!action) {
            action = fault.what;
            --fault.dwTimes;
        }
    }
    return action;
}

std::optional<PageFault> FaultScript::TakeOnPage(const PageSpan &span, bool sense)
{
    Fault *chosen = nullptr;
    uint64_t chosenAt = 0;
    for (Fault &fault : faults_) {
        if (fault.dwTimes == 0 || !fault.when.IsPageTrigger()) continue;
        if ((fault.what.kind == FaultKind::Sense) != sense) continue;
        std::optional<uint64_t> at = PlaceInSpan(fault.when, span);
        if (!at) continue;
        if (fault.dwSkip > 0) {
            --fault.dwSkip;
            continue;
        }
        // Strictly less, so of two faults at the same byte the one added first is taken.
        if (chosen == nullptr || *at < chosenAt) {
            chosen = &fault;
            chosenAt = *at;
        }
    }
    if (chosen == nullptr) return std::nullopt;
    // Charged after the loop, so faults that lost to an earlier byte can still fire later.
    --chosen->dwTimes;
    return PageFault{chosen->what, chosenAt};
}

bool FaultScript::NeedsASideLength() const
{
    for (const Fault &f : faults_) {
        const uint64_t at = f.when.qwAfterBytes;
        if (f.when.kind == FaultTrigger::Kind::PageData && (at == kSideMiddle || at == kSideEnd) && f.dwTimes > 0)
            return true;
    }
    return false;
}

}  // namespace kqsim
