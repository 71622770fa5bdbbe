// Faults the simulated device injects: per command index or per data type,
// a sense condition, a wrong control id, an undefined status, a delay or a
// dropped connection.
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

struct FaultTrigger {
    enum class Kind : uint8_t { CommandIndex, DataType, Opcode } kind = Kind::CommandIndex;
    uint32_t dwCommandIndex = 0;  // counted from 0 over every command received
    uint16_t wDataType = 0;       // reads and sends of this type
    uint8_t bOpcode = 0;          // with a data type: kOpRead or kOpSend only, 0 either; else the command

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

    bool Matches(uint32_t index, const CommandView &command) const;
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

private:
    std::vector<Fault> faults_;
};

}  // namespace kqsim
