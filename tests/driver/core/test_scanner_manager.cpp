// The scanner manager over simulated devices handed in through the
// transport-table seam: records, handles, lookups and what a device that
// cannot be opened leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>

#include "driver/core/CScannerManager.h"
#include "driver/core/driver_state.h"
#include "driver/core/test_seams.h"
#include "driver/io/DeviceConfiguration.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "kqdriver.h"
#include "sim/sim_bus.h"
#include "sim/sim_io_object.h"
#include "tests/driver/core/log_fixture.h"

namespace {

// Counts the model objects alive, so a test sees each one deleted.
class CountedScanner : public CScanner {
public:
    CountedScanner() { ++alive; }
    ~CountedScanner() override { --alive; }
    static int alive;
};
int CountedScanner::alive = 0;

// While this is true the factory returns null instead of a model. It is global and so outlives a
// test, which is why TearDown puts it back to false.
bool gRefuseModel = false;
int gThrowingModels = 0;  // the next this many factory calls throw, as a failed allocation does
// The throwing counter is looked at before the refusal flag and goes down before the throw, so a
// value of 1 makes one call fail and the next one succeed. No CountedScanner is constructed on
// either failing path, so alive stays as it was.
CScanner *MakeModel()
{
    if (gThrowingModels > 0) {
        --gThrowingModels;
        throw std::bad_alloc();
    }
    return gRefuseModel ? nullptr : new CountedScanner();
}

// Works on its own copy of the entry, so it can be used inside the table's initialiser. The serial
// must fit the entry's SerialNumber field with its ending zero, as strcpy checks nothing.
CDeviceDescription WithSerial(CDeviceDescription entry, const char *serial)
{
    std::strcpy(entry.SerialNumber, serial);
    return entry;
}

// The 0x5678 entry has no serial number and takes a device with any serial, even an empty one. The
// 0x9999 entry takes only the serial "ONLY".
const CDeviceDescription kMatchTable[] = {
    CDeviceDescription(KQ_INTERFACE_USB, "Counted", MakeModel, 0x1234, 0x5678),
    WithSerial(CDeviceDescription(KQ_INTERFACE_USB, "Counted", MakeModel, 0x1234, 0x9999), "ONLY"),
    CDeviceDescription(),
};

class ManagerTest : public LogDirTest {
protected:
    // Both tables have to be in place before Build, because the CScannerManager constructor itself
    // looks for devices and opens them.
    void SetUp() override
    {
        LogDirTest::SetUp();
        kq::seams::transportTable.store(kqsim::kSimTransportTable);
        kq::seams::deviceConfigurationTable.store(kMatchTable);
    }
    void TearDown() override
    {
        // The manager goes first: deleting it must bring the count of models down to zero, and its
        // IO objects must not outlive the simulated devices they talk to.
        manager.reset();
        EXPECT_EQ(CountedScanner::alive, 0);
        kqsim::SimBus::DetachAll();
        kq::seams::transportTable.store(nullptr);
        kq::seams::deviceConfigurationTable.store(nullptr);
        kq::seams::FailNthAllocation(0);
        gRefuseModel = false;
        gThrowingModels = 0;
        LogDirTest::TearDown();
    }
    void Attach(kqsim::ScannerModel &model, uint16_t pid, const char *serial, bool refuseCreate = false)
    {
        kqsim::SimBus::Attach(&model, kqsim::SimUsbDevice(0x1234, pid, serial), refuseCreate);
    }
    void Build() { manager = std::make_unique<CScannerManager>(); }
    // Returns 0 for a target that is not found. That cannot be mistaken for a real handle, since
    // the manager gives handles from 1 upwards.
    uint32_t HandleOf(const char *target)
    {
        uint32_t handle = 0;
        return manager->FindDeviceHandle(target, &handle) ? handle : 0;
    }

    // The models are declared before the manager, so they are destroyed after it and the bus never
    // leaves a manager with pointers to dead models.
    kqsim::ScannerModel first, second, third;
    std::unique_ptr<CScannerManager> manager;
};

}  // namespace

TEST_F(ManagerTest, MatchingDevicesGetRecordsAndHandlesInListOrder)
{
    Attach(first, 0x5678, "SN01");
    Attach(second, 0x4444, "SN02");  // matches no entry
    Attach(third, 0x5678, "");
    Build();
    EXPECT_EQ(manager->GetItemCount(), 2u);
    // The device with product 0x4444 is passed over before an IO object is made for it, so three
    // attached devices give two creations.
    EXPECT_EQ(kqsim::SimBus::CreatedCount(), 2u);
    EXPECT_EQ(CountedScanner::alive, 2);

    EXPECT_EQ(HandleOf("usb:0x1234:0x5678:SN01"), 1u);
    // An empty serial leaves out the last part of the name together with its colon. The third
    // device gets handle 2, not 3: handles count the matched devices, not the places on the bus.
    EXPECT_EQ(HandleOf("usb:0x1234:0x5678"), 2u);
    CScannerManagerScannerItem *one = manager->GetTargetScannerItem(1);
    CScannerManagerScannerItem *two = manager->GetTargetScannerItem(2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(one->DeviceInfo.SerialNumber, "SN01");
    EXPECT_EQ(one->pNextItem, two);
    EXPECT_NE(one->pIoObject, nullptr);
    EXPECT_NE(one->pScanner, nullptr);
    EXPECT_EQ(one->bPaddingValue[0], 220);  // records get their defaults
    // Handles 0 and 3 lie just outside the two given ones, and both must give null.
    EXPECT_EQ(manager->GetTargetScannerItem(0), nullptr);
    EXPECT_EQ(manager->GetTargetScannerItem(3), nullptr);

    // The record's IO object talks to its own device.
    ASSERT_TRUE(one->pIoObject->ReserveUnit(0));
    EXPECT_TRUE(first.IsReserved());
    EXPECT_FALSE(third.IsReserved());
}

TEST_F(ManagerTest, FindDeviceHandleIgnoresCaseAndFallsBackToTheFirstDevice)
{
    Attach(first, 0x5678, "SN01");
    Attach(second, 0x5678, "SN02");
    Build();
    EXPECT_EQ(HandleOf("USB:0X1234:0X5678:sn02"), 2u);
    EXPECT_EQ(HandleOf(nullptr), 1u);
    EXPECT_EQ(HandleOf(""), 1u);  // equals the empty second name of the first node
    // The name without its serial is not accepted as a prefix of a longer one, and the next check
    // shows that extra text after a full name is refused too.
    EXPECT_EQ(HandleOf("usb:0x1234:0x5678"), 0u);
    EXPECT_EQ(HandleOf("usb:0x1234:0x5678:SN02:more"), 0u);
    // 600 characters are far more than a node's name can hold, so no stored name can equal this
    // target.
    std::string longTarget(600, 'u');
    EXPECT_EQ(HandleOf(longTarget.c_str()), 0u);
}

TEST_F(ManagerTest, EmptyManagerFindsNoHandle)
{
    Build();
    EXPECT_EQ(manager->GetItemCount(), 0u);
    EXPECT_EQ(HandleOf(nullptr), 0u);
    EXPECT_EQ(manager->GetTargetScannerItem(1), nullptr);
}

TEST_F(ManagerTest, SerialNumberOfTheEntryMustMatchWhenItHasOne)
{
    Attach(first, 0x9999, "OTHER");
    Attach(second, 0x9999, "ONLY");
    Build();
    // The device "OTHER" comes first in the list but is skipped without using up a handle, so
    // "ONLY" gets handle 1.
    EXPECT_EQ(manager->GetItemCount(), 1u);
    EXPECT_EQ(HandleOf("usb:0x1234:0x9999:ONLY"), 1u);
}

TEST_F(ManagerTest, DeviceWhoseObjectsCannotBeMadeGetsNothingAndLeavesNothing)
{
    Attach(first, 0x5678, "IO-REFUSED", /*refuseCreate=*/true);
    Attach(second, 0x5678, "OPENS");
    Build();
    EXPECT_EQ(manager->GetItemCount(), 1u);
    EXPECT_EQ(HandleOf("usb:0x1234:0x5678:OPENS"), 1u);
    EXPECT_EQ(CountedScanner::alive, 1);  // the refused device's model object went again
    // The old manager must be gone before the next Build: make_unique constructs the new one
    // before the assignment deletes the old, and both would hold the same devices at once.
    manager.reset();

    gRefuseModel = true;
    Build();
    EXPECT_EQ(manager->GetItemCount(), 0u);
    EXPECT_EQ(HandleOf(nullptr), 0u);
}

TEST_F(ManagerTest, FactoryThatThrowsSkipsOnlyItsOwnDevice)
{
    Attach(first, 0x5678, "SN01");
    Attach(second, 0x5678, "SN02");
    // The first factory call throws and uses up the counter, so SN01 is dropped and SN02 is opened
    // as usual with handle 1.
    gThrowingModels = 1;
    Build();
    EXPECT_EQ(manager->GetItemCount(), 1u);
    EXPECT_EQ(HandleOf("usb:0x1234:0x5678:SN02"), 1u);
    EXPECT_EQ(HandleOf("usb:0x1234:0x5678:SN01"), 0u);
    // An IO object was created for SN01 as well, although its model failed. Only one record
    // remains, so a creation count of 2 is expected here.
    EXPECT_EQ(kqsim::SimBus::CreatedCount(), 2u);
    EXPECT_EQ(CountedScanner::alive, 1);
}

TEST_F(ManagerTest, RecordThatCannotBeAllocatedDeletesBothObjects)
{
    Attach(first, 0x5678, "SN01");
    // Allocations: the device list, the IO object, then the record.
    kq::seams::FailNthAllocation(3);
    Build();
    EXPECT_EQ(manager->GetItemCount(), 0u);
    EXPECT_EQ(kqsim::SimBus::CreatedCount(), 1u);
    EXPECT_EQ(CountedScanner::alive, 0);
}

TEST_F(ManagerTest, HandleNodeThatCannotBeAllocatedLeavesTheRecordWithoutAHandle)
{
    Attach(first, 0x5678, "SN01");
    Attach(second, 0x5678, "SN02");
    // The fourth counted allocation is the handle node of SN01, after the device list, its IO
    // object and its record. The record stays in the list, but handle 1 is still free and goes to
    // SN02.
    kq::seams::FailNthAllocation(4);
    Build();
    EXPECT_EQ(manager->GetItemCount(), 2u);
    EXPECT_EQ(HandleOf("usb:0x1234:0x5678:SN01"), 0u);
    EXPECT_EQ(HandleOf("usb:0x1234:0x5678:SN02"), 1u);
}

TEST_F(ManagerTest, FailedDeviceListListsNothing)
{
    Attach(first, 0x5678, "SN01");
    kq::seams::FailNthAllocation(1);
    Build();
    EXPECT_EQ(manager->GetItemCount(), 0u);
}

TEST_F(ManagerTest, RemovedHandleIsTheNextGivenAndNoHandleOutlivesItsRecord)
{
    Attach(first, 0x5678, "A");
    Attach(second, 0x5678, "B");
    Attach(third, 0x5678, "C");
    Build();
    // Fetched while handle 3 is valid, as the pointer is needed below to check the link and to
    // bind a second handle to the same record.
    CScannerManagerScannerItem *third_ = manager->GetTargetScannerItem(3);
    // Removing a handle also removes the record it leads to: the count falls from 3 to 2 and the
    // first record is linked straight to the third.
    manager->RemoveFromDeviceHandleMap(2);
    EXPECT_EQ(manager->GetItemCount(), 2u);
    EXPECT_EQ(manager->GetTargetScannerItem(2), nullptr);
    EXPECT_EQ(manager->GetFirstItem()->pNextItem, third_);

    KqDrvDeviceHandleMapNode node = {};
    std::strcpy(node.szTargetName, "again");
    node.pItem = third_;
    // The lowest free handle is given, so "again" gets 2 although 3 is in use. The third record
    // now has two handles, 2 and 3.
    manager->AddInDeviceHandleMap(node);
    EXPECT_EQ(HandleOf("again"), 2u);

    // Removing the tail keeps the list appendable.
    manager->RemoveFromDeviceHandleMap(3);
    EXPECT_EQ(HandleOf("again"), 0u);  // its record is gone, so is every handle of it
    EXPECT_EQ(manager->GetItemCount(), 1u);
    KqDrvDeviceInformation info = kqsim::SimUsbDevice(0x1234, 0x5678, "D");
    // The manager takes over both new objects. The test never deletes them, and TearDown expects
    // no model to be left.
    ASSERT_TRUE(manager->AddItem(new kqsim::SimIoObject(first), new CountedScanner(), &info));
    EXPECT_STREQ(manager->GetFirstItem()->pNextItem->DeviceInfo.SerialNumber, "D");
    EXPECT_EQ(manager->GetItemCount(), 2u);
}

TEST_F(ManagerTest, RemovedHandleIsFreedEvenWithoutARecord)
{
    Build();
    KqDrvDeviceHandleMapNode node = {};
    // The node's pItem is null here, so the handle has a name but no record. Removing it must
    // still free number 1 for the next node.
    std::strcpy(node.szTargetName, "unbound");
    manager->AddInDeviceHandleMap(node);
    ASSERT_EQ(HandleOf("unbound"), 1u);
    manager->RemoveFromDeviceHandleMap(1);
    EXPECT_EQ(HandleOf("unbound"), 0u);
    std::strcpy(node.szTargetName, "next");
    manager->AddInDeviceHandleMap(node);
    EXPECT_EQ(HandleOf("next"), 1u);
}

TEST_F(ManagerTest, HandlesStopAt127)
{
    Build();
    KqDrvDeviceHandleMapNode node = {};
    // The loop asks for one handle more than there are. Nodes dev1 to dev127 get the handles 1 to
    // 127, and dev128 is turned away without disturbing the others.
    for (int i = 1; i <= 128; ++i) {
        std::snprintf(node.szTargetName, sizeof node.szTargetName, "dev%d", i);
        manager->AddInDeviceHandleMap(node);
    }
    EXPECT_EQ(HandleOf("dev1"), 1u);
    EXPECT_EQ(HandleOf("dev127"), 127u);
    EXPECT_EQ(HandleOf("dev128"), 0u);
    // The full map is emptied with its flags: handle 1 is free again.
    manager->DeleteDeviceHandleMap();
    std::strcpy(node.szTargetName, "fresh");
    manager->AddInDeviceHandleMap(node);
    EXPECT_EQ(HandleOf("fresh"), 1u);
}

TEST_F(ManagerTest, NodeNamesAreCopiedBoundedEvenWhenTheyAreNotEnded)
{
    Build();
    KqDrvDeviceHandleMapNode node;
    // Fills the whole node, so its name has no ending zero. This also overwrites pItem with a
    // meaningless address, which is why it is set to null next.
    std::memset(&node, 'x', sizeof node);
    node.pItem = nullptr;
    manager->AddInDeviceHandleMap(node);
    // The stored name is cut to 255 characters and an ending zero. The capital X still matches
    // because the lookup ignores case.
    EXPECT_EQ(HandleOf(std::string(255, 'X').c_str()), 1u);
}

TEST_F(ManagerTest, DriverStartOpensTheSimulatedDevicesAndStopClosesThem)
{
    dir.Write("Debug.conf", "DebugLevel 1\nBufferedLog 0\n");
    Attach(first, 0x5678, "SN01");
    // The driver builds its own manager in the global pManager, so the fixture's manager stays
    // null in this test. The number passed here turns up as wCtrlID of each opened IO object that
    // is checked below.
    ASSERT_EQ(KQInitializeDriver(0x4321), 0);
    ASSERT_NE(pManager, nullptr);
    CScannerManagerScannerItem *item = pManager->GetTargetScannerItem(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->pIoObject->wCtrlID, 0x4321);
    EXPECT_TRUE(item->pIoObject->ReleaseUnit(5));
    EXPECT_EQ(first.LastReleaseValue(), 5);
    // 0x43 equals the high byte of the 0x4321 given at the start, found in the second byte of the
    // first recorded command.
    EXPECT_EQ(first.Transcript()[0].bCommand[1], 0x43);
    EXPECT_EQ(KQTerminateDriver(0), 0);
    EXPECT_EQ(pManager, nullptr);
    EXPECT_EQ(CountedScanner::alive, 0);
    // CtrlID is static and keeps its value after the driver has stopped, so it is cleared by hand
    // for the tests that follow.
    CScannerManager::CtrlID = 0;
}
