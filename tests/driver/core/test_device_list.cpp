// The application's device list and the memory registry behind it, over
// simulated devices handed in through the transport-table seam; the handles
// and the record order of a started driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/api/api_frame.h"
#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/CScannerManager.h"
#include "driver/core/driver_state.h"
#include "driver/core/ip_address_list.h"
#include "driver/core/test_seams.h"
#include "driver/io/DeviceConfiguration.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "kqdriver.h"
#include "sim/sim_bus.h"
#include "tests/driver/core/device_list_access.h"
#include "tests/driver/core/log_fixture.h"

namespace {

// Factory for the table row below; the new object passes to whoever calls it.
CScanner *MakeModel() { return new CScanner(); }

// One row accepts vendor 0x1234 with product 0x5678, and the default-constructed row closes the
// table. A device with another product id is found by the transport but gets no record.
const CDeviceDescription kTable[] = {
    CDeviceDescription(KQ_INTERFACE_USB, "Plain", MakeModel, 0x1234, 0x5678),
    CDeviceDescription(),
};

// Runs the driver over simulated devices, with an unbuffered level 1 log so that tests can look
// for lines while the driver runs. Tests attach their devices before the start or the first
// listing, since that is when the transport is asked for them.
class DeviceListTest : public LogDirTest {
protected:
    void SetUp() override
    {
        LogDirTest::SetUp();
        WriteConfig("DebugLevel 1\nBufferedLog 0\n");
        // Both tables are swapped before any driver call, so neither a start nor a listing by a
        // stopped driver looks for real hardware.
        kq::seams::transportTable.store(kqsim::kSimTransportTable);
        kq::seams::deviceConfigurationTable.store(kTable);
    }
    void TearDown() override
    {
        // The driver stops first, while the simulated devices, both tables and the log are still
        // in place for whatever its shutdown uses. The stop also frees list blocks that a test did
        // not give back. The log directory's own teardown comes last because it ends the log.
        KQTerminateDriver(0);
        kqsim::SimBus::DetachAll();
        kq::seams::transportTable.store(nullptr);
        kq::seams::deviceConfigurationTable.store(nullptr);
        // Cancels an injected failure that a test set but did not reach, so that it cannot hit an
        // allocation of the next test.
        kq::seams::FailNthAllocation(0);
        LogDirTest::TearDown();
    }
    void Attach(kqsim::ScannerModel &model, const char *serial, uint16_t pid = 0x5678)
    {
        // The text is passed twice, which is why a listed node shows it both as ModelName and as
        // SerialNumber.
        kqsim::SimBus::Attach(&model, kqsim::SimUsbDevice(0x1234, pid, serial, serial));
    }
    // Lists, expecting success; the list's nodes in order.
    std::vector<DEVLISTNODE *> List(DEVLIST **list, uint64_t expected)
    {
        // Starts at a value no test expects, so a call that leaves the count untouched is noticed.
        uint64_t count = 99;
        long ret = KQGetDeviceList(0, list, &count);
        EXPECT_EQ(ret, 0);
        EXPECT_EQ(count, expected);
        std::vector<DEVLISTNODE *> nodes;
        if (ret != 0 || *list == nullptr) return nodes;
        EXPECT_EQ(VersionOf(*list), 200);
        // The limit of ten ends the walk even if the chain loops; the callers' size checks then
        // fail instead of the test hanging.
        for (DEVLISTNODE *n = FirstNode(*list); n != nullptr && nodes.size() < 10; n = n->pNext) nodes.push_back(n);
        return nodes;
    }
    // Gives a list back block by block, as an application has to. The order matters: the texts and
    // pNext are read from the nodes, so the node block goes after the loop, and the list record
    // goes last.
    static void FreeList(DEVLIST *list)
    {
        DEVLISTNODE *first = FirstNode(list);
        for (DEVLISTNODE *n = first; n != nullptr; n = n->pNext)
            for (char *text : {n->DeviceName, n->VendorName, n->ModelName, n->SerialNumber, n->Interface})
                EXPECT_EQ(KQMemFree(0, text), 0);
        // One call covers all nodes because they share a block that starts at the first node.
        EXPECT_EQ(KQMemFree(0, first), 0);
        EXPECT_EQ(KQMemFree(0, list), 0);
    }

    kqsim::ScannerModel a, b, c;
};

}  // namespace

TEST_F(DeviceListTest, NewListHasANodePerRecordInOrder)
{
    Attach(a, "SN01");
    // The refused device sits between two accepted ones, so the test also shows that it leaves no
    // gap: the third device becomes the second node.
    Attach(b, "SN02", 0x4444);  // accepted by no entry
    Attach(c, "");
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    DEVLIST *list = nullptr;
    std::vector<DEVLISTNODE *> nodes = List(&list, 2);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(nodes[0]->DeviceName, "usb:0x1234:0x5678:SN01");
    EXPECT_STREQ(nodes[0]->VendorName, "KQSIM");
    EXPECT_STREQ(nodes[0]->ModelName, "SN01");
    EXPECT_STREQ(nodes[0]->SerialNumber, "SN01");
    EXPECT_STREQ(nodes[0]->Interface, "usb");
    EXPECT_EQ(nodes[0]->VID, 0x1234u);
    EXPECT_EQ(nodes[0]->PID, 0x5678u);
    EXPECT_EQ(nodes[0]->Address, nullptr);
    // With an empty serial number the name ends after the product id, without a trailing colon.
    EXPECT_STREQ(nodes[1]->DeviceName, "usb:0x1234:0x5678");
    EXPECT_EQ(nodes[1]->pNext, nullptr);
    // Nodes lie in one block, texts in their own blocks of fixed sizes.
    EXPECT_EQ(pMemManager->HeldSize(nodes[0]), 2 * sizeof(DEVLISTNODE));
    // Nodes are adjacent array elements as well as linked, so an application may free the first
    // one only, not each node.
    EXPECT_EQ(nodes[1], nodes[0] + 1);
    EXPECT_EQ(pMemManager->HeldSize(nodes[1]->DeviceName), 256u);
    EXPECT_EQ(pMemManager->HeldSize(nodes[1]->Interface), 10u);
    // One list record, one node block and five texts for each of two nodes make 12 blocks.
    EXPECT_EQ(pMemManager->Used(), 1u + 1u + 2 * 5u);
    EXPECT_THAT(LogText(), ::testing::HasSubstr("******* Node 2\r\n"));
    EXPECT_THAT(LogText(), ::testing::HasSubstr(" DeviceName = usb:0x1234:0x5678\r\n"));
    EXPECT_THAT(LogText(), ::testing::HasSubstr("TotalDevice = 2\r\n"));
    FreeList(list);
    EXPECT_EQ(pMemManager->Used(), 0u);
}

TEST_F(DeviceListTest, RefillRewritesTheSameBlocks)
{
    Attach(a, "SN01");
    Attach(b, "SN02");
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    DEVLIST *list = nullptr;
    std::vector<DEVLISTNODE *> first = List(&list, 2);
    ASSERT_EQ(first.size(), 2u);
    char *name = first[1]->DeviceName;
    // Overwrites 255 of the 256 bytes, so the later comparison passes only if the refill writes
    // the new text together with its terminating zero.
    std::memset(name, 'x', 255);
    std::strcpy(first[1]->Interface, "zzz");
    first[1]->VID = 7;
    list->wVersion = 1;
    // A non-null pointer on entry asks for a refill of that list, while null asks for a new one.
    // The copy lets the test see whether the call changed the pointer.
    DEVLIST *again = list;
    std::vector<DEVLISTNODE *> second = List(&again, 2);
    EXPECT_EQ(again, list);
    // Compares node addresses, not contents: the refill has to reuse the same nodes in the same
    // order.
    EXPECT_EQ(second, first);
    EXPECT_EQ(second[1]->DeviceName, name);
    EXPECT_STREQ(name, "usb:0x1234:0x5678:SN02");
    EXPECT_STREQ(second[1]->Interface, "usb");
    EXPECT_EQ(second[1]->VID, 0x1234u);
    // Still the 12 blocks of the first call, so the refill allocated nothing that stays behind.
    EXPECT_EQ(pMemManager->Used(), 1u + 1u + 2 * 5u);
}

TEST_F(DeviceListTest, RefillWritesOnlyIntoTheBlocksTheCallerStillHas)
{
    Attach(a, "SN01");
    Attach(b, "SN02");
    Attach(c, "SN03");
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    DEVLIST *list = nullptr;
    std::vector<DEVLISTNODE *> nodes = List(&list, 3);
    ASSERT_EQ(nodes.size(), 3u);

    // A list cut short after its first node is refilled only that far.
    nodes[0]->pNext = nullptr;
    // Three devices are present, but the count comes back as 1, the number of nodes filled and not
    // the number of devices.
    DEVLIST *again = list;
    EXPECT_EQ(List(&again, 1).size(), 1u);
    // Cutting the chain changed only a pointer; the other two nodes still lie in the block and can
    // be linked again.
    nodes[0]->pNext = nodes[1];

    // A text block given back is not written (AddressSanitizer watches).
    KQMemFree(0, nodes[1]->SerialNumber);
    // A missing text is skipped without ending the refill, so the count stays 3 and the third node
    // is still written.
    EXPECT_EQ(List(&again, 3).size(), 3u);
    EXPECT_STREQ(nodes[2]->SerialNumber, "SN03");

    // A node that lies outside the registry's blocks ends the refill.
    DEVLISTNODE stranger = *nodes[2];
    // The copy shares the third node's text blocks, which the registry does hold. Only the node
    // itself is on the stack, so it is the check of the node that ends the refill after two.
    nodes[1]->pNext = &stranger;
    std::strcpy(stranger.Interface, "");
    List(&again, 2);  // the count says how many nodes were filled
}

TEST_F(DeviceListTest, ListTheDriverDidNotHandOutIsRefused)
{
    Attach(a, "SN01");
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    // The version 7 is a marker: if it is unchanged after the call, the refusal came before
    // anything was written into the record.
    DEVLIST mine = {7, nullptr};
    DEVLIST *list = &mine;
    uint64_t count = 5;
    EXPECT_EQ(KQGetDeviceList(0, &list, &count), KQ_ERR_PARAMETER);
    // The count is set to zero on refusal too, so a caller that ignores the return value loops
    // over nothing.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(VersionOf(&mine), 7);

    DEVLIST *fresh = nullptr;
    List(&fresh, 1);
    // Frees only the list record; its address then no longer counts as handed out, although the
    // nodes and texts are still held until the stop.
    KQMemFree(0, fresh);
    EXPECT_EQ(KQGetDeviceList(0, &fresh, &count), KQ_ERR_PARAMETER);  // given back already
}

TEST_F(DeviceListTest, NullArgumentsAreRefused)
{
    DEVLIST *list = nullptr;
    uint64_t count = 3;
    EXPECT_EQ(KQGetDeviceList(0, nullptr, &count), KQ_ERR_PARAMETER);
    // A missing list pointer does not keep the count from being cleared.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KQGetDeviceList(0, &list, nullptr), KQ_ERR_PARAMETER);
}

TEST_F(DeviceListTest, NoDeviceGivesAnEmptyList)
{
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    DEVLIST *list = nullptr;
    EXPECT_TRUE(List(&list, 0).empty());
    // An empty list is still a record the application has to free; only its node pointer is null.
    // Passing it in again is a valid refill of no nodes.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(FirstNode(list), nullptr);
    DEVLIST *again = list;
    EXPECT_TRUE(List(&again, 0).empty());
}

TEST_F(DeviceListTest, AllocationFailureGivesNoMemoryAndLeavesNoBlock)
{
    Attach(a, "SN01");
    Attach(b, "SN02");
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    // The list, the node block, five texts of the first node, then the
    // second node's third text fails.
    for (int failing : {1, 2, 5, 10}) {
        // The failure is set anew in each round. Counted from here, allocation 1 is the list, 2
        // the node block, 3 to 7 the first node's texts and 8 to 12 the second's. Failing at 10
        // therefore leaves nine finished blocks to undo, and Used() must be back at zero.
        kq::seams::FailNthAllocation(failing);
        DEVLIST *list = nullptr;
        uint64_t count = 9;
        EXPECT_EQ(KQGetDeviceList(0, &list, &count), KQ_ERR_NO_MEMORY) << failing;
        EXPECT_EQ(count, 0u);
        // The caller's pointer stays null, so it never sees a half-built list.
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(pMemManager->Used(), 0u) << failing;
    }
    EXPECT_THAT(LogText(), ::testing::HasSubstr("memory allocation failed : "));
}

TEST_F(DeviceListTest, StoppedDriverListsThroughAManagerOfItsOwn)
{
    Attach(a, "SN01");
    Attach(b, "SN02");
    DEVLIST *list = nullptr;
    std::vector<DEVLISTNODE *> nodes = List(&list, 2);
    // The manager made for this call is gone again, while the registry outlives it because the
    // application still holds the blocks.
    EXPECT_EQ(pManager, nullptr);
    EXPECT_EQ(kqsim::SimBus::CreatedCount(), 2u);  // each device opened once, and closed again
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(nodes[1]->DeviceName, "usb:0x1234:0x5678:SN02");
    // The blocks stay valid after the call and are given back while stopped.
    ASSERT_NE(pMemManager, nullptr);
    FreeList(list);
    EXPECT_EQ(pMemManager->Used(), 0u);
    // An address the registry does not hold is ignored and still reported as 0.
    EXPECT_EQ(KQMemFree(0, reinterpret_cast<void *>(0x1000)), 0);

    // A start keeps the registry with what it holds; the stop frees it.
    list = nullptr;
    List(&list, 2);
    // Remembered to show that the start takes over this registry and does not replace it, which
    // would strand the 12 blocks already handed out.
    CLLDMemoryManager *registry = pMemManager;
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    EXPECT_EQ(pMemManager, registry);
    EXPECT_EQ(pMemManager->Used(), 12u);
    KQTerminateDriver(0);
    EXPECT_EQ(pMemManager, nullptr);
    // The pointer is stale by now; the call may compare it but must not read through it.
    EXPECT_EQ(KQMemFree(0, list), 0);  // the registry is gone: nothing to free twice
}

TEST_F(DeviceListTest, FailedStartKeepsTheListAStoppedDriverHandedOut)
{
    Attach(a, "SN01");
    DEVLIST *list = nullptr;
    std::vector<DEVLISTNODE *> nodes = List(&list, 1);
    ASSERT_EQ(nodes.size(), 1u);
    kq::seams::bridgeStartFailure.store(-4000);
    EXPECT_NE(KQInitializeDriver(0x1234), 0);
    // Reset here because TearDown does not clear this seam, and a later test's start would fail as
    // well.
    kq::seams::bridgeStartFailure.store(0);
    EXPECT_EQ(pManager, nullptr);
    // The application still holds the list: its blocks stay until it gives
    // them back, or until a stop.
    ASSERT_NE(pMemManager, nullptr);
    // One list record, one node block and the five texts of a single node.
    EXPECT_EQ(pMemManager->Used(), 7u);
    EXPECT_STREQ(nodes[0]->DeviceName, "usb:0x1234:0x5678:SN01");
    FreeList(list);
    EXPECT_EQ(pMemManager->Used(), 0u);
}

TEST_F(DeviceListTest, StoppedDriverReportsWhatItCannotMake)
{
    Attach(a, "SN01");
    DEVLIST *list = nullptr;
    uint64_t count = 4;
    // A stopped driver's first listing creates the registry before anything else, so the first
    // allocation is the one to fail.
    kq::seams::FailNthAllocation(1);  // the registry
    EXPECT_EQ(KQGetDeviceList(0, &list, &count), KQ_ERR_NO_MEMORY);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(pMemManager, nullptr);
    EXPECT_EQ(KQMemFree(0, &count), 0);  // no registry: nothing to free, still 0

    // This listing succeeds and leaves the registry in place, so in the next call the first
    // allocation is the temporary manager instead.
    List(&list, 1);
    DEVLIST *again = nullptr;
    kq::seams::FailNthAllocation(1);  // the temporary manager
    EXPECT_EQ(KQGetDeviceList(0, &again, &count), KQ_ERR_NO_MEMORY);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(again, nullptr);
    KQTerminateDriver(0);  // a stopped driver's registry goes at the next stop
    EXPECT_EQ(pMemManager, nullptr);
}

TEST_F(DeviceListTest, DestroyedListGivesEveryBlockBack)
{
    Attach(a, "SN01");
    Attach(b, "SN02");
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    DEVLIST *list = nullptr;
    ASSERT_EQ(List(&list, 2).size(), 2u);
    // Frees the texts, the node block and the record in one call, the driver's own counterpart to
    // FreeList.
    pManager->DestroyDeviceList(list);
    EXPECT_EQ(pMemManager->Used(), 0u);
    // The memory is already gone, so the registry has to be asked before the record is read.
    pManager->DestroyDeviceList(list);  // no longer held: left alone
}

TEST_F(DeviceListTest, TcpipTargetsAreKeptOnceAndEmptiedAtStop)
{
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    AddInIPAddressList("tcpip:10.0.0.1:80:Ven:Mod");
    // Letter case is ignored when looking for a duplicate, and the spelling that came first is
    // kept.
    AddInIPAddressList("TCPIP:10.0.0.1:80:VEN:MOD");
    AddInIPAddressList("tcpip:10.0.0.1:80:Ven");  // a node already begins with it
    // A text of 300 characters is dropped whole and not cut to fit, so no second node appears.
    AddInIPAddressList(std::string(300, 't').c_str());
    ASSERT_NE(pIPAddressListHead, nullptr);
    EXPECT_STREQ(pIPAddressListHead->text, "tcpip:10.0.0.1:80:Ven:Mod");
    EXPECT_EQ(pIPAddressListHead->pNext, nullptr);
    AddInIPAddressList("tcpip:10.0.0.2:80:Ven:Mod");
    ASSERT_NE(pIPAddressListHead->pNext, nullptr);
    KQTerminateDriver(0);
    EXPECT_EQ(pIPAddressListHead, nullptr);
}

TEST_F(DeviceListTest, ThreeDevicesGetHandlesOneToThreeInOrder)
{
    Attach(a, "A");
    Attach(b, "B");
    Attach(c, "C");
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    uint32_t handle = 0;
    const char *targets[] = {"usb:0x1234:0x5678:A", "usb:0x1234:0x5678:B", "usb:0x1234:0x5678:C"};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(pManager->FindDeviceHandle(targets[i], &handle));
        // Handles are positions counted from one in the order of the device list; 0 is therefore
        // never a device.
        EXPECT_EQ(handle, i + 1);
        EXPECT_STREQ(pManager->GetTargetScannerItem(i + 1)->DeviceInfo.SerialNumber, std::string(1, 'A' + i).c_str());
    }
    for (unsigned int unknown : {0u, 4u, 127u}) {
        // The function passed in would return 0, so KQ_ERR_NO_SCANNER shows that an unknown handle
        // is answered without using its result.
        long ret = KqDeviceFunction("KQDeviceStatus", &unknown, [](KqCall &) -> long { return 0; });
        EXPECT_EQ(ret, KQ_ERR_NO_SCANNER) << unknown;
    }
}

namespace {

// A transport of three devices whose IO objects note when they go.
std::vector<std::string> gDeleted;

// Adds its serial number to gDeleted when destroyed, which makes the order of deletion visible. It
// keeps its own copy of the text so that the destructor does not rely on the device record.
class NotingIo : public IoObject {
public:
    explicit NotingIo(const char *serial) : serial_(serial) {}
    ~NotingIo() override { gDeleted.push_back(serial_); }
    // Every transfer fails, yet the test below expects the start to succeed: starting the driver
    // must not depend on an answer from the devices.
    bool DoIo(uint8_t *, uint8_t *, uint32_t, uint32_t) override { return FailTransport(nullptr); }
    bool GetButtonStatus(uint8_t *) override { return false; }

private:
    std::string serial_;
};

// Hands over a new array of three devices, A to C; ownership goes to the caller with the pointer.
void ListThree(KqDrvDeviceInformation **array, uint32_t *count)
{
    *array = NewDeviceInformationArray(3);
    for (int i = 0; i < 3; ++i) (*array)[i] = kqsim::SimUsbDevice(0x1234, 0x5678, std::string(1, 'A' + i).c_str());
    *count = 3;
}

// The driver calls this through the table for each device it opens and owns the object it gets.
IoObject *CreateNoting(KqDrvDeviceInformation *info) { return new NotingIo(info->SerialNumber); }

const KqTransportRow kThreeDevices[] = {{ListThree, CreateNoting}, {nullptr, nullptr}};

}  // namespace

TEST_F(DeviceListTest, RecordsAreDeletedInTheirOrderAtStop)
{
    // Replaces the table that SetUp installed, which works only before the start.
    kq::seams::transportTable.store(kThreeDevices);
    // The vector is global and would otherwise keep entries from an earlier run of this test in
    // the same process.
    gDeleted.clear();
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    for (uint32_t handle = 1; handle <= 3; ++handle)
        EXPECT_STREQ(pManager->GetTargetScannerItem(handle)->DeviceInfo.SerialNumber,
                     std::string(1, 'A' + handle - 1).c_str());
    // Nothing may be deleted while the driver runs; otherwise the final order could come from the
    // start and not from the stop.
    EXPECT_TRUE(gDeleted.empty());
    KQTerminateDriver(0);
    EXPECT_EQ(gDeleted, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(MemoryRegistry, GrowsByTenAndKeepsWhatItHolds)
{
    CLLDMemoryManager registry;
    EXPECT_EQ(registry.Capacity(), 0u);
    std::vector<void *> blocks;
    for (int i = 0; i < 10; ++i) blocks.push_back(registry.NewMem(16));
    EXPECT_EQ(registry.Capacity(), 10u);
    // The eleventh block no longer fits in ten entries, so the capacity goes to 20.
    blocks.push_back(registry.NewMem(32));
    EXPECT_EQ(registry.Capacity(), 20u);
    // Growing moves to a larger table, and each block handed out before must still be found in it.
    for (void *block : blocks) EXPECT_NE(registry.HeldSize(block), 0u);
    EXPECT_EQ(registry.HeldSize(blocks[10]), 32u);
    // The block has 32 bytes: 16 bytes from offset 16 end exactly at its limit, while 17 would
    // reach one byte past it.
    EXPECT_TRUE(registry.HoldsRange(static_cast<char *>(blocks[10]) + 16, 16));
    EXPECT_FALSE(registry.HoldsRange(static_cast<char *>(blocks[10]) + 16, 17));
    EXPECT_EQ(registry.Used(), 11u);

    // A freed entry is taken again by the next block; a second free of the
    // same block frees nothing.
    registry.DeleteMem(blocks[3]);
    registry.DeleteMem(blocks[3]);
    EXPECT_EQ(registry.Used(), 10u);
    EXPECT_EQ(registry.HeldSize(blocks[3]), 0u);
    registry.NewMem(8);
    EXPECT_EQ(registry.Used(), 11u);
    EXPECT_EQ(registry.Capacity(), 20u);
    // What is left is freed with the registry (LeakSanitizer watches).
}
