// The per-device record: one for each device the scanner manager found and
// opened, from driver start to driver stop. It ties a device handle to the
// device's IO object and model object and holds what the exported functions
// and the scan engine keep per device.
//
// The record is plain data: the manager gives it its defaults
// (CScannerManager::InternalInitializeItem) and releases what it owns
// (CScannerManager::InternalDeleteItem).
#pragma once

#include <cstdint>
#include <type_traits>

#include "driver/core/KQDrvThreadType.h"
#include "driver/io/KqDrvDeviceInformation.h"

class IoObject;
class CScanner;
class CImprinter;

// A JPEG Huffman table: 16 code-length counts, then the values (the values
// beyond the counted ones zero).
constexpr uint32_t kHuffTableBytes = 16 + 256;

struct CScannerManagerScannerItem {
    IoObject *pIoObject = nullptr;  // owned; deleted through its virtual destructor
    CScanner *pScanner = nullptr;   // owned
    CScannerManagerScannerItem *pNextItem = nullptr;
    KqDrvDeviceInformation DeviceInfo = {};  // copy taken when the record is made
    uint8_t blDeviceOpened = 0;              // 1 after the first successful open; never cleared

    uint8_t *pGammaTable = nullptr;  // two sections of wGammaSectionSize bytes; new[]
    uint16_t wGammaSectionSize = 0;  // 1024 or 2048
    uint8_t bPaddingValue[6] = {};   // front and rear padding values
    double dYCCWeight[3] = {};       // luma weights of red, green and blue
    uint8_t bQuantTableY[64] = {};   // natural (row by row) order
    uint8_t bQuantTableC[64] = {};
    uint8_t bHuffTableYAC[kHuffTableBytes] = {};
    uint8_t bHuffTableYDC[kHuffTableBytes] = {};
    uint8_t bHuffTableCAC[kHuffTableBytes] = {};
    uint8_t bHuffTableCDC[kHuffTableBytes] = {};
    uint8_t blDeviceImageProcess = 0;  // the device processes images itself

    uint32_t dwPagesStarted = 0;  // pages started in the running job (scan engine)

    // Job state read by the device and parameter functions. The scan engine
    // writes these (and brings the rest of the job state with it); until it
    // lands nothing sets them, so no job ever runs.
    uint32_t blJobRunning = 0;     // a job runs: the set functions only compare, KQDeviceStatus is busy
    uint32_t blAlwaysNoPaper = 0;  // feature 68: a stopped job leaves the feeder reported empty
    uint8_t bLastPaperStatus = 0;  // the last paper status byte of KQSensorStatus
    uint8_t blBackgroundStale = 0; // the cached backing-plate image no longer fits the gamma tables
    // Image information of the last page, returned by KQRequestImageInfo.
    uint32_t dwImageInfoWidth = 0;
    uint32_t dwImageInfoHeight = 0;
    uint32_t dwImageInfoSize = 0;
    uint32_t dwImageInfoBytesPerLine = 0;
    uint32_t dwImageInfoScanMode = 0;  // the device's image format flag
    uint16_t wImageInfoJPEGDRI = 0;
    crit_Info csJob = {};         // guards the cancel flag and the page counters

    int32_t lBackgroundCacheKey[4] = {};  // -1 while no backing-plate image is cached
    mutex_Info mBackgroundMutex = {};
    cond_Info cBackgroundEvent = {};
    mutex_Info mPageMutex = {};  // page event between a page-mode job and its IO thread
    cond_Info cPageEvent = {};

    CImprinter *pImprinter = nullptr;  // owned; null when the device has none

    // Last status: an IO object's code copied by the exported function that
    // met the failure, or a job failure stored by the scan engine.
    int32_t lLastStatus = 0;
    // Last message: a condition the scan engine reports without failing.
    int32_t lLastMessage = 0;
};

static_assert(std::is_trivially_copyable_v<CScannerManagerScannerItem>,
              "the record is plain data that its defaults start from zero");
