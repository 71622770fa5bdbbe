#include "sim/simulated_scanner.h"

#include <vector>

namespace kqsim {

namespace {

constexpr uint32_t kSensorRecordSize = 36;

SimulatedScannerSpec WithServiceBits(SimulatedScannerSpec spec)
{
    uint8_t *head = spec.profile.head;
    if (spec.blClock) head[125] |= 0x04;
    if (spec.bNvmLayout != 0) head[89] |= 0x10;
    if (spec.imprinter != ImprinterFitting::None) head[97] |= 0x04;
    return spec;
}

}  // namespace

SimulatedScanner::SimulatedScanner(const SimulatedScannerSpec &spec)
    : spec_(WithServiceBits(spec)),
      model_(spec_.profile),
      nvm_(spec_.bNvmLayout == 1 ? 1 : 2),
      imprinter_(spec_.imprinter == ImprinterFitting::Fitted || spec_.imprinter == ImprinterFitting::FittedNoHead,
                 spec_.imprinter == ImprinterFitting::Fitted)
{
    if (spec_.blClock) model_.SetHandler(kClockType, &clock_);
    if (spec_.bNvmLayout != 0) model_.SetHandler(kNvmRecordType, &nvm_);
    if (spec_.imprinter != ImprinterFitting::None)
        for (uint16_t type : kImprinterTypes) model_.SetHandler(type, &imprinter_);
    std::vector<uint8_t> sensor(kSensorRecordSize, 0);
    sensor[4] = spec_.bSelectionNumber;
    model_.SetMediaRecord(3, std::move(sensor));
}

SimulatedScanner::~SimulatedScanner()
{
    // The model is destroyed after the services; nothing may reach them then.
    model_.SetHandler(kClockType, nullptr);
    model_.SetHandler(kNvmRecordType, nullptr);
    for (uint16_t type : kImprinterTypes) model_.SetHandler(type, nullptr);
}

}  // namespace kqsim
