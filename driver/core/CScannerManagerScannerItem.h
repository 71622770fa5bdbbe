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
#include "driver/image/KQJFIFWriter.h"
#include "driver/io/KqDrvDeviceInformation.h"
#include "driver/scan/job/job_state.h"
#include "driver/scan/pipe/PipePacket.h"
#include "kqdriver.h"

class IoObject;
class CScanner;
class CImprinter;
class CExtPipe;
class CImageProcess;

// What the device tells (data type 0x43) after a read-back job withdrew its
// sheet: six big-endian fields of the 36-byte answer, by their offsets.
struct WithdrawnPaperInfo {
    uint32_t dwField4;
    uint32_t dwField8;
    uint32_t dwField12;
    uint16_t wField16;
    uint32_t dwField18;
    uint32_t dwField22;
};

// Sizes of the raw-data records (kqdriver.h has their layouts).
constexpr uint32_t kRawDataControlSize = 40;
constexpr uint32_t kControlRawDataSize = 20;
constexpr uint32_t kControlRawResultSize = 36;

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

    // ---- The scan job. A job has no object of its own: its state lives
    // here and is reused job after job. KQStartJob and the job start reset
    // it, the job end clears what must not survive. Mode flags, sizes and
    // slots are written before any pipeline thread starts and are read-only
    // while the job runs.

    // Send-image path: a header and data the application handed over to be
    // sent ahead of the job that reads the processed image back.
    uint8_t bSendImageHeader[36] = {};
    uint8_t *pSendData = nullptr;  // new[]; owned
    uint32_t dwSendDataSize = 0;
    uint8_t blSendRead = 0;  // the job reads back what was sent
    uint8_t blSendNoCallback = 0;
    WithdrawnPaperInfo WithdrawnPaper = {};  // written by the IO thread of a read-back job

    _JFIF JFIFState = {};  // joins the device JPEG strips of a page

    // Mode flags (0 or 1), set by the job start.
    uint32_t blContinuousScan = 0;           // CtrlMode continuous and not page mode
    uint32_t blUnknownLength = 0;            // device LineNum is -1
    uint32_t blInterleavedDuplex = 0;        // two-sided continuous scan in paired pipes
    uint32_t blDuplex = 0;                   // rear data flow in pipes of their own
    uint32_t blIRUV = 0;                     // nothing sets it
    JobAtomic<uint32_t> blEOFCounting = {};  // pages counted in dwEOFPageCount; set by the IO thread
    uint32_t blEOFDuplexMode = 0;            // duplex transfer mode 6
    uint32_t blTrelixDuplexMode = 0;         // duplex transfer mode 7
    // The rear side comes in packets of its own in the rear pipes (the
    // end-of-file and Trelix modes, and device JPEG in the two-buffer mode).
    uint32_t blRearPackets = 0;
    uint32_t blRearOnly = 0;  // only the rear side is handed over
    uint32_t blQ7EOPStyle = 0;
    uint32_t blDeDuplex = 0;          // the de-duplex thread splits interleaved data
    uint32_t blNoMultiFeedCheck = 0;  // device ExtParam0 bits 4-5 are 0
    uint32_t blSkewAsMessage = 0;     // device ExtParam0 bits 6-8 equal 0x40
    uint32_t blJpegTransfer = 0;      // the device sends JPEG
    uint32_t blJpegReEncode = 0;      // device JPEG decoded and encoded again
    uint32_t blJpegDecodeForProcess = 0;
    uint32_t blJpegDecodeOnly = 0;  // device JPEG handed over as raw lines
    uint32_t dwThreadPlan = 0;      // the bit set of the job's threads

    // Sizes and settings of the job.
    uint32_t dwDeMuxUnitBytes = 0;
    uint32_t PipeMemoryUsageDivider = 0;
    int64_t PipeDiskModeHardLimit = 0;
    uint32_t BatchScanPageRange[2] = {};  // the second is also the pages the front IO pipe may cache
    int64_t BatchScanDisableThreshold = 0;
    uint32_t dwTransferSize = 0;  // bytes per device read
    uint32_t dwJpegDecodeBufferSize = 0;
    uint32_t dwDuplexTransferMode = 0;  // 0 when the job is one-sided

    // Page and job counters and switches; csJob guards blCancel and the
    // page counters against the IO thread.
    uint32_t dwPagesStarted = 0;
    uint32_t dwEOFPageCount = 0;
    uint32_t dwEndingPage = 0;
    uint32_t blJobAlive = 0;       // the pipeline still delivers
    uint32_t blJobRunning = 0;     // a job runs: the set functions only compare, KQDeviceStatus is busy
    uint32_t blAlwaysNoPaper = 0;  // feature 68: a stopped job leaves the feeder reported empty
    uint8_t bLastPaperStatus = 0;  // the last paper status byte of KQSensorStatus
    JobAtomic<uint8_t> blCancel = {};
    crit_Info csJob = {};
    char szAPRawFrontName[256] = {};  // the application-side raw dump files of the page
    char szAPRawRearName[256] = {};

    // Application read carry-over.
    uint32_t blCarryPending = 0;
    uint32_t dwCarryLines = 0;
    uint32_t dwCarryLastLines = 0;

    // Stage chains of the job (front, rear, IR/UV); owned.
    CImageProcess *pImageProcess[3] = {};

    // Page side and paper.
    uint32_t blRearPage = 0;
    uint8_t bPageADFStatus = 0;   // bit 0: paper present
    uint8_t bSavedADFStatus = 0;  // the front page's, kept across the rear page
    int64_t llIOPageBytes = 0;

    // Buffers, owned. The block buffer holds 16 transfer sizes: the IO
    // buffer at its start, the second IO buffer at 4 and the image buffer
    // at 8 transfer sizes.
    uint8_t *pBlockBuffer = nullptr;
    uint8_t *pIOBuffer = nullptr;
    uint8_t *pIOBuffer2 = nullptr;
    uint8_t *pImageBuffer = nullptr;
    uint8_t *pJpegDecodeBuffer = nullptr;  // dwJpegDecodeBufferSize bytes
    uint8_t *pJpegEncodeBuffer = nullptr;  // twice that
    uint8_t *pAPBuffer = nullptr;
    uint32_t dwAPBufferSize = 0;  // bytes pAPBuffer holds
    // The read side zeroes only what was written since it last zeroed: of
    // the buffer pZeroTracked, every byte from dwNonZeroBytes on is zero.
    // A buffer that is not pZeroTracked is zeroed whole (see ReadSide.h).
    const uint8_t *pZeroTracked = nullptr;
    uint32_t dwNonZeroBytes = 0;
    uint32_t dwLineBlockBytes = 0;
    uint32_t dwIOBlockBytes = 0;

    // Pipes, by side. Each thread reads and writes through its own slots, so
    // one pipe may sit in several; the ownership list holds every pipe of
    // the job once, from its first entry on, and alone decides what the job
    // end deletes.
    CExtPipe *pIOPipe[2] = {};
    CExtPipe *pJpegDecodeInPipe[2] = {};
    CExtPipe *pJpegDecodeOutPipe[2] = {};
    CExtPipe *pJpegEncodeInPipe[2] = {};
    CExtPipe *pJpegEncodeOutPipe[2] = {};
    CExtPipe *pDeDuplexOutPipe[2] = {};
    CExtPipe *pImageProcessInPipe[2] = {};
    CExtPipe *pImageProcessOutPipe[2] = {};
    CExtPipe *pReadPipe[2] = {};
    CExtPipe *pPipeOwners[kJobPipeOwners] = {};

    // Backing-plate state and its event. The image: per side
    // dwBackgroundSideSize bytes, the rear side right after the front one in
    // a two-sided job (pBackgroundRear, else null); owned, JobAllocate.
    uint8_t *pBackgroundBuffer = nullptr;
    uint8_t *pBackgroundRear = nullptr;
    uint32_t dwBackgroundSideSize = 0;
    // The settings of the job that produced it: XRes, ScanMode, ScanMethod,
    // byBackgroundLines (-1 while none is cached) and PixelNum.
    int32_t lBackgroundCacheKey[4] = {};
    int32_t lBackgroundPixelKey = 0;
    uint8_t blBackgroundStale = 0;   // the cached image no longer fits the gamma tables
    uint8_t blBackgroundFailed = 0;  // the last read failed: the next job reads again
    mutex_Info mBackgroundMutex = {};
    cond_Info cBackgroundEvent = {};
    uint8_t blBackgroundDone = 0;  // under mBackgroundMutex
    uint8_t blBackgroundWaiter = 0;

    // Duplex multi-feed forwarding of the page end.
    uint32_t blForwardPending = 0;
    uint32_t blForwardAsMessage = 0;
    int32_t lForwardCode = 0;
    uint32_t blReportMessage = 0;

    JobThread Threads[kJobThreadSlots] = {};

    // Page event between a page-mode job and its IO thread (PageEvent.h).
    mutex_Info mPageMutex = {};
    cond_Info cPageEvent = {};
    JobAtomic<uint8_t> blPageEventEnabled = {};
    JobAtomic<uint8_t> blIOWaiting = {};
    JobAtomic<uint8_t> blIOWoken = {};
    JobAtomic<uint8_t> blIOEnded = {};

    // Callback registration of KQStartScan.
    CallBackFunc pCallBack = nullptr;
    uint32_t dwCallbackContext = 0;
    unsigned int *phAPDevice = nullptr;
    JobAtomic<uint8_t> blStopAPThread = {};
    uint8_t bIOADFStatus = 0;  // the IO thread's ADF status

    // Read side.
    uint32_t dwPacketBytesLeft = 0;
    CExtPipe *pFrontSource = nullptr;
    CExtPipe *pRearSource = nullptr;
    uint8_t bReadADFStatus = 0;
    uint32_t blEOPPadding = 0;
    uint64_t qwPageBytesRead = 0;  // bytes of the page's side filled by earlier reads
    uint32_t blMessagePending = 0;
    int32_t lPendingMessage = 0;
    uint8_t blNotEnoughData = 0;
    uint8_t dwPrevPacketType = 0;
    uint8_t dwPacketType = 0;
    uint8_t blPageSizeUnknown = 0;
    uint32_t ReadStage = 0;
    uint32_t dwLastPacketSize = 0;
    uint32_t dwFrontPageBytes = 0;
    uint32_t blForwardRaise = 0;
    uint32_t blForwardRaiseAsMessage = 0;
    uint32_t dwForwardOffset = 0;
    int32_t lForwardRaiseCode = 0;
    uint32_t dwForwardRaiseCount = 0;
    uint32_t dwAPReadSize = 0;  // bytes per callback call; 0 the whole page
    uint8_t blFirstRead = 0;
    uint8_t blAPReadSizeAdjusted = 0;  // the job start chose dwAPReadSize
    // A release-unit packet the read side met before its page had ended
    // (by side): kept for the page end or the job end, which look for it.
    uint8_t blHeldReleaseUnit[2] = {};
    PipePacketHeader HeldReleaseUnit[2] = {};

    // Image information of the last page, returned by KQRequestImageInfo.
    uint32_t dwImageInfoWidth = 0;
    uint32_t dwImageInfoHeight = 0;
    uint32_t dwImageInfoSize = 0;
    uint32_t dwImageInfoBytesPerLine = 0;
    uint32_t dwImageInfoScanMode = 0;  // the device's image format flag
    uint16_t wImageInfoJPEGDRI = 0;

    // The last MICR packet: a record (record number, font type, ...) and
    // its characters.
    uint8_t bMICRRecord[24] = {};
    uint8_t bMICRData[80] = {};

    STATUSLIST StatusList = {};  // handed to the callback

    CImprinter *pImprinter = nullptr;  // owned; null when the device has none

    // Last status: an IO object's code copied by the exported function that
    // met the failure, or a job failure stored by the scan engine (the read
    // thread stores it while KQStopJob may read it).
    JobAtomicCode<int32_t> lLastStatus = {};
    // Last message: a condition the scan engine reports without failing.
    JobAtomicCode<int32_t> lLastMessage = {};

    // Raw-data control state: the application's raw-data control record as
    // last accepted, the result of the last shading calibration, and the
    // last control record and result of any control exchange.
    uint8_t bRawDataControl[kRawDataControlSize] = {};
    uint8_t bShadingResult[kControlRawResultSize] = {};
    uint8_t bLastControlRecord[kControlRawDataSize] = {};
    uint8_t bLastControlResult[kControlRawResultSize] = {};

    // The calibration steps run by the application: whether they hold the
    // IO lock, and the steps the device still asked for.
    uint32_t blCalibrationLocked = 0;
    uint32_t dwCalibrationSteps = 0;
};

static_assert(std::is_trivially_copyable_v<CScannerManagerScannerItem>,
              "the record is plain data that its defaults start from zero");
