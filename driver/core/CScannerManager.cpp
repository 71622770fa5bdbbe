/*
 * Enumerates the devices of the transport table, keeps a record for those it can open, and maps
 * small handle numbers to the records. Construction runs it all: a found device is matched to a
 * description, its IO and model objects are made, a record takes them over and a handle node is
 * appended. Records own their objects while handle nodes merely point at records, so deleting a
 * listed record also drops its nodes. No method here takes mListLock; LockListOperate leaves that
 * to the callers. TerminateAllJobAndDevice works through the records, so it has to run before they
 * are deleted.
 */
#include "driver/core/CScannerManager.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <new>

#include "driver/core/driver_state.h"
#include "driver/core/kq_new.h"
#include "driver/core/log/dbg.h"
#include "driver/io/DeviceConfiguration.h"
#include "driver/io/IoObject.h"
#include "driver/io/device_target.h"
#include "driver/io/io_transport.h"
#include "driver/models/CScanner.h"
#include "kqdriver.h"

uint16_t CScannerManager::CtrlID = 0;

namespace {

// Both arrays must have the same size N, which the template deduces. At most N - 1 bytes are
// taken, so the copy is ended even when the source is not.
template <size_t N>
void CopyName(char (&to)[N], const char (&from)[N])
{
    std::memcpy(to, from, N - 1);
    to[N - 1] = '\0';
}

// Ignores case and stops at the first terminator or after 256 characters, so a longer target
// cannot lead the comparison past the name's array.
bool NameEquals(const char (&name)[256], const char *target) { return strncasecmp(name, target, sizeof name) == 0; }

// Unlinks and frees every handle node the predicate picks and frees its
// handle.
template <class Pick>
void DropHandleNodes(KqDrvDeviceHandleMapNode **link, uint32_t (&used)[CScannerManager::kMaxHandles], Pick pick)
{
    // link holds the address of the pointer that leads to the current node, first the list head
    // and later some pNext, so removing the head needs no case of its own. After a removal link
    // stays put, because *link is already the next node: with A, B, C and a predicate picking A
    // and B, the head ends up pointing at C.
    while (*link != nullptr) {
        KqDrvDeviceHandleMapNode *node = *link;
        if (!pick(*node)) {
            link = &node->pNext;
            continue;
        }
        *link = node->pNext;
        // The number is read from the node, so it has to be given back before the delete.
        used[node->dwHandle] = 0;
        delete node;
    }
}

// Runs one step of the enumeration; false when it failed with an allocation
// failure or a driver code.
template <class Step>
bool CatchEnumerationFailure(Step &&step)
{
    // A thrown int is a driver code and is swallowed without a log line here; exceptions of other
    // types pass through to the caller.
    try {
        step();
        return true;
    } catch (const std::bad_alloc &) {
        DbgPrintf(1, "RefreshItemList: memory allocation failed");
    } catch (int) {
    }
    return false;
}

}  // namespace

CScannerManager::CScannerManager()
{
    // The mutex is put into its invalid state before creation, the same order the records use for
    // their synchronisation objects.
    InitialInvalidKqMutex(&mListLock);
    CreateKqMutex(&mListLock);
    RefreshItemList();
}

CScannerManager::~CScannerManager()
{
    // Deleting the records closes their device connections; the list mutex goes last.
    DeleteAllItem();
    DestroyKqMutex(&mListLock);
}

void CScannerManager::RefreshItemList()
{
    // Old records and handles go first, so a repeated call numbers the devices from 1 again and
    // handles given earlier no longer mean the same device. The transport table ends at the row
    // whose pfnGetDeviceList is null.
    DeleteAllItem();
    for (const KqTransportRow *row = TransportTable(); row->pfnGetDeviceList != nullptr; ++row) {
        KqDrvDeviceInformation *found = nullptr;
        uint32_t count = 0;
        // No failure of one transport or device ends the enumeration: a
        // device whose objects cannot be made is skipped, the next one is
        // opened.
        if (CatchEnumerationFailure([&] { row->pfnGetDeviceList(&found, &count); }))
            for (uint32_t i = 0; found != nullptr && i < count; ++i)
                CatchEnumerationFailure([&] { OpenFoundDevice(*row, &found[i]); });
        // Reached after a failed listing too, so an array the transport had already stored in
        // found is still released.
        FreeDeviceInformationArray(found);
    }
}

void CScannerManager::OpenFoundDevice(const KqTransportRow &row, KqDrvDeviceInformation *info)
{
    // The first entry that accepts the device decides, whether or not its
    // objects can be made.
    const CDeviceDescription *entry = FindDeviceConfiguration(info);
    if (entry == nullptr) return;
    // The smart pointers own both objects until AddItem succeeds. On an early return they delete
    // whatever was made, for example the IO object when the model object is null.
    std::unique_ptr<IoObject> io(row.pfnCreate != nullptr ? row.pfnCreate(info) : nullptr);
    std::unique_ptr<CScanner> scanner(entry->pfnCreate != nullptr ? entry->pfnCreate() : nullptr);
    if (io == nullptr || scanner == nullptr || !AddItem(io.get(), scanner.get(), info)) return;
    IoObject *ioObject = io.release();
    CScanner *model = scanner.release();
    KqDrvDeviceHandleMapNode node = {};
    // AddItem has just appended the record, so the tail is this device's record. If no handle can
    // be given, the record still stays in the list, merely without a handle.
    node.pItem = pItemTail;
    FillDeviceName(ioObject, model, node.szTargetName);
    AddInDeviceHandleMap(node);
}

bool CScannerManager::AddItem(IoObject *io, CScanner *scanner, KqDrvDeviceInformation *info)
{
    // The record takes over both objects only when true is returned; after false they still belong
    // to the caller.
    CScannerManagerScannerItem *item = KqNew<CScannerManagerScannerItem>();
    if (item == nullptr) return false;
    // Initialisation zeroes the whole record, so the objects and the device information can be
    // stored only afterwards. On failure it has already destroyed its synchronisation objects, and
    // a plain delete is enough.
    if (!InternalInitializeItem(item)) {
        delete item;
        return false;
    }
    std::memcpy(&item->DeviceInfo, info, sizeof item->DeviceInfo);
    item->pIoObject = io;
    item->pScanner = scanner;
    if (pItemTail != nullptr)
        pItemTail->pNextItem = item;
    else
        pItemHead = item;
    pItemTail = item;
    ++dwItemCount;
    return true;
}

void CScannerManager::FillDeviceName(IoObject *io, CScanner *scanner, char *target) const
{
    // Clears the full kTargetStringSize bytes, so target must be at least that large. Both
    // pointers must match the same record.
    std::memset(target, 0, kTargetStringSize);
    for (const CScannerManagerScannerItem *item = pItemHead; item != nullptr; item = item->pNextItem) {
        if (item->pIoObject == io && item->pScanner == scanner) {
            FormatDeviceTarget(item->DeviceInfo, target, kTargetStringSize);
            return;
        }
    }
}

void CScannerManager::AddInDeviceHandleMap(const KqDrvDeviceHandleMapNode &node)
{
    uint32_t handle = 0;
    // Takes the lowest free number, so numbers are reused: with 1, 2 and 3 given and 2 released,
    // the next device gets 2. Zero means that none was free.
    for (uint32_t n = 1; n < kMaxHandles && handle == 0; ++n)
        if (dwHandleUsed[n] == 0) handle = n;
    if (handle == 0) {
        DbgPrintf(1, "AddInDeviceHandleMap: all %u device handles are given", kMaxHandles - 1);
        return;
    }
    KqDrvDeviceHandleMapNode *copy = KqNew<KqDrvDeviceHandleMapNode>();
    if (copy == nullptr) return;
    CopyName(copy->szTargetName, node.szTargetName);
    CopyName(copy->szAliasName, node.szAliasName);
    copy->pItem = node.pItem;
    copy->dwHandle = handle;
    copy->pNext = nullptr;
    // Appending keeps the nodes in the order they were added, which FindDeviceHandle relies on for
    // its default device.
    KqDrvDeviceHandleMapNode **link = &pHandleMapHead;
    while (*link != nullptr) link = &(*link)->pNext;
    *link = copy;
    // Marked only once the node is linked, so a failed allocation above uses up no number.
    dwHandleUsed[handle] = 1;
}

CScannerManagerScannerItem *CScannerManager::GetTargetScannerItem(uint32_t handle) const
{
    for (const KqDrvDeviceHandleMapNode *node = pHandleMapHead; node != nullptr; node = node->pNext)
        if (node->dwHandle == handle) return node->pItem;
    return nullptr;
}

bool CScannerManager::FindDeviceHandle(const char *target, uint32_t *handle) const
{
    // A null target selects the first node of the map, the default device. *handle is written only
    // on success and keeps its old value otherwise.
    const KqDrvDeviceHandleMapNode *found = nullptr;
    if (target == nullptr) {
        found = pHandleMapHead;
    } else {
        for (const KqDrvDeviceHandleMapNode *node = pHandleMapHead; node != nullptr && found == nullptr;
             node = node->pNext)
            if (NameEquals(node->szTargetName, target) || NameEquals(node->szAliasName, target)) found = node;
    }
    if (found != nullptr) *handle = found->dwHandle;
    DbgPrintf(1, "FindDeviceHandle ret=%d", found != nullptr);
    return found != nullptr;
}

void CScannerManager::TerminateAllJobAndDevice()
{
    if (pManager == nullptr) return;
    // Holds of the IO lock that the application left are ended first: the
    // job stops below must not wait for them.
    for (CScannerManagerScannerItem *item = pItemHead; item != nullptr; item = item->pNextItem) {
        if (item->pIoObject != nullptr) item->pIoObject->IoLockDropHolds();
        item->blCalibrationLocked = 0;
    }
    for (const KqDrvDeviceHandleMapNode *node = pHandleMapHead; node != nullptr; node = node->pNext) {
        uint32_t handle = node->dwHandle;
        CScannerManagerScannerItem *item = pManager->GetTargetScannerItem(handle);
        if (item == nullptr) continue;
        uint32_t started;
        {
            // The count is read under csJob, which guards it against the IO thread. The lock ends
            // with this block, so KQStopJob does not join the job's threads while this thread
            // holds it.
            KqCriticalSectionLock lock(&item->csJob);
            started = item->dwPagesStarted;
        }
        // Records without started pages are left to the manager's deletion.
        if (started == 0) continue;
        // The job's threads are joined here, while everything they use is
        // still there: the record, the device and the image library.
        const long stopped = KQStopJob(0, &handle);
        const long closed = KQTerminateDevice(0, &handle);
        DbgPrintf(1, "TerminateAllJobAndDevice: handle %u job stop ret=%ld device close ret=%ld", handle, stopped,
                  closed);
    }
}

void CScannerManager::DestroyItem(CScannerManagerScannerItem *item)
{
    // The record's own parts, the imprinter among them, are released while the IO object still
    // exists; the connection closes after that.
    InternalDeleteItem(item);
    delete item->pIoObject;  // closes the device connection
    delete item->pScanner;
    delete item;
}

void CScannerManager::DeleteAllItem()
{
    CScannerManagerScannerItem *item = pItemHead;
    while (item != nullptr) {
        // The link is read before the record holding it is freed.
        CScannerManagerScannerItem *next = item->pNextItem;
        DestroyItem(item);
        item = next;
    }
    pItemHead = pItemTail = nullptr;
    dwItemCount = 0;
    // The nodes still point at the freed records, so the map must be emptied in the same call.
    if (pHandleMapHead != nullptr) DeleteDeviceHandleMap();
}

void CScannerManager::DeleteDeviceHandleMap()
{
    KqDrvDeviceHandleMapNode *node = pHandleMapHead;
    while (node != nullptr) {
        KqDrvDeviceHandleMapNode *next = node->pNext;
        delete node;
        node = next;
    }
    pHandleMapHead = nullptr;
    for (uint32_t &used : dwHandleUsed) used = 0;
}

void CScannerManager::DeleteItem(CScannerManagerScannerItem *item)
{
    CScannerManagerScannerItem *previous = nullptr;
    CScannerManagerScannerItem *current = pItemHead;
    // The search compares addresses only, and item is dereferenced once it is found in the list. A
    // null or already removed record therefore changes nothing.
    while (current != nullptr && current != item) {
        previous = current;
        current = current->pNextItem;
    }
    if (current == nullptr) return;
    (previous != nullptr ? previous->pNextItem : pItemHead) = item->pNextItem;
    // Removing the only record leaves previous null, so head and tail both become null.
    if (pItemTail == item) pItemTail = previous;

    // No handle may stay bound to a deleted record.
    DropHandleNodes(&pHandleMapHead, dwHandleUsed,
                    [item](const KqDrvDeviceHandleMapNode &node) { return node.pItem == item; });
    DestroyItem(item);
    --dwItemCount;
}

void CScannerManager::RemoveFromDeviceHandleMap(uint32_t handle)
{
    // Removing a handle deletes its whole record and closes the device, and other handles bound to
    // that record go with it.
    CScannerManagerScannerItem *item = GetTargetScannerItem(handle);
    if (item != nullptr) DeleteItem(item);
    // The node goes even when it stands for no listed record.
    DropHandleNodes(&pHandleMapHead, dwHandleUsed,
                    [handle](const KqDrvDeviceHandleMapNode &node) { return node.dwHandle == handle; });
}
