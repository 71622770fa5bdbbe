#include "sim/fault_script.h"

namespace kqsim {

bool FaultTrigger::Matches(uint32_t index, const CommandView &command) const
{
    if (kind == Kind::CommandIndex) return index == dwCommandIndex;
    if (kind == Kind::Opcode) return command.Opcode() == bOpcode;
    if (!command.IsReadOrSend() || command.DataType() != wDataType) return false;
    return bOpcode == 0 || bOpcode == command.Opcode();
}

std::optional<FaultAction> FaultScript::Take(uint32_t index, const CommandView &command)
{
    std::optional<FaultAction> action;
    for (Fault &fault : faults_) {
        if (fault.dwTimes == 0 || !fault.when.Matches(index, command)) continue;
        if (fault.dwSkip > 0) {
            --fault.dwSkip;
            continue;
        }
        if (!action) {
            action = fault.what;
            --fault.dwTimes;
        }
    }
    return action;
}

}  // namespace kqsim
