// Target strings (their text forms and their parser), the matching rule of
// the device configuration table, and the built-in table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/io/CDeviceDescription.h"
#include "driver/io/DeviceConfiguration.h"
#include "driver/io/device_target.h"
#include "driver/models/CScanner.h"
#include "tests/driver/models/case_name.h"

namespace {

// Builds a device with one id pair, for any interface type the caller names. The braces zero
// everything else, so the second pair of a dual device is 0 until the caller sets it. strcpy does
// not check lengths: the serial has to fit its field with its NUL.
KqDrvDeviceInformation Usb(int32_t type, uint16_t vid, uint16_t pid, const char *serial = "")
{
    KqDrvDeviceInformation info{};
    info.dwInterfaceType = type;
    info.ids.usb.VID = vid;
    info.ids.usb.PID = pid;
    std::strcpy(info.SerialNumber, serial);
    return info;
}

// Builds a device known by two texts, as SCSI and Firewire devices are. The first field holds 8
// bytes, so first may have at most 7 characters.
KqDrvDeviceInformation Texts(int32_t type, const char *first, const char *second, const char *serial = "")
{
    KqDrvDeviceInformation info{};
    info.dwInterfaceType = type;
    std::strcpy(info.ids.text.szFirst, first);
    std::strcpy(info.ids.text.szSecond, second);
    std::strcpy(info.SerialNumber, serial);
    return info;
}

// For a network device the ids hold the address and port, so the vendor and model go into the
// separate name fields. The address has its first octet in the low byte.
KqDrvDeviceInformation Tcpip(uint32_t address, uint16_t port, const char *vendor, const char *model,
                             const char *serial = "")
{
    KqDrvDeviceInformation info{};
    info.dwInterfaceType = KQ_INTERFACE_TCPIP;
    info.ids.tcpip.dwAddress = address;
    info.ids.tcpip.wPort = port;
    std::strcpy(info.VendorName, vendor);
    std::strcpy(info.ModelName, model);
    std::strcpy(info.SerialNumber, serial);
    return info;
}

// Takes the device by value because FillDeviceName writes its result into the DeviceName field of
// the structure it is given; the caller's copy stays as it was.
std::string TargetOf(KqDrvDeviceInformation info)
{
    CDeviceDescription::FillDeviceName(&info);
    return info.DeviceName;
}

}  // namespace

struct TargetCase {
    const char *name;
    KqDrvDeviceInformation info;
    const char *target;
};

class TargetStringTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetStringTest, HasTheFormOfItsInterface) { EXPECT_EQ(TargetOf(GetParam().info), GetParam().target); }

INSTANTIATE_TEST_SUITE_P(
    Forms, TargetStringTest,
    ::testing::Values(
        TargetCase{"UsbWithSerial", Usb(KQ_INTERFACE_USB, 0x1234, 0x5678, "SN01"), "usb:0x1234:0x5678:SN01"},
        TargetCase{"UsbWithoutSerial", Usb(KQ_INTERFACE_USB, 0x1234, 0x5678), "usb:0x1234:0x5678"},
        TargetCase{"HexDigitsUpperCase", Usb(KQ_INTERFACE_USB, 0xabcd, 0x00ef), "usb:0xABCD:0x00EF"},
        TargetCase{"Virtual", Usb(KQ_INTERFACE_VIRTUAL, 0x04F3, 0x0101, "X1"), "virtual:0x04F3:0x0101:X1"},
        TargetCase{"Scsi", Texts(KQ_INTERFACE_SCSI, "VEND", "MODEL 9", "S"), "scsi:VEND:MODEL 9:S"},
        TargetCase{"FirewireIsWrittenAsScsi", Texts(KQ_INTERFACE_FIREWIRE, "V", "M"), "scsi:V:M"},
        TargetCase{"DualUsb",
                   [] {
                       KqDrvDeviceInformation i = Usb(KQ_INTERFACE_DUAL_USB, 1, 2);
                       // Usb() fills only the first pair; the second is set here, with small
                       // values that show the padding to four digits.
                       i.ids.usb.VID2 = 0x30;
                       i.ids.usb.PID2 = 0xF4;
                       return i;
                   }(),
                   "dualusb:0x0001:0x0002:0x0030:0x00F4"},
        TargetCase{"TcpipOctetsFromTheLowByte", Tcpip(0x0100A8C0, 8080, "Ven", "Mod", "SN"),
                   "tcpip:192.168.0.1:8080:Ven:Mod:SN"},
        TargetCase{"OtherTypeHasNoSerial", Usb(0x77, 1, 2, "SN"), "???"}),
    CaseName());

TEST(TargetString, FieldsWithoutEndAreReadOnlyToTheirSize)
{
    KqDrvDeviceInformation info = Texts(KQ_INTERFACE_SCSI, "", "");
    // Fills both texts to their last byte with no NUL, so only the field sizes can stop the
    // reading.
    std::memset(info.ids.raw, 'A', sizeof info.ids.raw);
    std::memset(info.SerialNumber, 'S', sizeof info.SerialNumber);
    std::string target = TargetOf(info);
    // The prefix, the 8 and 120 characters of the texts and two colons take 5 + 8 + 1 + 120 + 1 =
    // 135 characters. That leaves 255 - 135 = 120 for the serial before the name is cut to make
    // room for its NUL.
    EXPECT_EQ(target, "scsi:" + std::string(8, 'A') + ":" + std::string(120, 'A') + ":" + std::string(120, 'S'));
    EXPECT_EQ(target.size(), 255u);  // cut to the 256-byte field
}

// What a target should parse to. When first is null the ids are compared, otherwise the two texts.
// Ids that a case leaves out are 0, so a second pair that is set by mistake is caught as well.
struct ParseCase {
    const char *name;
    const char *target;
    uint32_t type;
    uint16_t ids[4];
    const char *first;
    const char *second;
    const char *serial;
};

class TargetParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TargetParseTest, KeepsTheFieldsOfItsInterface)
{
    const ParseCase &c = GetParam();
    CDeviceDescription d(c.target);
    EXPECT_EQ(d.dwInterfaceType, c.type);
    // A parsed target names a device and not a model: its class is a placeholder and it has no
    // function to create a scanner.
    EXPECT_STREQ(d.szModelClass, "?");
    EXPECT_EQ(d.pfnCreate, nullptr);
    if (c.first != nullptr) {
        EXPECT_STREQ(d.FirstText(), c.first);
        EXPECT_STREQ(d.SecondText(), c.second);
    } else {
        uint16_t vid = d.ids.usb.VID, pid = d.ids.usb.PID, vid2 = d.ids.usb.VID2, pid2 = d.ids.usb.PID2;
        EXPECT_EQ(vid, c.ids[0]);
        EXPECT_EQ(pid, c.ids[1]);
        EXPECT_EQ(vid2, c.ids[2]);
        EXPECT_EQ(pid2, c.ids[3]);
    }
    EXPECT_STREQ(d.SerialNumber, c.serial);
}

// The cases keep bare char pointers, so these strings have to outlive them; a temporary would be
// gone before the tests run. The serial may have 127 characters, and 128 is the first length
// refused.
const std::string kLongSerial = "usb:1:2:" + std::string(128, 's');
const std::string kMaxSerial = "usb:1:2:" + std::string(127, 's');
const std::string kSerial127(127, 's');

// Numbers take their base from their prefix, so 010 is octal 8 while 10 stays ten. Two kinds of
// target end with type 0: a text that names no interface is kept as a serial number, but a known
// interface with a field out of range loses everything, its serial included. A missing field is no
// error and stays 0 or empty.
INSTANTIATE_TEST_SUITE_P(
    Forms, TargetParseTest,
    ::testing::Values(
        ParseCase{"Usb", "usb:0x1234:0x5678:SN01", KQ_INTERFACE_USB, {0x1234, 0x5678}, nullptr, nullptr, "SN01"},
        ParseCase{"InterfaceInAnyCase", "USB:0X1234:0x5678", KQ_INTERFACE_USB, {0x1234, 0x5678}, nullptr, nullptr, ""},
        ParseCase{"NumbersWithAutomaticBase", "virtual:010:10", KQ_INTERFACE_VIRTUAL, {8, 10}, nullptr, nullptr, ""},
        ParseCase{"MissingFieldsStayEmpty", "usb:0x12", KQ_INTERFACE_USB, {0x12, 0}, nullptr, nullptr, ""},
        ParseCase{"Scsi", "scsi:VEND:MODEL:S9", KQ_INTERFACE_SCSI, {}, "VEND", "MODEL", "S9"},
        ParseCase{
            "TcpipKeepsNotTheAddress", "tcpip:10.0.0.1:80:Ven:Mod:SN", KQ_INTERFACE_TCPIP, {}, "Ven", "Mod", "SN"},
        ParseCase{"DualUsb", "dualusb:1:2:3:4:SN", KQ_INTERFACE_DUAL_USB, {1, 2, 3, 4}, nullptr, nullptr, "SN"},
        ParseCase{"AnythingElseIsASerialNumber", "SN-77", 0, {}, nullptr, nullptr, "SN-77"},
        ParseCase{"Empty", "", 0, {}, nullptr, nullptr, ""},
        ParseCase{"IdTooLargeMatchesNothing", "usb:0x10000:1:SN", 0, {}, nullptr, nullptr, ""},
        ParseCase{"NegativeIdMatchesNothing", "usb:-1:1", 0, {}, nullptr, nullptr, ""},
        ParseCase{"FirstTextTooLongMatchesNothing", "scsi:VENDORXX:M", 0, {}, nullptr, nullptr, ""},
        ParseCase{"SerialTooLongMatchesNothing", kLongSerial.c_str(), 0, {}, nullptr, nullptr, ""},
        ParseCase{
            "SerialOfMostLength", kMaxSerial.c_str(), KQ_INTERFACE_USB, {1, 2}, nullptr, nullptr, kSerial127.c_str()},
        ParseCase{"FieldsPastTheSerialAreIgnored", "usb:1:2:SN:x:y", KQ_INTERFACE_USB, {1, 2}, nullptr, nullptr, "SN"}),
    CaseName());

TEST(TargetParse, OnlyTheFirst256CharactersAreRead)
{
    // The serial number begins inside the first 256 characters and is cut
    // there, so the target is held whole up to that point.
    std::string target = "usb:1:2:" + std::string(100, 'a') + std::string(300, 'b');
    CDeviceDescription d(target.c_str());
    // 8 characters of prefix leave 248 of the serial, more than its field holds.
    EXPECT_EQ(d.dwInterfaceType, 0u);
    // This target has 369 characters, but its serial ends at the colon after 68, well inside the
    // part that is read. Only ignored fields are cut off.
    std::string shorter = "usb:1:2:" + std::string(60, 'a') + ":" + std::string(300, ':');
    CDeviceDescription e(shorter.c_str());
    EXPECT_EQ(e.dwInterfaceType, static_cast<uint32_t>(KQ_INTERFACE_USB));
    EXPECT_EQ(std::string(e.SerialNumber), std::string(60, 'a'));
}

TEST(TargetParse, EveryTargetStringParsesBackToADescriptionThatAcceptsItsDevice)
{
    // The ids include the largest and the smallest value (0xFFFF and 0), and the devices come with
    // and without a serial, so both forms of the target go through FillDeviceName, the parser and
    // CheckMatch.
    for (const KqDrvDeviceInformation &info :
         {Usb(KQ_INTERFACE_USB, 0x1234, 0x5678, "SN01"), Usb(KQ_INTERFACE_VIRTUAL, 0xFFFF, 0, "a"),
          Usb(KQ_INTERFACE_USB, 1, 2), Texts(KQ_INTERFACE_SCSI, "V", "M", "S")}) {
        std::string target = TargetOf(info);
        CDeviceDescription d(target.c_str());
        EXPECT_TRUE(d.CheckMatch(&info)) << target;
    }
}

// An entry of the table, a device offered to it, and whether the entry takes it.
struct MatchCase {
    const char *name;
    CDeviceDescription entry;
    KqDrvDeviceInformation device;
    bool accepted;
};

class MatchRuleTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchRuleTest, DecidesAsTheRuleSays)
{
    EXPECT_EQ(GetParam().entry.CheckMatch(&GetParam().device), GetParam().accepted);
}

// The constructor takes no serial, so it is copied in afterwards and has to fit the field. The
// class "M" and the null create function play no part in matching.
CDeviceDescription UsbEntry(uint16_t vid, uint16_t pid, const char *serial = "")
{
    CDeviceDescription d(KQ_INTERFACE_USB, "M", nullptr, vid, pid);
    std::strcpy(d.SerialNumber, serial);
    return d;
}

// Serials decide only when both sides have one: an entry with SN1 takes a device without a serial
// but not one with SN2. Serials are compared exactly, vendor and model texts in any case. An entry
// for USB also takes the virtual device with the same ids, and one for SCSI takes a Firewire
// device by its first text, whatever the second is. Against an entry of another type, a SCSI
// device is compared by its second text. An empty first text in a TCPIP entry takes any vendor.
INSTANTIATE_TEST_SUITE_P(
    Rules, MatchRuleTest,
    ::testing::Values(
        MatchCase{"SameIds", UsbEntry(1, 2), Usb(KQ_INTERFACE_USB, 1, 2, "ANY"), true},
        MatchCase{"OtherPid", UsbEntry(1, 2), Usb(KQ_INTERFACE_USB, 1, 3), false},
        MatchCase{"UsbEntryAcceptsTheVirtualDevice", UsbEntry(1, 2), Usb(KQ_INTERFACE_VIRTUAL, 1, 2), true},
        MatchCase{"SerialMustEqual", UsbEntry(1, 2, "SN1"), Usb(KQ_INTERFACE_USB, 1, 2, "SN2"), false},
        MatchCase{"SerialComparedExactly", UsbEntry(1, 2, "SN1"), Usb(KQ_INTERFACE_USB, 1, 2, "sn1"), false},
        MatchCase{"EqualSerial", UsbEntry(1, 2, "SN1"), Usb(KQ_INTERFACE_USB, 1, 2, "SN1"), true},
        MatchCase{"DeviceWithoutSerial", UsbEntry(1, 2, "SN1"), Usb(KQ_INTERFACE_USB, 1, 2), true},
        MatchCase{"ScsiFirstTextAnyCase", CDeviceDescription(KQ_INTERFACE_SCSI, "M", nullptr, "ven", "x"),
                  Texts(KQ_INTERFACE_FIREWIRE, "VEN", "y"), true},
        MatchCase{"ScsiOtherFirstText", CDeviceDescription(KQ_INTERFACE_SCSI, "M", nullptr, "ven", "x"),
                  Texts(KQ_INTERFACE_SCSI, "OTH", "x"), false},
        MatchCase{"ScsiDeviceAgainstAnotherTypeBySecondText",
                  CDeviceDescription(KQ_INTERFACE_TCPIP, "M", nullptr, "a", "Model"),
                  Texts(KQ_INTERFACE_SCSI, "b", "MODEL"), true},
        MatchCase{"DualUsbAllFour", CDeviceDescription(KQ_INTERFACE_DUAL_USB, "M", nullptr, 1, 2, 3, 4),
                  [] {
                      // Equal to the entry in all four ids.
                      KqDrvDeviceInformation i = Usb(KQ_INTERFACE_DUAL_USB, 1, 2);
                      i.ids.usb.VID2 = 3;
                      i.ids.usb.PID2 = 4;
                      return i;
                  }(),
                  true},
        MatchCase{"DualUsbOneDiffers", CDeviceDescription(KQ_INTERFACE_DUAL_USB, "M", nullptr, 1, 2, 3, 5),
                  [] {
                      // The same device again; the entry above differs from it only in its last
                      // id, 5 against 4, which is enough to refuse it.
                      KqDrvDeviceInformation i = Usb(KQ_INTERFACE_DUAL_USB, 1, 2);
                      i.ids.usb.VID2 = 3;
                      i.ids.usb.PID2 = 4;
                      return i;
                  }(),
                  false},
        MatchCase{"TcpipEmptyFirstTextAcceptsAll", CDeviceDescription(KQ_INTERFACE_TCPIP, "M", nullptr, "", ""),
                  Tcpip(1, 2, "Any", "Thing"), true},
        MatchCase{"TcpipVendorAnyCase", CDeviceDescription(KQ_INTERFACE_TCPIP, "M", nullptr, "acme", ""),
                  Tcpip(1, 2, "ACME", "Thing"), true},
        MatchCase{"TcpipOtherVendor", CDeviceDescription(KQ_INTERFACE_TCPIP, "M", nullptr, "acme", ""),
                  Tcpip(1, 2, "Other", "Thing"), false},
        MatchCase{"TcpipAgainstUsbEntry", UsbEntry(0, 0), Tcpip(1, 2, "", ""), false},
        MatchCase{"UnknownDeviceType", UsbEntry(1, 2), Usb(0x55, 1, 2), false}),
    CaseName());

TEST(MatchRule, AnotherDescriptionStandsForTheDeviceWithoutItsSerial)
{
    CDeviceDescription entry = UsbEntry(1, 2, "SN1");
    // The serial differs from the entry's SN1 and still does not matter, because a description
    // stands here in place of a device. The virtual type is taken by the USB entry just as it is
    // from a device.
    CDeviceDescription target("virtual:1:2:OTHER");
    EXPECT_TRUE(entry.CheckMatch(&target));
    // The ids still count between two descriptions: product 3 does not match 2.
    CDeviceDescription other("usb:1:3");
    EXPECT_FALSE(entry.CheckMatch(&other));
}

struct DescriptionCase {
    const char *name;
    CDeviceDescription d;
    const char *text;
};

class DescriptionStringTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionStringTest, NamesTheDevice)
{
    // GetDescriptionString is not told the size of the buffer, so the caller has to provide enough
    // room.
    char text[512];
    int n = GetParam().d.GetDescriptionString(text);
    EXPECT_STREQ(text, GetParam().text);
    // The return value is the length of the text without its NUL.
    EXPECT_EQ(n, static_cast<int>(std::strlen(GetParam().text)));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DescriptionStringTest,
    ::testing::Values(DescriptionCase{"None", CDeviceDescription(), "None"},
                      DescriptionCase{"Usb", UsbEntry(0xab, 0x1234), "USB 00AB:1234"},
                      DescriptionCase{"Scsi", CDeviceDescription(2, nullptr, nullptr, "V", "M"), "SCSI V M"},
                      DescriptionCase{"Firewire", CDeviceDescription(3, nullptr, nullptr, "V", "M"), "Firewire V M"},
                      DescriptionCase{"DualUsb", CDeviceDescription(0x101, nullptr, nullptr, 1, 2, 3, 4),
                                      "Dual USB 0001:0002+0003:0004"},
                      DescriptionCase{"Tcpip", CDeviceDescription(0x201, nullptr, nullptr, "V", "M"), "TCPIP V M"},
                      DescriptionCase{"Virtual", CDeviceDescription(0xF01, nullptr, nullptr, 5, 6),
                                      "Virtual USB 0005:0006"},
                      DescriptionCase{"Other", CDeviceDescription(9, nullptr, nullptr, 5, 6), "???"}),
    CaseName());

// With a buffer this description would give the 4 characters of None, so the 0 comes from the null
// pointer.
TEST(DescriptionString, NullTextGivesZero) { EXPECT_EQ(CDeviceDescription().GetDescriptionString(nullptr), 0); }

TEST(DefaultDeviceTable, AcceptsTheConfiguredIdsOverUsbAndTheCompanionService)
{
    EXPECT_STREQ(DeviceConfigurationArray[0].szModelClass, "CRavusk_DynamicRes");
    // Type 0 names no interface, so the entry at index 0 is the only configured device up to this
    // point.
    EXPECT_EQ(DeviceConfigurationArray[1].dwInterfaceType, 0u);
    KqDrvDeviceInformation usb = Usb(KQ_INTERFACE_USB, kDefaultDeviceVID, kDefaultDevicePID, "any");
    KqDrvDeviceInformation virt = Usb(KQ_INTERFACE_VIRTUAL, kDefaultDeviceVID, kDefaultDevicePID);
    // One product id further is enough to fall outside the table.
    KqDrvDeviceInformation other = Usb(KQ_INTERFACE_USB, kDefaultDeviceVID, kDefaultDevicePID + 1);
    EXPECT_TRUE(MatchDefaultDeviceArray(&usb));
    EXPECT_TRUE(MatchDefaultDeviceArray(&virt));
    EXPECT_FALSE(MatchDefaultDeviceArray(&other));
    // The entry found for the device supplies the function that builds its scanner. The caller
    // owns the result and has to delete it, as is done below.
    CScanner *model = FindDeviceConfiguration(&usb)->pfnCreate();
    ASSERT_NE(model, nullptr);
    delete model;
}
