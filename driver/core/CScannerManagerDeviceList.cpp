// The device list handed to the application: one node per record, every
// text in a registry block of its own.
#include <cstring>

#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/CScannerManager.h"
#include "driver/core/driver_state.h"
#include "driver/core/log/dbg.h"
#include "driver/io/CDeviceDescription.h"

// Ten bytes leave no padding around the 8-byte pointer, so the structure is packed. The
// application reads these layouts directly, and a shifted field or another pointer size stops the
// build here.
static_assert(sizeof(DEVLIST) == 10);
static_assert(sizeof(DEVLISTNODE) == 64);
static_assert(offsetof(DEVLISTNODE, VID) == 40);
static_assert(offsetof(DEVLISTNODE, pNext) == 56);

namespace {

constexpr uint16_t kDevListVersion = 200;

// The sizes of a node's text blocks.
enum : uint32_t {
    // Each size includes the terminator. The longest interface texts have seven characters and
    // need 8 of the 10 bytes.
    kDeviceNameBlock = 256,
    kVendorBlock = 64,
    kModelBlock = 64,
    kSerialBlock = 128,
    kInterfaceBlock = 10,
};

// SCSI and FireWire devices share one text. Unknown types get a placeholder instead of null, so
// the caller may take the length of the result.
const char *InterfaceText(int32_t type)
{
    switch (type) {
    case KQ_INTERFACE_USB: return "usb";
    case KQ_INTERFACE_SCSI:
    case KQ_INTERFACE_FIREWIRE: return "scsi";
    case KQ_INTERFACE_DUAL_USB: return "dualusb";
    case KQ_INTERFACE_TCPIP: return "tcpip";
    case KQ_INTERFACE_VIRTUAL: return "virtual";
    default: return "???";
    }
}

// Copies a text field of fromSize bytes (ended or not) into a block of
// toSize bytes, always ending it.
void CopyField(char *to, size_t toSize, const char *from, size_t fromSize)
{
    // A size of 0 is how RefillBlock passes a block the registry does not hold; to must not be
    // touched then.
    if (toSize == 0) return;
    // Leaves room for the terminator: a 64-byte field without an end going into a 64-byte block
    // gives at most 63 characters, while "usb" with its terminator (4 bytes) going into 10 gives
    // 3.
    size_t n = strnlen(from, fromSize < toSize ? fromSize : toSize - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// Writes into a block of the caller's list only as far as the registry
// holds it; a block it does not hold is left alone.
void RefillBlock(const CLLDMemoryManager &registry, char *block, uint32_t blockSize, const char *from, size_t fromSize)
{
    // HeldSize is 0 unless block is the start of a held block, so a pointer into the middle is
    // skipped as well. If the registry holds 32 bytes where 256 are expected, the text is cut to
    // 31 characters.
    uint32_t held = registry.HeldSize(block);
    CopyField(block, held < blockSize ? held : blockSize, from, fromSize);
}

// Serves new and refilled lists alike. Address and pNext are left as they are, so a refill keeps
// the caller's chain. The ids are read from the usb member whatever the interface type is.
void FillNodeTexts(const KqDrvDeviceInformation &info, DEVLISTNODE *node, const CLLDMemoryManager &registry)
{
    RefillBlock(registry, node->DeviceName, kDeviceNameBlock, info.DeviceName, sizeof info.DeviceName);
    RefillBlock(registry, node->VendorName, kVendorBlock, info.VendorName, sizeof info.VendorName);
    RefillBlock(registry, node->ModelName, kModelBlock, info.ModelName, sizeof info.ModelName);
    RefillBlock(registry, node->SerialNumber, kSerialBlock, info.SerialNumber, sizeof info.SerialNumber);
    const char *interfaceText = InterfaceText(info.dwInterfaceType);
    RefillBlock(registry, node->Interface, kInterfaceBlock, interfaceText, std::strlen(interfaceText) + 1);
    node->VID = info.ids.usb.VID;
    node->PID = info.ids.usb.PID;
}

void FreeNodeTexts(CLLDMemoryManager &registry, DEVLISTNODE *node)
{
    // DeleteMem ignores null, so this also works on a node whose texts were only partly made. The
    // fields keep their old values, so the node must not be used for its texts afterwards.
    registry.DeleteMem(node->DeviceName);
    registry.DeleteMem(node->VendorName);
    registry.DeleteMem(node->ModelName);
    registry.DeleteMem(node->SerialNumber);
    registry.DeleteMem(node->Interface);
    registry.DeleteMem(node->Address);
}

// The five text blocks of a node; false with what was made freed again.
bool NewNodeTexts(CLLDMemoryManager &registry, DEVLISTNODE *node)
{
    // The node must start zeroed, as NewMem delivers it: when a block fails, FreeNodeTexts runs
    // over all the fields, including those not reached yet.
    struct Block {
        char **field;
        uint32_t size;
        const char *name;
    } blocks[] = {{&node->DeviceName, kDeviceNameBlock, "DeviceName"},
                  {&node->VendorName, kVendorBlock, "VendorName"},
                  {&node->ModelName, kModelBlock, "ModelName"},
                  {&node->SerialNumber, kSerialBlock, "SerialNumber"},
                  {&node->Interface, kInterfaceBlock, "Interface"}};
    for (Block &block : blocks) {
        *block.field = static_cast<char *>(registry.NewMem(block.size));
        if (*block.field == nullptr) {
            DbgPrintf(1, "memory allocation failed : %s", block.name);
            FreeNodeTexts(registry, node);
            return false;
        }
    }
    return true;
}

void LogNode(int number, const DEVLISTNODE &node)
{
    if (!DbgLevelOn(1)) return;
    DbgPrintf(1, "******* Node %d", number);
    DbgPrintf(1, " DeviceName = %s", node.DeviceName);
    DbgPrintf(1, " VendorName = %s", node.VendorName);
    DbgPrintf(1, " ModelName = %s", node.ModelName);
    DbgPrintf(1, " SerialNumber = %s", node.SerialNumber);
    DbgPrintf(1, " Interface = %s", node.Interface);
    DbgPrintf(1, " VID = 0x%04X", static_cast<unsigned>(node.VID));
    DbgPrintf(1, " PID = 0x%04X", static_cast<unsigned>(node.PID));
    DbgPrintf(1, " Address = %s", node.Address != nullptr ? node.Address : "(null)");
}

}  // namespace

// Has two modes, chosen by *list. In both, *count is 0 until the work has succeeded, and a new
// list is stored in *list only once it is complete, so a failed call leaves the caller's null in
// place.
long CScannerManager::GetDeviceInformationArray(DEVLIST **list, uint32_t *count)
{
    *count = 0;
    if (pMemManager == nullptr) return KQ_ERR_NO_MEMORY;
    CLLDMemoryManager &registry = *pMemManager;

    if (*list != nullptr) {
        // A refill: only the caller's blocks that the registry still holds
        // are written, each within its size, and only as many nodes as the
        // list has.
        DEVLIST *existing = *list;
        if (!registry.HoldsRange(existing, sizeof *existing)) return KQ_ERR_PARAMETER;
        existing->wVersion = kDevListVersion;
        uint32_t filled = 0;
        DEVLISTNODE *node = existing->pNode;
        // The shorter of the two chains ends the refill. With three records and two nodes the
        // count is 2; with two records and three nodes it is also 2, and the third node keeps its
        // old texts.
        for (CScannerManagerScannerItem *item = pItemHead; item != nullptr && node != nullptr; item = item->pNextItem) {
            // The links come from the caller's memory, so each node is checked before it is read
            // or written. A node that is not held ends the refill, which still returns 0 with the
            // nodes filled so far.
            if (!registry.HoldsRange(node, sizeof *node)) break;
            // Works on the record's own device information, so it has to run before the texts are
            // copied from there.
            CDeviceDescription::FillDeviceName(&item->DeviceInfo);
            FillNodeTexts(item->DeviceInfo, node, registry);
            ++filled;
            node = node->pNext;
        }
        *count = filled;
        return 0;
    }

    auto *fresh = static_cast<DEVLIST *>(registry.NewMem(sizeof(DEVLIST)));
    if (fresh == nullptr) {
        DbgPrintf(1, "memory allocation failed : %s", "DEVLIST");
        return KQ_ERR_NO_MEMORY;
    }
    fresh->wVersion = kDevListVersion;
    fresh->pNode = nullptr;
    // Having no devices is a success: the caller gets a list without nodes and a count of 0, and
    // still has to release it.
    if (dwItemCount == 0) {
        *list = fresh;
        return 0;
    }
    // All nodes share one block, three devices taking 192 bytes. DestroyDeviceList derives its
    // limit from the size of that block.
    auto *nodes = static_cast<DEVLISTNODE *>(registry.NewMem(dwItemCount * static_cast<uint32_t>(sizeof(DEVLISTNODE))));
    if (nodes == nullptr) {
        DbgPrintf(1, "memory allocation failed : %s", "DEVLISTNODE");
        registry.DeleteMem(fresh);
        return KQ_ERR_NO_MEMORY;
    }
    uint32_t n = 0;
    // n is both the node index and the number of finished nodes; it stays inside the block because
    // dwItemCount is kept equal to the length of the record list.
    for (CScannerManagerScannerItem *item = pItemHead; item != nullptr; item = item->pNextItem, ++n) {
        DEVLISTNODE *node = &nodes[n];
        if (!NewNodeTexts(registry, node)) {
            // NewNodeTexts has already released the failing node's texts, so only the earlier ones
            // remain: a failure at the third node has n = 2 and frees nodes 0 and 1.
            for (uint32_t made = 0; made < n; ++made) FreeNodeTexts(registry, &nodes[made]);
            registry.DeleteMem(nodes);
            registry.DeleteMem(fresh);
            return KQ_ERR_NO_MEMORY;
        }
        CDeviceDescription::FillDeviceName(&item->DeviceInfo);
        FillNodeTexts(item->DeviceInfo, node, registry);
        node->Address = nullptr;
        // The chain runs through neighbouring array elements, and the last record's node ends it
        // with null.
        node->pNext = item->pNextItem != nullptr ? &nodes[n + 1] : nullptr;
    }
    for (uint32_t i = 0; i < n; ++i) LogNode(static_cast<int>(i + 1), nodes[i]);
    DbgPrintf(1, "TotalDevice = %d", static_cast<int>(n));
    fresh->pNode = nodes;
    *list = fresh;
    *count = n;
    return 0;
}

void CScannerManager::DestroyDeviceList(DEVLIST *list)
{
    // A list the registry does not hold is left alone, without its fields being read.
    if (pMemManager == nullptr || !pMemManager->HoldsRange(list, sizeof *list)) return;
    CLLDMemoryManager &registry = *pMemManager;
    DEVLISTNODE *nodes = list->pNode;
    // The nodes lie in one block; the walk never leaves it.
    uint32_t most = registry.HeldSize(nodes) / static_cast<uint32_t>(sizeof(DEVLISTNODE));
    DEVLISTNODE *node = nodes;
    for (uint32_t i = 0; i < most && node != nullptr && registry.HoldsRange(node, sizeof *node); ++i) {
        FreeNodeTexts(registry, node);
        node = node->pNext;
    }
    // The node block goes after the walk, which still reads pNext from it, and the list header
    // goes last.
    registry.DeleteMem(nodes);
    registry.DeleteMem(list);
}
