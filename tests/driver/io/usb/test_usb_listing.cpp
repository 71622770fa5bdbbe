// The USB device list: every device on the bus gets a record, only the
// devices the default device table accepts are opened for their strings, and
// the manager gives the accepted ones their target strings and handles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/core/test_seams.h"
#include "driver/io/device_target.h"
#include "tests/driver/io/usb/usb_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Holds copies of the strings, so the entries remain usable after the driver's record array has
// been freed.
struct Listed {
    uint16_t pid;
    std::string vendor, model, serial, serialRead;
};

std::vector<Listed> ListBus()
{
    // Null and 0 are the starting values, so a listing that fails without setting them gives an
    // empty result.
    KqDrvDeviceInformation *records = nullptr;
    uint32_t count = 0;
    CUsbIO::GetDeviceList(&records, &count);
    std::vector<Listed> listed;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(records[i].dwInterfaceType, KQ_INTERFACE_USB);
        EXPECT_EQ(records[i].DeviceName[0], '\0');
        // The copies must be made before the array is freed below. The PID is read through the usb
        // part of ids, which fits because the interface type was checked first.
        listed.push_back({records[i].ids.usb.PID, records[i].VendorName, records[i].ModelName, records[i].SerialNumber,
                          records[i].szSerialRead});
    }
    FreeDeviceInformationArray(records);
    return listed;
}

kqsim::UsbDeviceShape OtherProduct()
{
    kqsim::UsbDeviceShape shape;
    // Only the product id changes; the vendor id keeps its default. A refusal therefore rests on
    // the product id alone.
    shape.wProductId = 0x4444;
    return shape;
}

}  // namespace

TEST_F(UsbTest, TwoScannersGetTargetStringsAndHandlesInListOrder)
{
    kqsim::ScannerModel first, second, printer;
    Add(first, "SN01");
    // Placed between the two scanners on purpose: the handles must still be 1 and 2, without a gap
    // for the refused device.
    Add(printer, "PR01", OtherProduct());  // the table does not accept it
    Add(second, "SN02");
    std::vector<std::string> listedSerials;
    // The expected order is taken from a listing and not from the order of the Add calls, since
    // handles follow the list.
    for (const Listed &device : ListBus())
        if (device.pid == kPid) listedSerials.push_back(device.serial);
    ASSERT_EQ(listedSerials.size(), 2u);

    std::unique_ptr<CScannerManager> manager = BuildManager();
    ASSERT_EQ(manager->GetItemCount(), 2u);
    // Handles start at 1, so handle 1 belongs to listedSerials[0]. Handle 3 is the first that
    // leads to nothing.
    for (uint32_t handle = 1; handle <= 2; ++handle) {
        CScannerManagerScannerItem *item = manager->GetTargetScannerItem(handle);
        ASSERT_NE(item, nullptr);
        char target[kTargetStringSize];
        FormatDeviceTarget(item->DeviceInfo, target, sizeof target);
        EXPECT_EQ(std::string(target), "usb:0x1234:0x5678:" + listedSerials[handle - 1]);
        uint32_t found = 0;
        // The string made from a device must lead back to the same handle, which ties the
        // formatting and the lookup together.
        EXPECT_TRUE(manager->FindDeviceHandle(target, &found));
        EXPECT_EQ(found, handle);
        EXPECT_STREQ(item->DeviceInfo.VendorName, "KQSIM");
        EXPECT_STREQ(item->DeviceInfo.ModelName, "Simulated USB Scanner");
        EXPECT_TRUE(item->pIoObject->ReserveUnit(0)) << item->pIoObject->lErrorCode;
    }
    EXPECT_EQ(manager->GetTargetScannerItem(3), nullptr);
    uint32_t handle = 0;
    // The interface prefix is matched without regard to case: the string was built with a small
    // "usb".
    EXPECT_TRUE(manager->FindDeviceHandle("USB:0x1234:0x5678:SN02", &handle));
    EXPECT_EQ(manager->GetTargetScannerItem(handle)->pIoObject->lErrorCode, 0);
    // Each device's commands went to its own model.
    EXPECT_EQ(first.CommandCount(), 1u);
    // One command each, from the ReserveUnit in the loop. A handle tied to the wrong device would
    // show up as 2 and 0.
    EXPECT_EQ(second.CommandCount(), 1u);
    EXPECT_EQ(printer.CommandCount(), 0u);
    // The manager has to be gone before the count is read, as its devices keep libusb attached
    // while it lives.
    manager.reset();
    EXPECT_EQ(CUsbIO::iLibusbAttachCount, 0);
}

TEST_F(UsbTest, ListingOpensOnlyAcceptedDevicesOnceAndReadsTheirStrings)
{
    kqsim::ScannerModel scanner, printer;
    kqsim::UsbSimDevice &accepted = Add(scanner, "SN01");
    kqsim::UsbSimDevice &refused = Add(printer, "PR01", OtherProduct());
    std::vector<Listed> listed = ListBus();
    ASSERT_EQ(listed.size(), 2u);
    for (const Listed &device : listed) {
        if (device.pid == kPid) {
            EXPECT_EQ(device.vendor, "KQSIM");
            EXPECT_EQ(device.model, "Simulated USB Scanner");
            EXPECT_EQ(device.serial, "SN01");
            EXPECT_EQ(device.serialRead, "SN01");
        } else {
            // Only the ids of a device the table does not accept.
            EXPECT_EQ(device.pid, 0x4444);
            EXPECT_EQ(device.vendor, "");
            EXPECT_EQ(device.serial, "");
        }
    }
    // One open must serve all the strings of the device; a second open would mean that they are
    // fetched piecemeal.
    EXPECT_EQ(accepted.Usbdevfs().OpenCount(), 1u);
    EXPECT_EQ(refused.Usbdevfs().OpenCount(), 0u);
    EXPECT_EQ(CUsbIO::iLibusbAttachCount, 0);
    std::string log = Log();
    // The refused device's line is followed by its verdict.
    std::vector<std::string> lines = SplitCrLf(log);
    auto refusedLine = std::find_if(lines.begin(), lines.end(), [](const std::string &line) {
        // The ending is 17 characters long. The size test comes first because size() - 17 is
        // unsigned and would wrap around on a shorter line.
        return line.size() > 17 && line.compare(line.size() - 17, 17, " USB ID=1234:4444") == 0;
    });
    ASSERT_NE(refusedLine, lines.end());
    // Must stop the test if the line is the last one, since the next check reads the line after
    // it.
    ASSERT_NE(refusedLine + 1, lines.end());
    EXPECT_THAT(*(refusedLine + 1), ::testing::EndsWith("Not match."));
    EXPECT_THAT(log, HasSubstr("Record device info SerialNumber = SN01\r\n"));
    EXPECT_THAT(log, HasSubstr("<=CUsbIO::GetDeviceList\r\n"));
}

TEST_F(UsbTest, DeviceWithoutSerialNumberHasTheShortTarget)
{
    kqsim::ScannerModel model;
    // No serial is given, so the target string ends after the product id, without a trailing
    // colon.
    Add(model);
    std::unique_ptr<CScannerManager> manager = BuildManager();
    ASSERT_EQ(manager->GetItemCount(), 1u);
    uint32_t handle = 0;
    EXPECT_TRUE(manager->FindDeviceHandle("usb:0x1234:0x5678", &handle));
    EXPECT_EQ(handle, 1u);
    EXPECT_STREQ(manager->GetTargetScannerItem(1)->DeviceInfo.SerialNumber, "");
}

TEST_F(UsbTest, DeviceWakingFromSuspendIsWaitedForItsStrings)
{
    kqsim::ScannerModel model;
    // The first string read finds the device asleep. The driver must wait and read again rather
    // than keep the answer it got.
    Add(model, "SN01").Function().SetAsleepReads(1);
    std::vector<Listed> listed = ListBus();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].vendor, "KQSIM");
    EXPECT_EQ(listed[0].serial, "SN01");
    std::string log = Log();
    // The number in brackets is the length of the text: 8 for "S3 sleep", then 5 for "KQSIM" once
    // the device is awake.
    EXPECT_THAT(log, HasSubstr("szVendorName(8): S3 sleep\r\n"));
    EXPECT_THAT(log, HasSubstr("Halvi S3 wakeup...\r\n"));
    EXPECT_THAT(log, HasSubstr("szVendorName(5): KQSIM\r\n"));
}

TEST_F(UsbTest, EmptyBusAndFailedAllocationGiveNoRecords)
{
    EXPECT_TRUE(ListBus().empty());
    kqsim::ScannerModel model;
    Add(model, "SN01");
    // The device is on the bus by now, so the empty list can only come from the failed allocation.
    kq::seams::FailNthAllocation(1);
    EXPECT_TRUE(ListBus().empty());
    // Switches the failure off again, so that it does not reach code that runs later in the same
    // process.
    kq::seams::FailNthAllocation(0);
    // Checked after the failed listing as well: the early way out must also give back its hold on
    // libusb.
    EXPECT_EQ(CUsbIO::iLibusbAttachCount, 0);
}
