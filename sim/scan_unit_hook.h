// The part of the simulated device that feeds and scans the paper (the page
// source) follows the scan unit through this hook: the window it is set to,
// the reserve and release of the unit, the media checks it answers and the
// device reset, and it fires the faults placed in its pages. Plugged into
// the model with ScannerModel::SetScanUnitHook; the model calls it under its
// lock, so the hook keeps its own state and never calls back into the model.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/command_block.h"
#include "sim/fault_script.h"
#include "sim/sense_condition.h"

namespace kqsim {

class ScanUnitHook {
public:
    virtual ~ScanUnitHook() = default;

    // A fault the hook's own script places on this command and that the
    // model carries out itself (a delay, a dropped connection, a wrong status
    // or control id); asked before the command runs, and taken when given.
    virtual std::optional<FaultAction> TakeFault(const CommandView &command) = 0;
    // Faults with a page trigger (FaultTrigger::IsPageTrigger) that the model
    // was given.
    virtual void AddPageFault(const Fault &fault) = 0;
    virtual void ClearPageFaults() = 0;

    virtual void WindowSet(const uint8_t *descriptor, uint32_t length) = 0;
    // A returned condition ends the command with a check condition.
    virtual std::optional<SenseCondition> UnitReserved(uint8_t value) = 0;
    virtual std::optional<SenseCondition> UnitReleased(uint8_t value) = 0;
    // The paper status of a media check of kind 0 (byte 4 of its data, whose
    // bit 0 says paper is present), with the model's own answer in *status.
    virtual std::optional<SenseCondition> MediaChecked(uint8_t *status) = 0;
    virtual void DeviceReset() = 0;
};

}  // namespace kqsim
