// End-to-end scan throughput: raw A4 colour pages at 300 dpi from the
// simulated companion service on loopback, through the whole driver (job,
// IO thread, pipes, read side, read thread) to the application's callback,
// in MB/s and pages per minute. The reference, measured in the same run, is
// the TCP transport's own read throughput of the same pages from the same
// kind of service: its IO object reads each page in the IO thread's block
// size, with the reserve and release around it, and nothing else (the goal
// is at least 0.8 of it: a time ratio of at most 1.25). The two are not
// taken in turns: the driver's IO thread reads ahead into its pipes while the
// application works, which would hide its cost behind the other's.
//
// The second pair: A4 colour 300 dpi sheets scanned on both sides as device
// JPEG, which the application asks for as JPEG of a fixed size, so the
// driver decodes every side and encodes it again (plan 68) before the
// callback gets its JFIF stream; beside the transport reading the same
// sheets' device JPEG (front and rear, each to its end of file) and nothing
// else. An iteration is one sheet, two pages.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/ratio_main.h"
#include "driver/core/CScannerManager.h"
#include "driver/core/test_seams.h"
#include "driver/io/DeviceConfiguration.h"
#include "driver/io/io_transport.h"
#include "driver/io/tcp/BXIO_DirectLink.h"
#include "driver/models/WindowDescriptor.h"
#include "driver/models/lines/ModelClasses.h"
#include "kqdriver.h"
#include "sim/companion/companion_service.h"
#include "sim/pages/page_source.h"
#include "sim/simulated_scanner.h"

namespace {

constexpr uint16_t kDpi = 300;
constexpr uint32_t kPixels = 2480;  // A4 at 300 dpi, on the colour boundary
constexpr uint32_t kLines = 3508;
constexpr uint64_t kPageBytes = uint64_t{kPixels} * 3 * kLines;
constexpr uint32_t kIOBlock = 262144;  // the IO thread's read size for this page
constexpr uint32_t kSheets = 100000;   // more than any run takes
constexpr int kPages = 32;
constexpr int kDuplexSheets = 32;
constexpr uint8_t kEndOfFileDuplex = 6;  // each side ends with an end of file

SCANPARAMETER_UNION A4Colour()
{
    SCANPARAMETER_UNION p{};
    p.Version = KQ_RECORD_VERSION;
    p.Size = sizeof p;
    p.BaseRes = 300;
    p.XRes = p.YRes = kDpi;
    p.PixelNum = kPixels;
    p.LineNum = kLines;
    p.Width = kPixels * 300 / kDpi;
    p.Length = kLines * 300 / kDpi;
    p.ScanMode = 4;
    p.BitsPerPixel = 24;
    p.BytesPerLine = kPixels * 3;
    p.ScanMethod = 1;
    return p;
}

// Both sides as colour JPEG of a fixed size.
SCANPARAMETER_UNION A4ColourJpegDuplex()
{
    SCANPARAMETER_UNION p = A4Colour();
    p.ScanMode = 0x3000004;
    p.ScanMethod = 4;
    p.CtrlMode = 0x2;
    return p;
}

// What a run scans: the request, the device, the pages of one iteration.
struct ScanSetup {
    SCANPARAMETER_UNION request;
    bool blJpeg;               // the device codes JPEG (and has a duplex unit)
    CScanner *(*model)();      // null: the driver's own table
    uint32_t dwPagesPerSheet;  // pages of one iteration
};

ScanSetup RawSimplex() { return {A4Colour(), false, nullptr, 1}; }
// A model that takes JPEG modes as the device's: device JPEG decoded and
// encoded again.
ScanSetup JpegDuplex() { return {A4ColourJpegDuplex(), true, CMiravo::Create, 2}; }

// A scanner behind a companion service, its feeder full: without JPEG
// ability, or coding JPEG and scanning both sides in the end-of-file mode.
struct ServedScanner {
    ServedScanner(const std::string &home, bool jpeg) : scanner(Setup(jpeg)), pages(scanner.Model(), Settings(jpeg))
    {
        scanner.Model().SetTranscriptEnabled(false);
        pages.LoadBatch(kSheets);
        kqsim::CompanionOptions options;
        options.home = home;
        service = std::make_unique<kqsim::CompanionService>(scanner.Model(), options);
        ok = service->Start();
    }
    static kqsim::SimulatedScannerSetup Setup(bool jpeg)
    {
        kqsim::SimulatedScannerSetup s;
        s.profile = jpeg ? kqsim::DocumentScannerProfile() : kqsim::RawOnlyScannerProfile();
        s.bDuplexMode = jpeg ? kEndOfFileDuplex : 0;
        return s;
    }
    static kqsim::PageSourceSettings Settings(bool jpeg)
    {
        kqsim::PageSourceSettings s;
        s.bDuplexTransferMode = jpeg ? kEndOfFileDuplex : 0;
        return s;
    }

    kqsim::SimulatedScanner scanner;
    kqsim::PageSource pages;
    std::unique_ptr<kqsim::CompanionService> service;
    bool ok = false;
};

// A private directory, removed with what it holds.
struct ScratchDir {
    ScratchDir()
    {
        char pattern[] = "/tmp/kqbench.XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~ScratchDir()
    {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

// The driver started over the service and one job running: each Page() scans
// the next sheet's pages to the callback.
class DriverScan {
public:
    explicit DriverScan(const ScanSetup &setup) : setup_(setup)
    {
        setenv("HOME", home_.path.c_str(), 1);
        setenv("KQDRV_LOG_DIR", log_.path.c_str(), 1);
        served_ = std::make_unique<ServedScanner>(home_.path, setup.blJpeg);
        kq::seams::transportTable.store(kTcpOnly);
        if (setup.model != nullptr) {
            models_[0] = DeviceConfigurationArray[0];
            models_[0].pfnCreate = setup.model;
            kq::seams::deviceConfigurationTable.store(models_);
        }
        if (!served_->ok || KQInitializeDriver(0x1234) != 0 || KQInitializeDevice(0, nullptr, &handle_) != 0) return;
        SCANPARAMETER_UNION p = setup.request;
        ok = KQSetParameter(0, &handle_, &p) == 0 && KQStartJob(0, &handle_, nullptr, nullptr, nullptr) == 0;
        gScan = this;
    }
    ~DriverScan()
    {
        gScan = nullptr;
        KQStopJob(0, &handle_);
        KQTerminateDriver(0);
        served_.reset();
        kq::seams::transportTable.store(nullptr);
        kq::seams::deviceConfigurationTable.store(nullptr);
    }

    // The sheet's pages to the callback in blocks of the IO size; false
    // unless each arrived whole.
    bool Page()
    {
        for (uint32_t i = 0; i < setup_.dwPagesPerSheet; ++i)
            if (!OnePage()) return false;
        return true;
    }

    bool ok = false;

private:
    // A raw page is whole when every byte came; a JPEG page when its stream
    // came with the page's end.
    bool OnePage()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bytes_ = 0;
            jfif_ = false;
            ended_ = false;
        }
        if (KQStartScan(0, &handle_, Callback, kIOBlock) != 0) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        const bool ended = changed_.wait_for(lock, std::chrono::seconds(30), [this] { return ended_; });
        lock.unlock();
        const bool whole = setup_.blJpeg ? jfif_ : bytes_ == kPageBytes;
        return KQStopScan(0, &handle_, ended ? 0 : 1) == 0 && ended && whole;
    }

    static int Callback(unsigned int, unsigned int *, uint8_t *data, uint32_t size, long, long, STATUSLIST *status)
    {
        DriverScan *self = gScan;
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (size != 0xFFFFFFFFu && data != nullptr) {
            // A JPEG page's first call begins its stream.
            if (self->bytes_ == 0 && size >= 2 && data[0] == 0xFF && data[1] == 0xD8) self->jfif_ = true;
            self->bytes_ += size;
        }
        bool last = size == 0xFFFFFFFFu;
        for (int i = 0; i < 6; ++i) last = last || (status != nullptr && status->lCode[i] != 0);
        if (last) {
            self->ended_ = true;
            self->changed_.notify_all();
        }
        return 0;
    }

    static inline const KqTransportRow kTcpOnly[] = {
        {CBXIO_DIRECTLINK::GetDeviceList, CBXIO_DIRECTLINK::Create},
        {nullptr, nullptr},
    };
    static inline DriverScan *gScan = nullptr;

    ScanSetup setup_;
    ScratchDir home_, log_;
    std::unique_ptr<ServedScanner> served_;
    CDeviceDescription models_[2];
    unsigned int handle_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t bytes_ = 0;
    bool jfif_ = false;
    bool ended_ = false;
};

// The TCP transport's IO object alone against its own service: the window
// set once, then per sheet the reserve, the image reads to the end of the
// sheet (over the sides' ends of file) and the release.
class TransportScan {
public:
    explicit TransportScan(const ScanSetup &setup) : setup_(setup), served_(home_.path, setup.blJpeg)
    {
        if (!served_.ok) return;
        CScannerManager::CtrlID = 0x1234;
        const kqsim::CompanionOptions &o = served_.service->Options();
        KqDrvDeviceInformation info{};
        info.dwInterfaceType = KQ_INTERFACE_VIRTUAL;
        info.ids.usb.VID = o.wVendorId;
        info.ids.usb.PID = o.wProductId;
        std::strcpy(info.SerialNumber, o.serial.c_str());
        std::strcpy(info.szServiceAddress, "127.0.0.1");
        info.wServicePort = served_.service->Port();
        info.bBulkInEndpoint = 1;
        info.bBulkOutEndpoint = 2;
        info.bInterruptInEndpoint = 3;
        info.dwBulkMaxTransfer = CBXIO_DIRECTLINK::kBulkChunkDefault;
        io_.reset(CBXIO_DIRECTLINK::Create(&info));
        if (io_ == nullptr) return;
        KQ_WindowDataSet_VER2 window;
        BuildWindowDescriptor(0x1234, setup.request, &window);
        ok = io_->ReserveUnit(2) && io_->SetWindow(window.bytes, sizeof window.bytes) && io_->ReleaseUnit(0);
        block_.resize(kIOBlock);
    }

    bool Page()
    {
        if (!io_->ReserveUnit(0)) return false;
        uint64_t bytes = 0;
        for (;;) {
            uint32_t got = 0;
            const bool more = io_->ReadImage(nullptr, block_.data(), nullptr, kIOBlock, 0, &got);
            bytes += got;
            if (!more && io_->lErrorCode != KQ_ERR_END_OF_FILE) break;
        }
        const bool ended = io_->lErrorCode == KQ_ERR_END_OF_PAGE;
        const bool whole = setup_.blJpeg ? bytes != 0 : bytes == kPageBytes;
        return io_->ReleaseUnit(0) && ended && whole;
    }

    bool ok = false;

private:
    ScanSetup setup_;
    ScratchDir home_;
    ServedScanner served_;
    std::unique_ptr<IoObject> io_;
    std::vector<uint8_t> block_;
};

// Bytes are the raw pages' (a JPEG page stands for the raw page it codes).
void ReportPages(benchmark::State &state, std::chrono::duration<double> elapsed, uint32_t pagesPerIteration)
{
    const auto pages = static_cast<double>(state.iterations() * pagesPerIteration);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pagesPerIteration * kPageBytes));
    state.counters["pages_per_min"] = elapsed.count() > 0 ? pages * 60.0 / elapsed.count() : 0;
}

template <class Scan>
void BM_Pages(benchmark::State &state, const ScanSetup &setup)
{
    // The first sheet (the job start of the driver) is not timed.
    Scan scan(setup);
    if (!scan.ok || !scan.Page()) {
        state.SkipWithError("the scanner could not be set up");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!scan.Page()) {
            state.SkipWithError("a page did not arrive whole");
            break;
        }
    ReportPages(state, std::chrono::steady_clock::now() - start, setup.dwPagesPerSheet);
}

void BM_ScanToCallback(benchmark::State &state) { BM_Pages<DriverScan>(state, RawSimplex()); }
BENCHMARK(BM_ScanToCallback)->Iterations(kPages)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TransportRead(benchmark::State &state) { BM_Pages<TransportScan>(state, RawSimplex()); }
BENCHMARK(BM_TransportRead)->Iterations(kPages)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DuplexJpegReEncodedToCallback(benchmark::State &state) { BM_Pages<DriverScan>(state, JpegDuplex()); }
BENCHMARK(BM_DuplexJpegReEncodedToCallback)->Iterations(kDuplexSheets)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DuplexJpegTransportRead(benchmark::State &state) { BM_Pages<TransportScan>(state, JpegDuplex()); }
BENCHMARK(BM_DuplexJpegTransportRead)->Iterations(kDuplexSheets)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

KQ_BENCH_RATIO("BM_ScanToCallback/iterations:32/real_time", "BM_TransportRead/iterations:32/real_time");
KQ_BENCH_RATIO("BM_DuplexJpegReEncodedToCallback/iterations:32/real_time",
               "BM_DuplexJpegTransportRead/iterations:32/real_time");
KQ_BENCHMARK_MAIN();
