// Simulated USB scanners under umockdev, driven by the real USB transport
// through real libusb; a private log directory at level 3.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driver/core/CScannerManager.h"
#include "driver/io/DeviceConfiguration.h"
#include "driver/io/io_transport.h"
#include "driver/io/usb/UsbIOLibUsb_10.h"
#include "sim/scanner_model.h"
#include "sim/usb/usb_testbed.h"
#include "tests/driver/core/log_fixture.h"

class UsbTest : public LogDirTest {
protected:
    static constexpr uint16_t kCtrlId = 0x1234;
    static constexpr uint16_t kVid = 0x1234;
    static constexpr uint16_t kPid = 0x5678;

    void SetUp() override;
    void TearDown() override;

    // A device with the fixture's ids unless the shape says otherwise.
    kqsim::UsbSimDevice &Add(kqsim::ScannerModel &model, const std::string &serial = "",
                             kqsim::UsbDeviceShape shape = {});
    // CUsbIO::Create for a record with these ids and serial number.
    std::unique_ptr<CUsbIO> Open(const std::string &serial = "", uint16_t pid = kPid);
    // The manager over the USB row only, matching the fixture's ids.
    std::unique_ptr<CScannerManager> BuildManager();
    std::string Log();

    std::unique_ptr<kqsim::UsbTestbed> testbed;
};

KqDrvDeviceInformation UsbRecord(uint16_t vid, uint16_t pid, const std::string &serial);
