// The IO thread's view of its job: what it takes from the record and the
// model object once at its start (pipes, buffers, sizes, the device scan
// parameter and the mode flags they imply) and the working state of its
// pages. Only the IO thread touches it.
#pragma once

#include <cstdint>

#include "driver/models/DeviceFeatures.h"
#include "kqdriver.h"

struct CScannerManagerScannerItem;
class IoObject;
class CScanner;
class CExtPipe;

// The step the thread is in; a failed device step throws it.
enum IOThreadStage : int {
    IOStage_Prepare = 0,
    IOStage_PageStart = 1,
    IOStage_Reading = 2,
    IOStage_ReleaseUnit = 3,
};

// What a failed device step throws: its stage and the code it failed with.
struct IOThreadFailure {
    int stage;
    long code;
};

// Which buffers an image read fills.
enum class IOReadSelector : uint8_t {
    Front,  // the front buffer
    Rear,   // the rear side, into the front buffer
    Both,   // front and rear buffers (two-buffer duplex)
};

struct IOThreadModes {
    IOReadSelector selector = IOReadSelector::Front;
    bool interleaved = false;      // remaining bytes doubled
    bool sheetPages = false;       // a sheet gives two pages: page counts halved
    bool wholeBlocks = false;      // the end-of-page packet keeps the whole block
    bool noRestOfBlock = false;    // no rest-of-block packet at a continuous page end
    bool pageStep = false;         // duplex modes 4 and 5: the rear is a page of its own
    bool releaseEachPage = false;  // mode 4
    bool eofDuplex = false;        // mode 6
    bool trelix = false;           // mode 7
    bool twoBuffers = false;       // mode 0 (and above 7)
    bool rearPackets = false;      // two buffers of device JPEG: each side in packets of its own
    bool adf = false;
    bool compressed = false;
    bool sizeMayChange = false;
    bool multiFeedAtRelease = false;
    bool continuous = false;
    bool unknownLength = false;
    bool q7 = false;
    bool multiFeedAsMessage = false;
    bool skewAsMessage = false;
    bool startRead = false;  // the job was started to read back what was sent
    bool startReadNoCallback = false;
    bool pageMode = false;  // page mode with the page-event handshake (feature 60)
};

// End conditions met on the current page.
struct IOPageEnds {
    bool eop = false;
    bool eos = false;
    bool eof = false;
    bool blank = false;
    bool multiFeedForwarded = false;
    bool skewNoted = false;
    bool pageDone = false;    // the page's reading ended through its end marks
    bool frontEnded = false;  // two buffers of device JPEG: each side's end
    bool rearEnded = false;
};

struct IOTrelixState {
    bool rear = false;     // the side being read
    bool ended = false;    // the front ended first
    bool pending = false;  // the rear ended first
};

struct IOThreadJob {
    explicit IOThreadJob(CScannerManagerScannerItem *record);

    CScannerManagerScannerItem *item;
    IoObject &io;
    CScanner &scanner;
    SCANPARAMETER_UNION dev{};
    CExtPipe *front = nullptr;
    CExtPipe *rear = nullptr;
    uint8_t *frontBuffer = nullptr;
    uint8_t *rearBuffer = nullptr;
    uint32_t transfer = 0;  // bytes per read
    int64_t pageBytes = 0;  // bytes of one device page
    uint32_t bytesPerLine = 0;
    uint32_t jobPages = 0;  // the page count of the end-of-job test (0: no limit)
    uint32_t duplexMode = 0;
    IOThreadModes modes;
    uint8_t quantTables[128] = {};

    // Working state.
    int stage = IOStage_Prepare;
    uint32_t page = 0;           // the page being read, from 1
    uint32_t sideCounter = 0;    // end-of-file duplex: even is the front
    uint32_t pageFirstSide = 0;  // end-of-file duplex: the side counter at the page's start
    IOTrelixState trelix;
    int64_t remaining = 0;
    int64_t readThisPage = 0;
    int64_t readPreviousPage = 0;
    uint32_t carryShift = 0;  // Q7 style: the rest of the last block
    uint32_t carrySize = 0;
    IOPageEnds ends;
    bool lastReadOk = true;
    long failCode = 0;  // why the last read counts as failed
    bool cancelNoted = false;
    bool ioErrorCancel = false;
    bool hardwareCancel = false;
    bool mediaCheckOk = true;
    long mediaCheckCode = 0;
    int32_t pendingMessage = 0;  // goes out with the next image or release-unit packet
    uint8_t adfStatus = 0;       // the IO thread's ADF status byte

    // Raw dump names of the page (debug level above 2).
    char rawFront[256] = {};
    char rawRear[256] = {};

    bool FeatureOn(Device_Features id) const;
    // True on the rear page of a page-step sheet (even pages).
    bool EvenStepPage() const { return modes.pageStep && page % 2 == 0; }
    // Nothing more to read on this page: the bytes ran out, or in the
    // end-of-file and Trelix modes (whose sides end only through the
    // device's marks) the page's last side ended.
    bool NothingLeft() const;
    // The job's cancel flag, read under the job lock.
    bool CancelRequested() const;
    // End-of-file duplex: the sheet's front is being read (no end of file
    // yet on this page). The counter is even again in the sheet's closing
    // read, which is not the front.
    bool ReadingEofFront() const { return sideCounter == pageFirstSide; }
    // End-of-file duplex: the side being read is a rear one (odd counter).
    bool EofRearSide() const { return modes.eofDuplex && sideCounter % 2 == 1; }
    // The pipe the current side writes to in the end-of-file and Trelix
    // modes (the front pipe otherwise).
    CExtPipe *SidePipe() const;
    // The modes whose rear pipe gets copies of the closing packets.
    bool CopiesToRear() const { return modes.eofDuplex || modes.trelix || modes.rearPackets; }
    // Writes a closing packet with `write(pipe)` into the front IO pipe and,
    // where the rear pipe gets copies, into the rear one.
    template <class Write>
    void ToClosingPipes(Write write) const
    {
        write(front);
        if (CopiesToRear()) write(rear);
    }
};
