/*
 * Runs the driver against a simulated scanner, from the set-up of the device to the comparison of
 * its pages. StartScanner builds the device and its page source, attaches them through a front and
 * opens the driver; SetRequest or SetRecord then starts a job, and ScanPage or ScanJob fetches its
 * pages through the collector. Use calls for the front, profile or model must come before
 * StartScanner, which reads them. TearDown ends the driver before it takes apart the simulator the
 * driver talks to.
 */
#include "tests/e2e/scan_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "driver/core/KQDrvThreadType.h"
#include "driver/core/test_seams.h"
#include "driver/io/DeviceConfiguration.h"

namespace {

// The simulated scanner as the driver's built-in device table knows it.
constexpr SimDeviceIds kDeviceIds = {kDefaultDeviceVID, kDefaultDevicePID, "KQSIM0001"};

}  // namespace

SCANPARAMETER_UNION MakeRequest(const PageRequest &r)
{
    SCANPARAMETER_UNION p{};
    p.Version = KQ_RECORD_VERSION;
    p.Size = sizeof p;
    p.BaseRes = 300;
    p.XRes = p.YRes = r.wDpi;
    p.PixelNum = r.dwPixels;
    p.LineNum = r.dwLines;
    // Width and Length are in 1/300 inch, the BaseRes: 320 pixels at 200 dpi become 480. The
    // resolution must not be 0.
    p.Width = r.dwPixels * 300 / r.wDpi;
    p.Length = r.dwLines * 300 / r.wDpi;
    switch (r.kind) {
    case ScanKind::Lineart:
        p.ScanMode = 0;
        p.BitsPerPixel = 1;
        p.Threshold = 128;
        break;
    case ScanKind::Gray:
        p.ScanMode = 2;
        p.BitsPerPixel = 8;
        break;
    case ScanKind::Color:
        p.ScanMode = 4;
        p.BitsPerPixel = 24;
        break;
    }
    // Must stand between the switch, which sets the usual depth, and the line size, which is made
    // from the final one. At 1 bit, 320 pixels take 40 bytes and 321 take 41.
    if (r.bBitsPerPixel != 0) p.BitsPerPixel = r.bBitsPerPixel;
    p.BytesPerLine = (r.dwPixels * p.BitsPerPixel + 7) / 8;
    p.ScanMethod = r.blDuplex ? 4 : 1;
    p.JobPages = r.dwJobPages;
    p.CacheSize = r.dwCacheSize;
    p.CtrlMode = r.wCtrlMode;
    if (r.blFixedSize) p.CtrlMode |= 0x02;
    p.ExtParam0 = r.dwExtParam0;
    return p;
}

void ScanTest::SetUp()
{
    LogDirTest::SetUp();
    const char *home = std::getenv("HOME");
    // An unset HOME is told apart from an empty one, so that TearDown can put back either.
    hadHome_ = home != nullptr;
    if (hadHome_) savedHome_ = home;
    setenv("HOME", home_.path().c_str(), 1);
}

void ScanTest::TearDown()
{
    if (handle != 0) KQStopJob(0, &handle);
    KQTerminateDriver(0);
    // The table is a member of this fixture and would dangle in the next test. It is withdrawn
    // only once the driver has ended.
    kq::seams::deviceConfigurationTable.store(nullptr);
    // KQ_E2E_KEEP_LOG=FILE keeps the driver's log of a failed case.
    const char *keep = std::getenv("KQ_E2E_KEEP_LOG");
    if (keep != nullptr && HasFailure()) {
        if (FILE *f = std::fopen(keep, "w")) {
            const std::string log = LogText();
            std::fwrite(log.data(), 1, log.size(), f);
            std::fclose(f);
        }
    }
    // There is no front when a test never got as far as StartScanner. The page source was built on
    // the scanner's model, so it goes before the scanner.
    if (front_ != nullptr) front_->Detach();
    pages.reset();
    scanner.reset();
    if (hadHome_)
        setenv("HOME", savedHome_.c_str(), 1);
    else
        unsetenv("HOME");
    LogDirTest::TearDown();
}

void ScanTest::StartScanner(const FeederSetup &setup)
{
    WriteConfig(setup.transfer == Transfer::RawByConfig ? "DebugLevel 1\nBufferedLog 1\nLLDScanRealRaw 1\n"
                                                        : "DebugLevel 1\nBufferedLog 1\n");
    kqsim::SimulatedScannerSetup device;
    device.profile = setup.transfer == Transfer::RawByProfile ? kqsim::RawOnlyScannerProfile()
                                                              : kqsim::DocumentScannerProfile();
    if (profile_) {
        device.profile = *profile_;
        if (setup.transfer == Transfer::RawByProfile) kqsim::WithoutJpeg(&device.profile);
    }
    if (model_ != nullptr) {
        // A copy of the built-in entry with only its create function replaced, so the device still
        // matches by the same ids. It has to be in place before StartDriver.
        modelTable_[0] = DeviceConfigurationArray[0];
        modelTable_[0].pfnCreate = model_;
        kq::seams::deviceConfigurationTable.store(modelTable_);
    }
    device.bDuplexMode = setup.bDuplexMode;
    device.wDeMuxUnit = setup.wDeMuxUnit;
    scanner = std::make_unique<kqsim::SimulatedScanner>(device);
    kqsim::PageSourceSettings settings;
    // The device and the page source are given the same duplex mode and chunk size; a change to
    // one must reach the other.
    settings.bDuplexTransferMode = setup.bDuplexMode;
    settings.wDeMuxUnit = setup.wDeMuxUnit;
    settings.blNextPageInSameBlock = setup.blStream;
    pages = std::make_unique<kqsim::PageSource>(scanner->Model(), settings);
    // With 0 sheets the feeder starts empty, and the test loads sheets of its own through pages.
    pages->LoadBatch(setup.dwSheets);

    front_ = FrontNamed(frontName_).make();
    front_->Attach(*scanner, kDeviceIds);
    StartDriver();
}

void ScanTest::StartDriver()
{
    ASSERT_EQ(KQInitializeDriver(0x1234), 0);
    ASSERT_EQ(KQInitializeDevice(0, front_->Target(kDeviceIds).c_str(), &handle), 0);
}

void ScanTest::SetRequest(const PageRequest &r) { SetRecord(MakeRequest(r)); }

void ScanTest::SetRecord(const SCANPARAMETER_UNION &record)
{
    SCANPARAMETER_UNION p = record;
    // Kept for Reference, which needs it to turn a page number into a sheet and a side.
    blDuplex = p.ScanMethod == 4;
    ASSERT_EQ(KQSetParameter(0, &handle, &p), 0);
    ASSERT_EQ(KQStartJob(0, &handle, nullptr, nullptr, nullptr), 0);
}

bool ScanTest::ScanPage(unsigned long block, ScannedPage *page, long *startResult)
{
    // Comes before KQStartScan because the driver's thread may call back before that returns, and
    // a later reset would drop those calls.
    collector.BeginPage();
    const long start = KQStartScan(0, &handle, PageCollector::Callback, block);
    if (startResult != nullptr) *startResult = start;
    if (start != 0) return false;
    const bool ended = collector.WaitForPageEnd();
    // Does not leave the function on failure, so a page that never ended is still stopped below,
    // with 1 to cancel it.
    EXPECT_TRUE(ended) << "the page had no last callback";
    const long stop = KQStopScan(0, &handle, ended ? 0 : 1);
    *page = collector.TakePage();
    // Set after TakePage, whose result overwrites the whole page.
    page->lStopResult = stop;
    return ended;
}

std::vector<ScannedPage> ScanTest::ScanJob(unsigned long block, uint32_t maxPages)
{
    std::vector<ScannedPage> out;
    while (maxPages == 0 || out.size() < maxPages) {
        ScannedPage page;
        long start = 0;
        if (!ScanPage(block, &page, &start)) {
            // ScanPage also gives false for a page that started but never ended. Its start is 0
            // and the failure is already reported, so this adds none. Such a page is not returned.
            EXPECT_EQ(start, 0) << "KQStartScan of page " << out.size() + 1;
            break;
        }
        out.push_back(std::move(page));
        if (!JobRunning()) break;
    }
    return out;
}

bool ScanTest::JobRunning() { return KQDeviceStatus(0, &handle) == KQ_ERR_SCANNER_BUSY; }

std::optional<kqsim::SideImage> ScanTest::Reference(uint32_t page) const
{
    if (!blDuplex) return pages->Reference(page, kqsim::SheetSide::Front);
    // Sheets count from 1, front before rear: pages 1 and 2 are the two sides of sheet 1, page 3
    // is the front of sheet 2.
    return pages->Reference((page + 1) / 2, page % 2 == 1 ? kqsim::SheetSide::Front : kqsim::SheetSide::Rear);
}

size_t ScanTest::ThreadCount()
{
    // Each thread is one numbered directory there; the dot entries are skipped. A directory that
    // cannot be opened gives 0.
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

size_t ScanTest::DriverThreadCount()
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string comm = "/proc/self/task/" + std::string(e->d_name) + "/comm";
            char name[32] = {};
            // A thread may end between the listing and this open; its name then stays empty and it
            // is not counted.
            if (FILE *f = std::fopen(comm.c_str(), "r")) {
                if (std::fgets(name, sizeof name, f) != nullptr) name[std::strcspn(name, "\n")] = '\0';
                std::fclose(f);
            }
            if (std::strcmp(name, kKqThreadName) == 0) ++n;
        }
        closedir(d);
    }
    return n;
}

uint64_t ScanTest::ResidentBytes()
{
    unsigned long long size = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // The file counts in memory pages, the second number being the resident ones: 1000 pages of
    // 4096 bytes give 4096000.
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void ExpectSameAsRendered(const ScannedPage &page, const kqsim::SideImage &side, uint32_t pageNumber)
{
    if (!side.blJpeg) {
        EXPECT_TRUE(page.data == side.bytes)
            << "page " << pageNumber << ": " << page.data.size() << " bytes, " << side.bytes.size() << " rendered";
        return;
    }
    // Device JPEG: the decoded page against the lines the device coded.
    const std::vector<uint8_t> &coded = side.source;
    // Has to stop here on a mismatch, since the loop indexes the page by the size of the coded
    // lines.
    ASSERT_EQ(page.data.size(), coded.size()) << "page " << pageNumber;
    uint64_t sum = 0;
    size_t far = 0;
    for (size_t i = 0; i < coded.size(); ++i) {
        const int d = std::abs(int{page.data[i]} - int{coded[i]});
        sum += static_cast<uint64_t>(d);
        if (d > 48) ++far;
    }
    const double mean = coded.empty() ? 0.0 : static_cast<double>(sum) / static_cast<double>(coded.size());
    EXPECT_LT(mean, 4.0) << "page " << pageNumber << ": mean difference";
    // Strictly under one sample in a hundred: a colour page of 320 x 400 has 384000 samples, so at
    // most 3839 may be off by more than 48.
    EXPECT_LT(far, coded.size() / 100) << "page " << pageNumber << ": samples far off";
}
