// Opening a USB scanner: the device found again by its ids and serial
// number, the interface and endpoints chosen from its descriptors, the
// configuration set on an unconfigured device, and the shared libusb context.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/driver/io/usb/usb_fixture.h"

using kqsim::kUsbClassPrinterInterface;
using kqsim::kUsbClassVendor;
using kqsim::UsbDeviceShape;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The position of a class in the list becomes its interface number, so {printer, vendor} puts the
// vendor interface at 1.
UsbDeviceShape WithInterfaces(std::vector<uint8_t> classes, bool interrupt = true)
{
    UsbDeviceShape shape;
    shape.interfaceClasses = std::move(classes);
    shape.interruptEndpoint = interrupt;
    return shape;
}

struct InterfaceCase {
    const char *name;
    std::vector<uint8_t> classes;
    uint32_t interface;  // the one the driver claims
    // Endpoint addresses as USB descriptors give them: bit 7 set means device to host and the low
    // four bits are the endpoint number, so 0x84 is endpoint 4 inward and 0x05 is endpoint 5
    // outward.
    uint32_t bulkIn, bulkOut, interruptIn;
};

class InterfaceChoiceTest : public UsbTest, public ::testing::WithParamInterface<InterfaceCase> {};

// The simulated device numbers its endpoints on across interfaces: interface 0 has 1 to 3 and
// interface 1 has 4 to 6, so the expected pipes tell which interface was taken. A lone
// printer-class interface is accepted, but a vendor one wins where both exist.
const InterfaceCase kInterfaceCases[] = {
    {"VendorOnly", {kUsbClassVendor}, 0, 0x81, 0x02, 0x83},
    {"PrinterThenVendor", {kUsbClassPrinterInterface, kUsbClassVendor}, 1, 0x84, 0x05, 0x86},
    {"OnlyInterfaceWhateverItsClass", {kUsbClassPrinterInterface}, 0, 0x81, 0x02, 0x83},
    {"VendorBeforeOthers", {kUsbClassVendor, kUsbClassPrinterInterface}, 0, 0x81, 0x02, 0x83},
};

}  // namespace

TEST_P(InterfaceChoiceTest, DeviceIsDrivenThroughTheScannerInterface)
{
    const InterfaceCase &c = GetParam();
    kqsim::ScannerModel model;
    Add(model, "", WithInterfaces(c.classes));
    std::unique_ptr<CUsbIO> io = Open();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->pUsbHandle->dwInterfaceNumber, c.interface);
    EXPECT_EQ(io->pUsbHandle->dwBulkInPipe, c.bulkIn);
    EXPECT_EQ(io->pUsbHandle->dwBulkOutPipe, c.bulkOut);
    EXPECT_EQ(io->pUsbHandle->dwInterruptInPipe, c.interruptIn);
    EXPECT_TRUE(io->pUsbHandle->blClaimed);
    // The device's function answers only on that interface's endpoints.
    EXPECT_TRUE(io->ReserveUnit(0)) << io->lErrorCode;
    EXPECT_STREQ(io->szLinkText, "USB");
    EXPECT_STREQ(io->szBusText, "USB");
}

INSTANTIATE_TEST_SUITE_P(Shapes, InterfaceChoiceTest, ::testing::ValuesIn(kInterfaceCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(UsbTest, PrinterInterfaceIsSkippedWithItsLogLine)
{
    kqsim::ScannerModel model;
    Add(model, "", WithInterfaces({kUsbClassPrinterInterface, kUsbClassVendor}));
    ASSERT_NE(Open(), nullptr);
    std::string log = Log();
    EXPECT_THAT(log, HasSubstr("=>LibUsb-1.0: num of interfaces: 2\r\n"));
    EXPECT_THAT(log, HasSubstr("=>LibUsb-1.0: checking interface[0] class:0x7\r\n"));
    EXPECT_THAT(log, HasSubstr("=>LibUsb-1.0: printer interface class founded.(MFP)\r\n"));
    EXPECT_THAT(log, HasSubstr("=>LibUsb-1.0: checking interface[1] class:0xff\r\n"));
    EXPECT_THAT(log, HasSubstr("LibUsb_InitializeInterface - Bulk In Pipe Index = 0x84\r\n"));
}

TEST_F(UsbTest, DeviceWithOnlyPrinterInterfacesCannotBeOpened)
{
    kqsim::ScannerModel model;
    Add(model, "", WithInterfaces({kUsbClassPrinterInterface, kUsbClassPrinterInterface}));
    // InitializeDevice is called on a local object because Create returns just a null pointer on
    // failure, which leaves no lErrorCode to look at.
    CUsbIO io;
    KqDrvDeviceInformation info = UsbRecord(kVid, kPid, "");
    EXPECT_FALSE(io.InitializeDevice(&info));
    EXPECT_EQ(io.lErrorCode, KQ_ERR_NO_SCANNER);
    EXPECT_EQ(io.pUsbHandle, nullptr);
    EXPECT_THAT(Log(), HasSubstr("<=LibUsb_InitializeInterface false\r\n"));
}

TEST_F(UsbTest, DeviceWithoutInterruptEndpointOpensButCannotReadButtons)
{
    kqsim::ScannerModel model;
    Add(model, "", WithInterfaces({kUsbClassVendor}, false));
    std::unique_ptr<CUsbIO> io = Open();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->pUsbHandle->dwInterruptInPipe, 0u);
    EXPECT_THAT(Log(), HasSubstr("Warning: Interrupt End Point is missing...\r\n"));
    uint8_t status[7];
    EXPECT_FALSE(io->GetButtonStatus(status));
    // ReserveUnit works without the interrupt pipe, so its absence costs the buttons and not the
    // commands.
    EXPECT_TRUE(io->ReserveUnit(0)) << io->lErrorCode;
}

TEST_F(UsbTest, UnconfiguredDeviceIsOpenedWithItsFirstConfiguration)
{
    kqsim::ScannerModel model;
    UsbDeviceShape shape;
    shape.configured = false;
    kqsim::UsbSimDevice &device = Add(model, "", shape);
    std::unique_ptr<CUsbIO> io = Open();
    ASSERT_NE(io, nullptr);
    // Asked of the simulated device itself, so it proves that the request arrived; the log lines
    // below show the driver's view, from 0 (unconfigured) to 1.
    EXPECT_EQ(device.Function().Configuration(), 1);
    std::string log = Log();
    EXPECT_THAT(log, HasSubstr("  libusb_get_configuration config = 0\r\n"));
    EXPECT_THAT(log, HasSubstr(" libusb_set_configuration config to 1\r\n"));
    EXPECT_TRUE(io->ReserveUnit(0)) << io->lErrorCode;
}

TEST_F(UsbTest, TargetWithTheSecondSerialOpensTheSecondDevice)
{
    kqsim::ScannerModel first, second;
    Add(first, "SN01");
    Add(second, "SN02");
    std::unique_ptr<CUsbIO> io = Open("SN02");
    ASSERT_NE(io, nullptr);
    ASSERT_TRUE(io->ReserveUnit(0)) << io->lErrorCode;
    // Opening sends no device command, so the counts come from the single ReserveUnit: 0 on the
    // first scanner and 1 on the second.
    EXPECT_EQ(first.CommandCount(), 0u);
    EXPECT_EQ(second.CommandCount(), 1u);
    EXPECT_STREQ(io->DeviceInfo.SerialNumber, "SN02");
}

TEST_F(UsbTest, RecordWithoutSerialOpensTheFirstListedDeviceWithItsIds)
{
    kqsim::ScannerModel other, first, second;
    // Shares the vendor id but not the product id, so a match by vendor alone could open it and
    // would show in its command count.
    Add(other, "SN00", [] {
        UsbDeviceShape shape;
        shape.wProductId = 0x1111;
        return shape;
    }());
    Add(first, "SN01");
    Add(second, "SN02");
    KqDrvDeviceInformation *records = nullptr;
    uint32_t count = 0;
    // No listing order is assumed: the test takes the first record with kPid from the driver's own
    // list and expects Open to pick the same device. The serial is kept in a std::string because
    // the records are freed before it is used.
    CUsbIO::GetDeviceList(&records, &count);
    std::string firstListed;
    for (uint32_t i = 0; i < count && firstListed.empty(); ++i)
        if (records[i].ids.usb.PID == kPid) firstListed = records[i].SerialNumber;
    FreeDeviceInformationArray(records);
    ASSERT_FALSE(firstListed.empty());

    std::unique_ptr<CUsbIO> io = Open();
    ASSERT_NE(io, nullptr);
    ASSERT_TRUE(io->ReserveUnit(0)) << io->lErrorCode;
    kqsim::ScannerModel &opened = firstListed == "SN01" ? first : second;
    EXPECT_EQ(opened.CommandCount(), 1u);
    EXPECT_EQ(other.CommandCount(), 0u);
}

TEST_F(UsbTest, DeviceNotFoundAgainGivesNoScannerAndReleasesTheContext)
{
    kqsim::ScannerModel model;
    Add(model, "SN01");
    // The second serial differs from the existing one in case alone, so the comparison has to be
    // case-sensitive.
    for (const char *serial : {"SN09", "sn01"}) {
        CUsbIO io;
        KqDrvDeviceInformation info = UsbRecord(kVid, kPid, serial);
        EXPECT_FALSE(io.InitializeDevice(&info)) << serial;
        EXPECT_EQ(io.lErrorCode, KQ_ERR_NO_SCANNER);
        // Checked while `io` still exists: a failed InitializeDevice gives back its context
        // reference itself and does not leave that to the destructor.
        EXPECT_EQ(CUsbIO::iLibusbAttachCount, 0);
        EXPECT_EQ(CUsbIO::pContext, nullptr);
    }
    KqDrvDeviceInformation info = UsbRecord(kVid, 0x9999, "");
    EXPECT_EQ(CUsbIO::Create(&info), nullptr);
}

TEST_F(UsbTest, ContextLivesWhileAnyUsbObjectIsOpen)
{
    kqsim::ScannerModel first, second;
    Add(first, "SN01");
    Add(second, "SN02");
    std::unique_ptr<CUsbIO> a = Open("SN01");
    std::unique_ptr<CUsbIO> b = Open("SN02");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CUsbIO::iLibusbAttachCount, 2);
    // Count and context are static, shared by both objects. Closing the first takes the count from
    // 2 to 1 and must leave the context usable for `b`; the last close frees it.
    a.reset();
    EXPECT_EQ(CUsbIO::iLibusbAttachCount, 1);
    EXPECT_NE(CUsbIO::pContext, nullptr);
    EXPECT_TRUE(b->ReserveUnit(0)) << b->lErrorCode;
    b.reset();
    EXPECT_EQ(CUsbIO::iLibusbAttachCount, 0);
    EXPECT_EQ(CUsbIO::pContext, nullptr);
}

TEST_F(UsbTest, ReopenThroughTheIoLockKeepsOneContextReference)
{
    kqsim::ScannerModel model;
    kqsim::UsbSimDevice &device = Add(model, "SN01");
    std::unique_ptr<CUsbIO> io = Open("SN01");
    ASSERT_NE(io, nullptr);
    ASSERT_TRUE(io->TerminateDevice());
    EXPECT_EQ(CUsbIO::iLibusbAttachCount, 0);
    ASSERT_TRUE(io->InitializeDevice(&io->DeviceInfo));
    // This call finds the object already open. It opens the device anew, yet the count stays 1, so
    // the earlier reference has to be given back. The argument is the object's own DeviceInfo,
    // which must therefore survive the reopening.
    ASSERT_TRUE(io->InitializeDevice(&io->DeviceInfo));
    EXPECT_EQ(CUsbIO::iLibusbAttachCount, 1);
    EXPECT_TRUE(io->ReserveUnit(0)) << io->lErrorCode;
    EXPECT_EQ(device.Usbdevfs().OpenCount(), 3u);  // the first open and the two reopens
}

TEST_F(UsbTest, ClosedObjectFailsCommandsWithoutTouchingTheBus)
{
    kqsim::ScannerModel model;
    Add(model);
    std::unique_ptr<CUsbIO> io = Open();
    ASSERT_NE(io, nullptr);
    // The object outlives its device handle here, and the command has to stop at the null handle
    // before anything is sent.
    io->TerminateDevice();
    EXPECT_FALSE(io->ReserveUnit(0));
    EXPECT_EQ(io->lErrorCode, KQ_ERR_SYSTEM);
    EXPECT_THAT(Log(), HasSubstr("NULL handle.\r\n"));
    EXPECT_EQ(model.CommandCount(), 0u);
}
