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
#include "driver/io/io_transport.h"
#include "driver/io/tcp/BXIO_DirectLink.h"
#include "driver/models/WindowDescriptor.h"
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

// A scanner without JPEG ability behind a companion service, its feeder full.
struct ServedScanner {
    explicit ServedScanner(const std::string &home) : scanner(Setup()), pages(scanner.Model())
    {
        scanner.Model().SetTranscriptEnabled(false);
        pages.LoadBatch(kSheets);
        kqsim::CompanionOptions options;
        options.home = home;
        service = std::make_unique<kqsim::CompanionService>(scanner.Model(), options);
        ok = service->Start();
    }
    static kqsim::SimulatedScannerSetup Setup()
    {
        kqsim::SimulatedScannerSetup s;
        s.profile = kqsim::RawOnlyScannerProfile();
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
// the next page to the callback.
class DriverScan {
public:
    DriverScan()
    {
        setenv("HOME", home_.path.c_str(), 1);
        setenv("KQDRV_LOG_DIR", log_.path.c_str(), 1);
        served_ = std::make_unique<ServedScanner>(home_.path);
        kq::seams::transportTable.store(kTcpOnly);
        if (!served_->ok || KQInitializeDriver(0x1234) != 0 || KQInitializeDevice(0, nullptr, &handle_) != 0) return;
        SCANPARAMETER_UNION p = A4Colour();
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
    }

    // One page to the callback in blocks of the IO size; false unless it
    // arrived whole.
    bool Page()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bytes_ = 0;
            ended_ = false;
        }
        if (KQStartScan(0, &handle_, Callback, kIOBlock) != 0) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        const bool ended = changed_.wait_for(lock, std::chrono::seconds(30), [this] { return ended_; });
        lock.unlock();
        return KQStopScan(0, &handle_, ended ? 0 : 1) == 0 && ended && bytes_ == kPageBytes;
    }

    bool ok = false;

private:
    static int Callback(unsigned int, unsigned int *, uint8_t *data, uint32_t size, long, long, STATUSLIST *status)
    {
        DriverScan *self = gScan;
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (size != 0xFFFFFFFFu && data != nullptr) self->bytes_ += size;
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

    ScratchDir home_, log_;
    std::unique_ptr<ServedScanner> served_;
    unsigned int handle_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t bytes_ = 0;
    bool ended_ = false;
};

// The TCP transport's IO object alone against its own service: the window
// set once, then per page the reserve, the image reads to the end of the
// page and the release.
class TransportScan {
public:
    TransportScan() : served_(home_.path)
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
        BuildWindowDescriptor(0x1234, A4Colour(), &window);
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
            if (!more) break;
        }
        const bool ended = io_->lErrorCode == KQ_ERR_END_OF_PAGE;
        return io_->ReleaseUnit(0) && ended && bytes == kPageBytes;
    }

    bool ok = false;

private:
    ScratchDir home_;
    ServedScanner served_;
    std::unique_ptr<IoObject> io_;
    std::vector<uint8_t> block_;
};

void ReportPages(benchmark::State &state, std::chrono::duration<double> elapsed)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPageBytes));
    state.counters["pages_per_min"] = elapsed.count() > 0
                                          ? static_cast<double>(state.iterations()) * 60.0 / elapsed.count()
                                          : 0;
}

template <class Scan>
void BM_Pages(benchmark::State &state)
{
    // The first page (the job start of the driver) is not timed.
    Scan scan;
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
    ReportPages(state, std::chrono::steady_clock::now() - start);
}

void BM_ScanToCallback(benchmark::State &state) { BM_Pages<DriverScan>(state); }
BENCHMARK(BM_ScanToCallback)->Iterations(kPages)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TransportRead(benchmark::State &state) { BM_Pages<TransportScan>(state); }
BENCHMARK(BM_TransportRead)->Iterations(kPages)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

KQ_BENCH_RATIO("BM_ScanToCallback/iterations:32/real_time", "BM_TransportRead/iterations:32/real_time");
KQ_BENCHMARK_MAIN();
