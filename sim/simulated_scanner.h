// A whole simulated scanner: the device model with the device services
// plugged in (clock, NVM, imprinter, the tagged settings) and the
// media-check records, built from
// one description. Every front (in-process, companion service, USB) serves
// its Model().
#pragma once

#include <cstdint>

#include "sim/calibration_service.h"
#include "sim/clock_service.h"
#include "sim/device_calibration_service.h"
#include "sim/duplex_service.h"
#include "sim/general_data_service.h"
#include "sim/image_process_service.h"
#include "sim/image_send_service.h"
#include "sim/imprinter_service.h"
#include "sim/lamp_service.h"
#include "sim/nvm_service.h"
#include "sim/raw_data_service.h"
#include "sim/scanner_model.h"
#include "sim/scanner_profile.h"
#include "sim/storage_service.h"
#include "sim/tone_service.h"

namespace kqsim {

enum class ImprinterFitting : uint8_t {
    None,          // no imprinter ability
    EmptySlot,     // the ability, but nothing fitted
    Fitted,        // imprinter and head
    FittedNoHead,  // imprinter without its head
};

inline constexpr uint8_t kNvmItemRead = 0x08;
inline constexpr uint8_t kNvmWholeWrite = 0x04;
inline constexpr uint8_t kNvmItemWrite = 0x02;
inline constexpr uint8_t kNvmEveryService = kNvmItemRead | kNvmWholeWrite | kNvmItemWrite;

struct SimulatedScannerSetup {
    ScannerProfile profile = DefaultScannerProfile();
    // The services announce themselves in the inquiry record: the clock in
    // byte 125 bit 2, NVM in byte 89 bit 4, the imprinter in byte 97 bit 2.
    bool blClock = true;
    uint8_t bNvmLayout = 2;  // 1, 2, or 0 for none
    // NVM services beyond the whole read, announced in byte 89 with the
    // layout: kNvmItemRead, kNvmWholeWrite, kNvmItemWrite.
    uint8_t bNvmServices = 0;
    ImprinterFitting imprinter = ImprinterFitting::None;
    uint8_t bSelectionNumber = 0;  // byte 4 of the 36-byte sensor record (media check kind 3)
    // Buttons are read as the 20-byte status of data type 0xA1 (announced in
    // inquiry byte 125 bit 5) instead of through the interrupt endpoint.
    bool blBulkButtons = false;
    // The internal storage: byte 7 of the extended table (bit 0 the storage,
    // bits 1-5 its functions); 0 for none.
    uint8_t bStorageFunctions = 0;
    // Raw samples of the ultrasonic sensor a read of 0x9C returns after the
    // control id.
    uint32_t dwUltrasonicSamples = 1024;
    // The job services: lamp, calibration, duplex information. The lamp
    // switch is announced in inquiry byte 88 bit 5.
    LampState lamp = LampState::Lit;
    bool blLampSwitch = false;
    CalibrationSetup calibration;
    uint8_t bDuplexMode = 0;
    uint16_t wDeMuxUnit = 0;
    // The service side of the sensor: the steps an application-run
    // calibration takes, and the raw-data mode's answers and flash RAM image.
    // The image-send unit is always fitted.
    uint32_t dwCalibrationSteps = 2;
    RawDataSetup rawData;
};

class SimulatedScanner {
public:
    explicit SimulatedScanner(const SimulatedScannerSetup &setup = {});
    ~SimulatedScanner();
    SimulatedScanner(const SimulatedScanner &) = delete;
    SimulatedScanner &operator=(const SimulatedScanner &) = delete;

    ScannerModel &Model() { return model_; }
    const SimulatedScannerSetup &Setup() const { return setup_; }
    // The profile with the service bits applied: what the inquiry reports.
    const ScannerProfile &Profile() const { return setup_.profile; }
    NvmService &Nvm() { return nvm_; }
    ImprinterService &Imprinter() { return imprinter_; }
    ClockService &Clock() { return clock_; }
    LampService &Lamp() { return lamp_; }
    CalibrationService &Calibration() { return calibration_; }
    ToneService &Tone() { return tone_; }
    DuplexService &Duplex() { return duplex_; }
    ImageProcessService &ImageProcess() { return imageProcess_; }
    DeviceCalibrationService &DeviceCalibration() { return deviceCalibration_; }
    RawDataService &RawData() { return rawData_; }
    ImageSendService &ImageSend() { return imageSend_; }
    GeneralDataService &GeneralData() { return generalData_; }
    StorageService &Storage() { return storage_; }

private:
    void PlugJobServices();
    void UnplugJobServices();
    void PlugSensorServices();
    void UnplugSensorServices();

    SimulatedScannerSetup setup_;
    ScannerModel model_;
    NvmService nvm_;
    ImprinterService imprinter_;
    ClockService clock_;
    LampService lamp_;
    CalibrationService calibration_;
    ToneService tone_;
    DuplexService duplex_;
    ImageProcessService imageProcess_;
    DeviceCalibrationService deviceCalibration_;
    RawDataService rawData_;
    ImageSendService imageSend_;
    GeneralDataService generalData_;
    StorageService storage_;
};

}  // namespace kqsim
