// The owner of every per-device record and of the map from device handles to
// records. Exactly one manager exists while the driver is started; building
// it enumerates every transport, matches the found devices and opens them.
// Records and handles then live until the manager is deleted.
#pragma once

#include <cstdint>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvThreadType.h"
#include "kqdriver.h"

class IoObject;
class CScanner;
struct KqTransportRow;
class CDeviceDescription;

struct KqDrvDeviceHandleMapNode {
    char szTargetName[256];
    char szAliasName[256];  // a second name a handle may be found by; always empty
    uint32_t dwHandle;      // 1 to 127
    CScannerManagerScannerItem *pItem;
    KqDrvDeviceHandleMapNode *pNext;
};

class CScannerManager {
public:
    static constexpr uint32_t kMaxHandles = 128;  // handles 1 to 127; entry 0 is never used

    CScannerManager();
    ~CScannerManager();
    CScannerManager(const CScannerManager &) = delete;
    CScannerManager &operator=(const CScannerManager &) = delete;

    void RefreshItemList();
    // Makes a record holding the IO object, the model object and a copy of
    // the device information and appends it; false (nothing kept) when the
    // record cannot be made.
    bool AddItem(IoObject *io, CScanner *scanner, KqDrvDeviceInformation *info);
    // The target string of the record holding both objects; empty when no
    // record holds them.
    void FillDeviceName(IoObject *io, CScanner *scanner, char *target) const;
    // Appends a copy of the node with the smallest free handle; a node that
    // cannot be allocated, or finds all 127 handles taken, is not added.
    void AddInDeviceHandleMap(const KqDrvDeviceHandleMapNode &node);
    CScannerManagerScannerItem *GetTargetScannerItem(uint32_t handle) const;
    bool FindDeviceHandle(const char *target, uint32_t *handle) const;
    void TerminateAllJobAndDevice();
    // The application's device list, its blocks from the memory registry
    // (pMemManager): a new list when *list is null, otherwise the caller's
    // list filled again in place, never past the blocks the registry holds.
    // 0, -2005 for a list the registry does not hold, or -2006; the count is
    // 0 on failure.
    long GetDeviceInformationArray(DEVLIST **list, uint32_t *count);
    // Frees a list made by GetDeviceInformationArray.
    void DestroyDeviceList(DEVLIST *list);
    void DeleteAllItem();
    void DeleteDeviceHandleMap();
    void DeleteItem(CScannerManagerScannerItem *item);
    void RemoveFromDeviceHandleMap(uint32_t handle);

    void LockListOperate() { LockKqMutex(&mListLock); }
    void UnlockListOperate() { UnlockKqMutex(&mListLock); }

    uint32_t GetItemCount() const { return dwItemCount; }
    CScannerManagerScannerItem *GetFirstItem() const { return pItemHead; }

    // A new record's defaults; false (nothing left to release) when one of
    // its synchronisation objects cannot be made.
    static bool InternalInitializeItem(CScannerManagerScannerItem *item);
    // Releases what the record owns apart from its IO and model objects.
    static void InternalDeleteItem(CScannerManagerScannerItem *item);

    static uint16_t GetCtrlID() { return CtrlID; }
    static uint16_t CtrlID;

private:
    void OpenFoundDevice(const KqTransportRow &row, KqDrvDeviceInformation *info);
    // Deletes the record with everything it owns.
    static void DestroyItem(CScannerManagerScannerItem *item);

    mutex_Info mListLock;
    uint32_t dwItemCount = 0;
    CScannerManagerScannerItem *pItemHead = nullptr;
    CScannerManagerScannerItem *pItemTail = nullptr;
    KqDrvDeviceHandleMapNode *pHandleMapHead = nullptr;
    uint32_t dwHandleUsed[kMaxHandles] = {};
};
