#include "driver/core/CScannerManager.h"

#include "driver/core/dbg.h"

uint16_t CScannerManager::CtrlID = 0;

CScannerManager::CScannerManager()
{
    InitialInvalidKqMutex(&mListLock);
    CreateKqMutex(&mListLock);
    RefreshItemList();
}

CScannerManager::~CScannerManager()
{
    DeleteAllItem();
    DestroyKqMutex(&mListLock);
}

void CScannerManager::RefreshItemList()
{
    // Enumeration over the transports arrives with the IO objects; until then
    // the manager holds no devices.
    DeleteAllItem();
}

CScannerManagerScannerItem *CScannerManager::GetTargetScannerItem(uint32_t handle) const
{
    for (const KqDrvDeviceHandleMapNode *node = pHandleMapHead; node != nullptr; node = node->pNext)
        if (node->dwHandle == handle) return node->pItem;
    return nullptr;
}

void CScannerManager::TerminateAllJobAndDevice()
{
    // No record has started pages until the scan engine exists.
}

void CScannerManager::DeleteAllItem()
{
    CScannerManagerScannerItem *item = pItemHead;
    while (item != nullptr) {
        CScannerManagerScannerItem *next = item->pNextItem;
        delete item;
        item = next;
    }
    pItemHead = pItemTail = nullptr;
    dwItemCount = 0;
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
