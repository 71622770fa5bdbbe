// Scan jobs end to end: the driver, driven through its exported functions
// only, scans from a simulated scanner offered by the companion service (or
// by a USB device under umockdev), with the driver's own device table and
// model. The test sets the feeder, its faults and the transfer through the
// simulator's control API and reads back what it rendered.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/io/CDeviceDescription.h"
#include "kqdriver.h"
#include "sim/pages/page_source.h"
#include "sim/simulated_scanner.h"
#include "tests/driver/api/device_front.h"
#include "tests/driver/core/log_fixture.h"
#include "tests/e2e/page_collector.h"
#include "tests/support/temp_dir.h"

enum class ScanKind : uint8_t { Lineart, Gray, Color };

// How pages travel from the device: as device JPEG the driver decodes (the
// live model's choice for gray and colour), or raw because the debug
// configuration asks for it or because the device cannot code JPEG.
enum class Transfer : uint8_t { DeviceJpeg, RawByConfig, RawByProfile };

struct PageRequest {
    ScanKind kind = ScanKind::Gray;
    bool blDuplex = false;
    uint16_t wDpi = 300;      // on the simulated device's list
    uint32_t dwPixels = 320;  // on every mode's pixel boundary
    uint32_t dwLines = 400;
    uint32_t dwJobPages = 0;
    uint32_t dwCacheSize = 0;   // the pipes' memory limit, 0 for the default
    uint8_t bBitsPerPixel = 0;  // 0: the kind's usual depth (16 for gray, 48 for colour also work)
    bool blFixedSize = false;   // pages are always dwLines long (short sheets padded)
    uint32_t dwExtParam0 = 0;   // 0x20: a multi-feed stops the job; 0x40: a skew is a message
    uint16_t wCtrlMode = 0;     // bit 0: page mode
};
SCANPARAMETER_UNION MakeRequest(const PageRequest &r);

struct FeederSetup {
    Transfer transfer = Transfer::DeviceJpeg;
    uint8_t bDuplexMode = 0;  // the device's duplex transfer mode
    uint32_t dwSheets = 3;
    uint16_t wDeMuxUnit = 16;  // lines of a chunk in the interleaved modes
    bool blStream = false;     // sheets back to back: a sheet's last block carries the next one's start
};

class ScanTest : public LogDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The front the next StartScanner attaches through ("CompanionService"
    // unless told, or "Umockdev").
    void UseFront(const std::string &name) { frontName_ = name; }
    // The device's inquiry for the next StartScanner, in place of the
    // transfer's document profile (a raw-only transfer still takes its JPEG
    // abilities away).
    void UseProfile(const kqsim::ScannerProfile &profile) { profile_ = profile; }
    // The model the driver makes for the device, in place of the live one
    // (through the device table the driver matches against).
    void UseModel(CScanner *(*create)()) { model_ = create; }
    // Builds the scanner and its feeder, starts the driver and opens the
    // device; the test fails unless every step gives 0.
    void StartScanner(const FeederSetup &setup = {});
    // Starts the driver and opens the device over the front StartScanner
    // attached (again, after a KQTerminateDriver); the test fails unless
    // both give 0.
    void StartDriver();
    // A device that left the bus comes back (see DeviceFront::Replug).
    void ReplugDevice() { front_->Replug(); }
    void SetRequest(const PageRequest &r);
    // A request of the test's own making.
    void SetRecord(const SCANPARAMETER_UNION &p);

    // One page: KQStartScan, the page's last callback, KQStopScan. False when
    // KQStartScan failed (its code in *startResult) or the page never ended
    // (then the page is cancelled, and the test fails).
    bool ScanPage(unsigned long block, ScannedPage *page, long *startResult = nullptr);
    // Pages until the job ends or maxPages were scanned (0: no limit).
    std::vector<ScannedPage> ScanJob(unsigned long block, uint32_t maxPages = 0);
    // The driver says a job is running.
    bool JobRunning();

    // The side the device rendered for the n-th page of the job (from 1).
    std::optional<kqsim::SideImage> Reference(uint32_t page) const;

    // Threads of this process, those of them the driver made, and the
    // process's resident memory.
    static size_t ThreadCount();
    static size_t DriverThreadCount();
    static uint64_t ResidentBytes();

    std::unique_ptr<kqsim::SimulatedScanner> scanner;
    std::unique_ptr<kqsim::PageSource> pages;
    PageCollector collector;
    unsigned int handle = 0;
    bool blDuplex = false;

private:
    std::string frontName_ = "CompanionService";
    std::optional<kqsim::ScannerProfile> profile_;
    CScanner *(*model_)() = nullptr;
    CDeviceDescription modelTable_[2];
    std::unique_ptr<DeviceFront> front_;
    TempDir home_;
    std::string savedHome_;
    bool hadHome_ = false;
};

// Raw pages are the device's bytes; decoded device JPEG is close to the
// lines the device coded.
void ExpectSameAsRendered(const ScannedPage &page, const kqsim::SideImage &side, uint32_t pageNumber);
