// The owner of every per-device record and of the map from device handles to
// records. Exactly one manager exists while the driver is started.
#pragma once

#include <cstdint>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/KQDrvThreadType.h"

struct KqDrvDeviceHandleMapNode {
    char szTargetName[256];
    char szAliasName[256];
    uint32_t dwHandle;
    CScannerManagerScannerItem *pItem;
    KqDrvDeviceHandleMapNode *pNext;
};

class CScannerManager {
public:
    static constexpr uint32_t kMaxHandles = 128;  // handles 1 to 127

    CScannerManager();
    ~CScannerManager();
    CScannerManager(const CScannerManager &) = delete;
    CScannerManager &operator=(const CScannerManager &) = delete;

    void RefreshItemList();
    CScannerManagerScannerItem *GetTargetScannerItem(uint32_t handle) const;
    void TerminateAllJobAndDevice();
    void DeleteAllItem();
    void DeleteDeviceHandleMap();

    void LockListOperate() { LockKqMutex(&mListLock); }
    void UnlockListOperate() { UnlockKqMutex(&mListLock); }

    static uint16_t GetCtrlID() { return CtrlID; }
    static uint16_t CtrlID;

private:
    mutex_Info mListLock;
    uint32_t dwItemCount = 0;
    CScannerManagerScannerItem *pItemHead = nullptr;
    CScannerManagerScannerItem *pItemTail = nullptr;
    KqDrvDeviceHandleMapNode *pHandleMapHead = nullptr;
    uint32_t dwHandleUsed[kMaxHandles] = {};
};
