// Faults the simulated device injects: per command index, per data type or
// at a place in the pages it scans, a sense condition, a wrong control id, an
// undefined status, a delay or a dropped connection.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/command_block.h"
#include "sim/sense_condition.h"

namespace kqsim {

enum class FaultKind : uint8_t {
    Sense,                   // answer with a check condition reporting the condition
    WrongControlIdInData,    // the first two data bytes carry another control id
    WrongControlIdInStatus,  // the status carries another control id
    UndefinedStatus,         // the status byte is neither good nor check condition
    Delay,                   // answer after a pause
    DropConnection,          // the connection ends before the answer
};

struct FaultAction {
    FaultKind kind = FaultKind::Sense;
    SenseCondition sense;
    uint8_t bStatus = 0x08;
    uint32_t dwDelayMs = 0;

    static FaultAction Report(const SenseCondition &condition)
    {
        FaultAction a;
        a.sense = condition;
        return a;
    }
    static FaultAction Of(FaultKind kind)
    {
        FaultAction a;
        a.kind = kind;
        return a;
    }
    static FaultAction Status(uint8_t status)
    {
        FaultAction a = Of(FaultKind::UndefinedStatus);
        a.bStatus = status;
        return a;
    }
    static FaultAction Pause(uint32_t ms)
    {
        FaultAction a = Of(FaultKind::Delay);
        a.dwDelayMs = ms;
        return a;
    }
};

enum class SheetSide : uint8_t { Front, Rear };

// A page point past every byte of a side: the side's own end.
inline constexpr uint64_t kSideEnd = UINT64_MAX;
// The byte half way through a side, whatever its length (a page point for
// a fault that has to hit a page, not its first or last read).
inline constexpr uint64_t kSideMiddle = UINT64_MAX - 1;

struct FaultTrigger {
    enum class Kind : uint8_t {
        CommandIndex,
        DataType,
        Opcode,     // every command of an operation
        PageData,   // the image read that carries byte qwAfterBytes of a side
        AfterSide,  // the next release unit or media check after a side ended
    } kind = Kind::CommandIndex;
    uint32_t dwCommandIndex = 0;  // counted from 0 over every command received
    uint16_t wDataType = 0;       // reads and sends of this type
    uint8_t bOpcode = 0;          // DataType: kOpRead or kOpSend only, 0 either;
                                  // Opcode: the command; AfterSide: kOpReleaseUnit or kOpMediaCheck
    // Page triggers: the side of the n-th sheet fed from the stack since the
    // batch was loaded (from 1), and for PageData the bytes of that side the
    // device sends before the fault (kSideEnd: at the side's own end;
    // kSideMiddle: half of the side's bytes).
    uint32_t dwPage = 0;
    SheetSide side = SheetSide::Front;
    uint64_t qwAfterBytes = 0;

    static FaultTrigger AtCommand(uint32_t index)
    {
        FaultTrigger t;
        t.dwCommandIndex = index;
        return t;
    }
    static FaultTrigger OnDataType(uint16_t type, uint8_t opcode = 0)
    {
        FaultTrigger t;
        t.kind = Kind::DataType;
        t.wDataType = type;
        t.bOpcode = opcode;
        return t;
    }
    static FaultTrigger OnRead(uint16_t type) { return OnDataType(type, kOpRead); }
    // Every command of an operation (kOpSetWindow, kOpReserveUnit, ...).
    static FaultTrigger OnCommand(uint8_t opcode)
    {
        FaultTrigger t;
        t.kind = Kind::Opcode;
        t.bOpcode = opcode;
        return t;
    }
    static FaultTrigger OnSend(uint16_t type) { return OnDataType(type, kOpSend); }
    static FaultTrigger OnPage(uint32_t page, SheetSide side, uint64_t afterBytes)
    {
        FaultTrigger t = OnSide(Kind::PageData, page, side);
        t.qwAfterBytes = afterBytes;
        return t;
    }
    static FaultTrigger AtPageEnd(uint32_t page, SheetSide side) { return OnPage(page, side, kSideEnd); }
    static FaultTrigger MidPage(uint32_t page, SheetSide side) { return OnPage(page, side, kSideMiddle); }
    static FaultTrigger OnReleaseAfter(uint32_t page, SheetSide side) { return After(page, side, kOpReleaseUnit); }
    static FaultTrigger OnMediaCheckAfter(uint32_t page, SheetSide side) { return After(page, side, kOpMediaCheck); }

    // Page triggers are kept and fired by the part of the device that feeds
    // the pages; they never match a command by itself.
    bool IsPageTrigger() const { return kind == Kind::PageData || kind == Kind::AfterSide; }
    bool Matches(uint32_t index, const CommandView &command) const;

private:
    static FaultTrigger OnSide(Kind kind, uint32_t page, SheetSide side)
    {
        FaultTrigger t;
        t.kind = kind;
        t.dwPage = page;
        t.side = side;
        return t;
    }
    static FaultTrigger After(uint32_t page, SheetSide side, uint8_t opcode)
    {
        FaultTrigger t = OnSide(Kind::AfterSide, page, side);
        t.bOpcode = opcode;
        return t;
    }
};

// What a command covers of the pages. An image read: bytes [qwFrom, qwTo)
// of a side, blReachesEnd when they are its last ones. A release unit or a
// media check: the side that ended last before it (opcode set).
// qwSideBytes is the side's whole length, 0 while it is not known (a read
// that would feed the sheet): a point in the middle of the side finds no
// place in such a span.
struct PageSpan {
    uint8_t bOpcode = kOpRead;
    uint32_t dwPage = 0;
    SheetSide side = SheetSide::Front;
    uint64_t qwFrom = 0;
    uint64_t qwTo = 0;
    bool blReachesEnd = false;
    uint64_t qwSideBytes = 0;
};

// A page fault that fired: what to do, and for an image read the byte of
// the side at which it happens (the span's end when it is the side's end).
struct PageFault {
    FaultAction what;
    uint64_t qwAt = 0;
};

struct Fault {
    FaultTrigger when;
    FaultAction what;
    uint32_t dwSkip = 0;   // matching commands let pass first
    uint32_t dwTimes = 1;  // matching commands it fires on
};

class FaultScript {
public:
    void Add(const Fault &fault) { faults_.push_back(fault); }
    void Clear() { faults_.clear(); }
    // The action for this command: the first fault in script order that
    // matches and has passed its skips. Every matching fault counts the
    // command against its skips.
    std::optional<FaultAction> Take(uint32_t index, const CommandView &command);
    // The page fault for this span among those whose action is (or, with
    // sense false, is not) a sense condition: the earliest byte first, then
    // script order. Every matching fault of that kind counts against its skips.
    std::optional<PageFault> TakeOnPage(const PageSpan &span, bool sense);
    // A page fault waits for the middle or the end of a side, which takes
    // the side's whole length to place.
    bool NeedsASideLength() const;

private:
    std::vector<Fault> faults_;
};

}  // namespace kqsim
