/*
 * Assembles a scanner from one setup: it marks the chosen services in the profile's inquiry bytes,
 * builds the model from that profile, then registers the service objects with the model under the
 * data types they answer. The model holds them by pointer, while this class owns both sides. The
 * plugging and unplugging code name the same types, so a type added to one belongs in the other as
 * well.
 */
#include "sim/simulated_scanner.h"

#include <vector>

namespace kqsim {

namespace {

constexpr uint32_t kSensorRecordSize = 36;

// Works on its by-value copy, so the caller's setup keeps its own profile. Bits are added and not
// cleared: one already set in the given profile stays set even when its service is off here. With
// clock, bulk buttons and storage on, byte 125 gains 0x04 | 0x20 | 0x80 = 0xA4.
SimulatedScannerSetup WithServiceBits(SimulatedScannerSetup setup)
{
    uint8_t *head = setup.profile.head;
    if (setup.blClock) head[125] |= 0x04;
    // Layout and services share the byte: with kNvmEveryService (0x0E) the bits added are 0x1E,
    // with no extra service just 0x10.
    if (setup.bNvmLayout != 0) head[89] = static_cast<uint8_t>(head[89] | 0x10 | setup.bNvmServices);
    if (setup.imprinter != ImprinterFitting::None) head[97] |= 0x04;
    if (setup.blLampSwitch) head[88] |= 0x20;
    if (setup.blBulkButtons) head[125] |= 0x20;
    if (setup.bStorageFunctions != 0) {
        head[125] |= 0x80;
        setup.profile.ext[0] = kExtendedTableSize;  // the table's length, low byte first
        setup.profile.ext[1] = 0;
        setup.profile.ext[7] = setup.bStorageFunctions;
    }
    return setup;
}

}  // namespace

// Members are built in declaration order, so setup_ already carries the service bits when model_
// takes its profile. Layout 0 still builds nvm_ as layout 2, but no handler is set for it below.
// The imprinter gets false, false for EmptySlot and true, false for FittedNoHead.
SimulatedScanner::SimulatedScanner(const SimulatedScannerSetup &setup)
    : setup_(WithServiceBits(setup)), model_(setup_.profile), nvm_(setup_.bNvmLayout == 1 ? 1 : 2),
      imprinter_(setup_.imprinter == ImprinterFitting::Fitted || setup_.imprinter == ImprinterFitting::FittedNoHead,
                 setup_.imprinter == ImprinterFitting::Fitted),
      lamp_(setup_.lamp), calibration_(setup_.calibration), duplex_(setup_.bDuplexMode, setup_.wDeMuxUnit)
{
    if (setup_.blClock) model_.SetHandler(kClockType, &clock_);
    if (setup_.bNvmLayout != 0) {
        model_.SetHandler(kNvmRecordType, &nvm_);
        model_.SetHandler(kNvmWholeWriteType, &nvm_);
        for (uint16_t type = kNvmItemTypeFirst; type <= kNvmItemTypeLast; ++type) model_.SetHandler(type, &nvm_);
    }
    for (uint16_t type : kGeneralDataTypes) model_.SetHandler(type, &generalData_);
    // An empty slot gets the handler too, so the service itself answers for the imprinter that is
    // not there.
    if (setup_.imprinter != ImprinterFitting::None)
        for (uint16_t type : kImprinterTypes) model_.SetHandler(type, &imprinter_);
    std::vector<uint8_t> sensor(kSensorRecordSize, 0);
    sensor[4] = setup_.bSelectionNumber;
    model_.SetMediaRecord(3, std::move(sensor));
    if (setup_.bStorageFunctions != 0)
        for (uint16_t type : kStorageTypes) model_.SetHandler(type, &storage_);
    std::vector<uint8_t> ultrasonic(2, 0);  // the control id goes here
    std::vector<uint8_t> samples = UltrasonicSamples(setup_.dwUltrasonicSamples);
    // The samples follow the two bytes kept for the id, so the default 1024 samples make a
    // 1026-byte answer.
    ultrasonic.insert(ultrasonic.end(), samples.begin(), samples.end());
    model_.SetReadData(kUltrasonicType, std::move(ultrasonic));
    PlugJobServices();
    PlugSensorServices();
}

void SimulatedScanner::PlugSensorServices()
{
    deviceCalibration_.SetSteps(setup_.dwCalibrationSteps);
    model_.SetServiceHandler(kCalibrationStartType, &deviceCalibration_);
    model_.SetHandler(kCalibrationStepCountType, &deviceCalibration_);
    model_.SetHandler(kCalibrationStateType, &deviceCalibration_);
    rawData_.SetSetup(setup_.rawData);
    model_.SetHandler(kRawDataControlType, &rawData_);
    model_.SetHandler(kRawDataResultType, &rawData_);
    model_.SetHandler(kRawImageType, &rawData_);
    model_.SetServiceHandler(kSendImageHeaderType, &imageSend_);
    model_.SetServiceHandler(kSendImageType, &imageSend_);
    model_.SetHandler(kWithdrawnPaperType, &imageSend_);
}

void SimulatedScanner::UnplugSensorServices()
{
    for (uint16_t type : {kCalibrationStartType, kSendImageHeaderType, kSendImageType})
        model_.SetServiceHandler(type, nullptr);
    for (uint16_t type : {kCalibrationStepCountType, kCalibrationStateType, kRawDataControlType, kRawDataResultType,
                          kRawImageType, kWithdrawnPaperType})
        model_.SetHandler(type, nullptr);
}

void SimulatedScanner::PlugJobServices()
{
    model_.SetHandler(kLampType, &lamp_);
    for (uint16_t type : kCalibrationTypes) model_.SetHandler(type, &calibration_);
    model_.SetHandler(kGammaType, &tone_);
    model_.SetHandler(kColourMatrixType, &tone_);
    model_.SetHandler(kDuplexInformationType, &duplex_);
    model_.SetHandler(kImageProcessBlockType, &imageProcess_);
}

void SimulatedScanner::UnplugJobServices()
{
    for (uint16_t type : {kLampType, kGammaType, kColourMatrixType, kDuplexInformationType, kImageProcessBlockType})
        model_.SetHandler(type, nullptr);
    for (uint16_t type : kCalibrationTypes) model_.SetHandler(type, nullptr);
}

SimulatedScanner::~SimulatedScanner()
{
    // The model is destroyed after the services; nothing may reach them then.
    model_.SetHandler(kClockType, nullptr);
    // Cleared without asking the setup, so the types of services that were left out are set to
    // null as well.
    model_.SetHandler(kNvmRecordType, nullptr);
    model_.SetHandler(kNvmWholeWriteType, nullptr);
    for (uint16_t type = kNvmItemTypeFirst; type <= kNvmItemTypeLast; ++type) model_.SetHandler(type, nullptr);
    for (uint16_t type : kGeneralDataTypes) model_.SetHandler(type, nullptr);
    for (uint16_t type : kImprinterTypes) model_.SetHandler(type, nullptr);
    for (uint16_t type : kStorageTypes) model_.SetHandler(type, nullptr);
    UnplugJobServices();
    UnplugSensorServices();
}

}  // namespace kqsim
