/*
 * Runs the real USB transport against simulated devices by swapping the driver's model and
 * transport tables for small test tables. SetUp installs them, starts the log and then creates the
 * testbed that Add plugs scanners into; Open finds one of these again through a record from
 * UsbRecord. TearDown undoes the steps in reverse and needs each CUsbIO to be gone by then.
 */
#include "tests/driver/io/usb/usb_fixture.h"

#include <cstring>

#include "driver/core/log/dbg.h"
#include "driver/core/test_seams.h"
#include "driver/models/CScanner.h"

namespace {

CScanner *MakeModel() { return new CScanner(); }

const KqTransportRow kUsbOnly[] = {
    {CUsbIO::GetDeviceList, CUsbIO::Create},
    {nullptr, nullptr},
};

// The ids repeat kVid and kPid as literals, so they have to change together. The
// default-constructed row ends the table.
const CDeviceDescription kMatchTable[] = {
    CDeviceDescription(KQ_INTERFACE_USB, "Plain", MakeModel, 0x1234, 0x5678),
    CDeviceDescription(),
};

}  // namespace

KqDrvDeviceInformation UsbRecord(uint16_t vid, uint16_t pid, const std::string &serial)
{
    KqDrvDeviceInformation info = {};
    info.dwInterfaceType = KQ_INTERFACE_USB;
    info.ids.usb.VID = vid;
    info.ids.usb.PID = pid;
    // Copies at most one byte less than the field holds; the zeroed record supplies the terminator
    // for a longer serial.
    std::strncpy(info.SerialNumber, serial.c_str(), sizeof info.SerialNumber - 1);
    return info;
}

void UsbTest::SetUp()
{
    LogDirTest::SetUp();
    CScannerManager::CtrlID = kCtrlId;
    kq::seams::deviceConfigurationTable.store(kMatchTable);
    kq::seams::transportTable.store(kUsbOnly);
    WriteConfig("DebugLevel 3\nBufferedLog 0\n");
    StartLog();
    testbed = std::make_unique<kqsim::UsbTestbed>();
}

void UsbTest::TearDown()
{
    // libusb's context goes with the last USB object, before the testbed.
    EXPECT_EQ(CUsbIO::iLibusbAttachCount, 0);
    testbed.reset();
    kq::seams::transportTable.store(nullptr);
    kq::seams::deviceConfigurationTable.store(nullptr);
    CScannerManager::CtrlID = 0;
    LogDirTest::TearDown();
}

kqsim::UsbSimDevice &UsbTest::Add(kqsim::ScannerModel &model, const std::string &serial, kqsim::UsbDeviceShape shape)
{
    shape.serial = serial;
    return testbed->AddScanner(model, shape);
}

std::unique_ptr<CUsbIO> UsbTest::Open(const std::string &serial, uint16_t pid)
{
    KqDrvDeviceInformation info = UsbRecord(kVid, pid, serial);
    return std::unique_ptr<CUsbIO>(static_cast<CUsbIO *>(CUsbIO::Create(&info)));
}

std::unique_ptr<CScannerManager> UsbTest::BuildManager() { return std::make_unique<CScannerManager>(); }

std::string UsbTest::Log()
{
    DbgFlush();
    return LogText();
}
