// End-to-end scans of A4 pages at 300 dpi from the simulated companion
// service on loopback, through the whole driver (job, IO thread, pipes,
// read side, read thread) to the application's callback. Each kind of page
// is measured twice in the same run:
//   - the driver: the job scans page after page to the callback, in whole
//     pages (the example program's default) or in blocks of the IO size;
//   - its reference, the TCP transport's own read of the same pages from
//     the same kind of service: its IO object reads each page in the IO
//     thread's block size, with the reserve and release around it, and
//     nothing else.
// The kinds: raw colour, device JPEG colour decoded by the driver for a raw
// colour request, raw gray, raw line art, and two-sided device JPEG decoded
// and encoded again for a JPEG request of a fixed size (plan 68; an
// iteration is one sheet, two pages).
//
// The service runs in a process of its own, so the CPU time this process
// spends is the driver's (and the application's callback, which only counts
// bytes). Every row reports:
//   pages_per_min   from the wall time;
//   cpu_ms_per_page this process's CPU time per page (all its threads);
// and every transport row also the floor of a driver page:
//   floor_ms_per_page  the transport read's CPU time plus one memcpy of the
//                      page's bytes, measured in the same loop.
// The goals for raw pages: the driver's wall time within 1.1 of the
// transport's read, and its CPU per page within 2x the floor.
//
// The two are not taken in turns: the driver's IO thread reads ahead into
// its pipes while the application works, which would hide its cost behind
// the other's.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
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
#include "driver/models/ScanMode.h"
#include "driver/models/WindowDescriptor.h"
#include "driver/models/lines/ModelClasses.h"
#include "kqdriver.h"
#include "sim/companion/companion_service.h"
#include "sim/pages/page_source.h"
#include "sim/sim_io_object.h"
#include "sim/simulated_scanner.h"

namespace {

constexpr uint16_t kDpi = 300;
constexpr uint32_t kPixels = 2480;  // A4 at 300 dpi, on the colour and line-art boundaries
constexpr uint32_t kLines = 3508;
// The IO thread's read size for these pages, as its log shows it: the
// transfer size for colour and device JPEG, whole lines below it for gray
// and line art.
constexpr uint32_t kIOBlock = 262144;
constexpr uint32_t kGrayIOBlock = 86800;     // 35 lines of 2480 bytes
constexpr uint32_t kLineartIOBlock = 10850;  // 35 lines of 310 bytes
constexpr uint32_t kSheets = 100000;         // more than any run takes
constexpr int kPages = 32;
constexpr uint8_t kEndOfFileDuplex = 6;  // each side ends with an end of file
constexpr uint16_t kJpegCompression = 0x84;

enum class Mode : uint8_t { Colour, Gray, Lineart };

SCANPARAMETER_UNION A4(Mode mode)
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
    p.ScanMethod = 1;
    switch (mode) {
    case Mode::Colour:
        p.ScanMode = scanmode::kColor;
        p.BitsPerPixel = 24;
        break;
    case Mode::Gray:
        p.ScanMode = scanmode::kGray;
        p.BitsPerPixel = 8;
        break;
    case Mode::Lineart:
        p.ScanMode = scanmode::kLineart;
        p.BitsPerPixel = 1;
        break;
    }
    p.BytesPerLine = kPixels * p.BitsPerPixel / 8;
    return p;
}

// What the device codes for a raw colour request when the model chooses
// JPEG transfer: the transport sets this window to read the same pages.
SCANPARAMETER_UNION A4DeviceJpegColour()
{
    SCANPARAMETER_UNION p = A4(Mode::Colour);
    p.ScanMode = scanmode::kColorJpeg3;
    p.Compression = kJpegCompression;
    return p;
}

// Both sides as colour JPEG of a fixed size.
SCANPARAMETER_UNION A4ColourJpegDuplex()
{
    SCANPARAMETER_UNION p = A4(Mode::Colour);
    p.ScanMode = 0x3000004;
    p.ScanMethod = 4;
    p.CtrlMode = 0x2;
    return p;
}

// What a run scans.
struct ScanSetup {
    SCANPARAMETER_UNION request;    // what the application asks the driver for
    SCANPARAMETER_UNION transport;  // the window the transport's read sets
    bool blJpeg;                    // the device codes JPEG (and has a duplex unit)
    bool blJpegOut;                 // the application gets JPEG
    CScanner *(*model)();           // null: the driver's own table
    uint32_t dwPagesPerSheet;       // pages of one iteration
    uint32_t dwBlock;               // the application's block size; 0: whole pages
    uint32_t dwIOBlock;             // the IO thread's read size, which the transport reads in
};

ScanSetup Raw(Mode mode, uint32_t block)
{
    const uint32_t io = mode == Mode::Gray ? kGrayIOBlock : mode == Mode::Lineart ? kLineartIOBlock : kIOBlock;
    return {A4(mode), A4(mode), false, false, nullptr, 1, block, io};
}
// The driver's own model chooses device JPEG for a raw colour request and
// decodes it.
ScanSetup DeviceJpegColour() { return {A4(Mode::Colour), A4DeviceJpegColour(), true, false, nullptr, 1, 0, kIOBlock}; }
// A model that takes JPEG modes as the device's: device JPEG decoded and
// encoded again.
ScanSetup JpegDuplex()
{
    return {A4ColourJpegDuplex(), A4ColourJpegDuplex(), true, true, CMiravo::Create, 2, kIOBlock, kIOBlock};
}

uint64_t RawPageBytes(const ScanSetup &setup) { return uint64_t{setup.request.BytesPerLine} * kLines; }

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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

// A scanner behind a companion service in a child process, its feeder
// full: without JPEG ability, or coding JPEG and scanning both sides in the
// end-of-file mode. The child writes the device file under home and serves
// until the parent closes its end of the control pipe.
class ServedScanner {
public:
    ServedScanner(const std::string &home, bool jpeg)
    {
        int portPipe[2], stopPipe[2];
        if (pipe(portPipe) != 0) return;
        if (pipe(stopPipe) != 0) {
            close(portPipe[0]);
            close(portPipe[1]);
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(portPipe[0]);
            close(stopPipe[1]);
            Serve(home, jpeg, portPipe[1], stopPipe[0]);
        }
        close(portPipe[1]);
        close(stopPipe[0]);
        stop_ = stopPipe[1];
        uint16_t port = 0;
        if (child_ > 0 && read(portPipe[0], &port, sizeof port) == sizeof port && port != 0) wPort = port;
        close(portPipe[0]);
    }
    ~ServedScanner()
    {
        if (stop_ >= 0) close(stop_);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    ServedScanner(const ServedScanner &) = delete;
    ServedScanner &operator=(const ServedScanner &) = delete;

    bool Ok() const { return wPort != 0; }
    uint16_t wPort = 0;

    // Without JPEG ability, or coding JPEG and scanning both sides in the
    // end-of-file mode; its sides rendered ahead, as the companion program
    // renders them.
    static kqsim::SimulatedScannerSetup Setup(bool jpeg)
    {
        kqsim::SimulatedScannerSetup s;
        s.profile = jpeg ? kqsim::DocumentScannerProfile() : kqsim::RawOnlyScannerProfile();
        s.bDuplexMode = jpeg ? kEndOfFileDuplex : 0;
        return s;
    }
    static kqsim::PageSourceSettings Settings(bool jpeg)
    {
        kqsim::PageSourceSettings settings;
        settings.bDuplexTransferMode = jpeg ? kEndOfFileDuplex : 0;
        settings.bRenderAheadWorkers = static_cast<uint8_t>(kqsim::SideRenderer::DefaultWorkers());
        return settings;
    }

private:
    [[noreturn]] static void Serve(const std::string &home, bool jpeg, int portOut, int stopIn)
    {
        kqsim::SimulatedScanner scanner(Setup(jpeg));
        kqsim::PageSource pages(scanner.Model(), Settings(jpeg));
        scanner.Model().SetTranscriptEnabled(false);
        pages.LoadBatch(kSheets);
        kqsim::CompanionOptions options;
        options.home = home;
        kqsim::CompanionService service(scanner.Model(), options);
        uint16_t port = service.Start() ? service.Port() : 0;
        if (write(portOut, &port, sizeof port) != sizeof port) port = 0;
        close(portOut);
        char byte;
        while (port != 0 && read(stopIn, &byte, 1) > 0) {
        }
        service.Stop();
        std::fflush(nullptr);
        _exit(0);
    }

    pid_t child_ = -1;
    int stop_ = -1;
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
        if (!served_->Ok() || KQInitializeDriver(0x1234) != 0 || KQInitializeDevice(0, nullptr, &handle_) != 0) return;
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
    DriverScan(const DriverScan &) = delete;
    DriverScan &operator=(const DriverScan &) = delete;

    // The sheet's pages to the callback; false unless each arrived whole.
    bool Page()
    {
        for (uint32_t i = 0; i < setup_.dwPagesPerSheet; ++i)
            if (!OnePage()) return false;
        return true;
    }
    uint64_t PageBytes() const { return lastBytes_; }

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
        if (KQStartScan(0, &handle_, Callback, setup_.dwBlock) != 0) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        const bool ended = changed_.wait_for(lock, std::chrono::seconds(30), [this] { return ended_; });
        const bool whole = setup_.blJpegOut ? jfif_ : bytes_ == RawPageBytes(setup_);
        lastBytes_ = bytes_;
        lock.unlock();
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
    uint64_t lastBytes_ = 0;
    bool jfif_ = false;
    bool ended_ = false;
};

// An IO object's own read of the setup's sheets: the window set once, then
// per sheet the reserve, the image reads in the IO thread's read size to the
// end of the sheet (over the sides' ends of file) and the release. The page
// lands in one buffer, block by block, as the driver's IO buffer would take
// it.
struct SheetReader {
    explicit SheetReader(const ScanSetup &s)
        : setup(s), page(s.blJpeg ? RawPageBytes(s) * s.dwPagesPerSheet : RawPageBytes(s))
    {
    }

    bool SetWindow(IoObject &io) const
    {
        KQ_WindowDataSet_VER2 window;
        BuildWindowDescriptor(0x1234, setup.transport, &window);
        return io.ReserveUnit(2) && io.SetWindow(window.bytes, sizeof window.bytes) && io.ReleaseUnit(0);
    }

    bool Sheet(IoObject &io)
    {
        if (!io.ReserveUnit(0)) return false;
        uint64_t bytes = 0;
        for (;;) {
            uint32_t got = 0;
            const uint32_t block = setup.dwIOBlock;
            const uint64_t at = bytes + block <= page.size() ? bytes : 0;
            const bool more = io.ReadImage(nullptr, page.data() + at, nullptr, block, 0, &got);
            bytes += got;
            if (!more && io.lErrorCode != KQ_ERR_END_OF_FILE) break;
        }
        const bool ended = io.lErrorCode == KQ_ERR_END_OF_PAGE;
        const bool whole = setup.blJpeg ? bytes != 0 : bytes == RawPageBytes(setup);
        qwLastBytes = bytes;
        return io.ReleaseUnit(0) && ended && whole;
    }

    const ScanSetup &setup;
    std::vector<uint8_t> page;
    uint64_t qwLastBytes = 0;
};

// The TCP transport's IO object alone against its own service: the window
// set once, then per sheet the reserve, the image reads to the end of the
// sheet (over the sides' ends of file) and the release.
class TransportScan {
public:
    explicit TransportScan(const ScanSetup &setup) : setup_(setup), served_(home_.path, setup.blJpeg)
    {
        if (!served_.Ok()) return;
        CScannerManager::CtrlID = 0x1234;
        const kqsim::CompanionOptions o;
        KqDrvDeviceInformation info{};
        info.dwInterfaceType = KQ_INTERFACE_VIRTUAL;
        info.ids.usb.VID = o.wVendorId;
        info.ids.usb.PID = o.wProductId;
        std::strcpy(info.SerialNumber, o.serial.c_str());
        std::strcpy(info.szServiceAddress, "127.0.0.1");
        info.wServicePort = served_.wPort;
        info.bBulkInEndpoint = 1;
        info.bBulkOutEndpoint = 2;
        info.bInterruptInEndpoint = 3;
        info.dwBulkMaxTransfer = CBXIO_DIRECTLINK::kBulkChunkDefault;
        io_.reset(CBXIO_DIRECTLINK::Create(&info));
        ok = io_ != nullptr && reader_.SetWindow(*io_);
    }

    bool Page() { return reader_.Sheet(*io_); }
    uint64_t PageBytes() const { return reader_.qwLastBytes; }

    bool ok = false;

private:
    ScanSetup setup_;
    ScratchDir home_;
    ServedScanner served_;
    std::unique_ptr<IoObject> io_;
    SheetReader reader_{setup_};
};

// The simulated service alone, without a transport: the in-process IO
// object reads the same sheets from the page source as the transport does,
// its sides rendered ahead as the companion service renders them. Its pace
// is the service's: at least three times the driver's is the goal.
class ServiceScan {
public:
    explicit ServiceScan(const ScanSetup &setup)
        : setup_(setup), scanner_(ServedScanner::Setup(setup.blJpeg)),
          pages_(scanner_.Model(), ServedScanner::Settings(setup.blJpeg)), io_(scanner_.Model())
    {
        scanner_.Model().SetTranscriptEnabled(false);
        pages_.LoadBatch(kSheets);
        CScannerManager::CtrlID = 0x1234;
        KqDrvDeviceInformation info{};
        ok = io_.InitializeDevice(&info) && reader_.SetWindow(io_);
    }
    ~ServiceScan() { io_.TerminateDevice(); }

    bool Page() { return reader_.Sheet(io_); }
    uint64_t PageBytes() const { return reader_.qwLastBytes; }

    bool ok = false;

private:
    ScanSetup setup_;
    kqsim::SimulatedScanner scanner_;
    kqsim::PageSource pages_;
    kqsim::SimIoObject io_;
    SheetReader reader_{setup_};
};

// Bytes are the raw pages' (a JPEG page stands for the raw page it codes).
void ReportPages(benchmark::State &state, const ScanSetup &setup, double wall, double cpu)
{
    const auto pages = static_cast<double>(state.iterations() * setup.dwPagesPerSheet);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setup.dwPagesPerSheet * RawPageBytes(setup)));
    state.counters["pages_per_min"] = wall > 0 ? pages * 60.0 / wall : 0;
    state.counters["cpu_ms_per_page"] = pages > 0 ? cpu * 1000.0 / pages : 0;
}

// One memcpy of `bytes`, in CPU seconds: the copy a driver cannot avoid.
double CopySeconds(uint64_t bytes)
{
    static std::vector<uint8_t> from, to;
    from.resize(bytes, 0x5A);
    to.resize(bytes);
    std::memcpy(to.data(), from.data(), bytes);  // both in place before the timed copy
    const double start = ProcessCpuSeconds();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    return ProcessCpuSeconds() - start;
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
    double copies = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        if (!scan.Page()) {
            state.SkipWithError("a page did not arrive whole");
            break;
        }
        if constexpr (std::is_same_v<Scan, TransportScan>) copies += CopySeconds(scan.PageBytes());
    }
    const double cpu = ProcessCpuSeconds() - cpuStart - copies;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    ReportPages(state, setup, wall.count(), cpu);
    if constexpr (std::is_same_v<Scan, TransportScan>) {
        const auto pages = static_cast<double>(state.iterations() * setup.dwPagesPerSheet);
        state.counters["floor_ms_per_page"] = pages > 0 ? (cpu + copies) * 1000.0 / pages : 0;
    }
}

#define KQ_SCAN_BENCH(name, Scan, setup, iterations)                                                                   \
    void name(benchmark::State &state) { BM_Pages<Scan>(state, setup); }                                               \
    BENCHMARK(name)->Iterations(iterations)->UseRealTime()->Unit(benchmark::kMillisecond)

KQ_SCAN_BENCH(BM_ColourWholePages, DriverScan, Raw(Mode::Colour, 0), kPages);
KQ_SCAN_BENCH(BM_ColourBlocks, DriverScan, Raw(Mode::Colour, kIOBlock), kPages);
KQ_SCAN_BENCH(BM_ColourTransportRead, TransportScan, Raw(Mode::Colour, 0), kPages);
KQ_SCAN_BENCH(BM_ColourServiceAlone, ServiceScan, Raw(Mode::Colour, 0), kPages);
KQ_SCAN_BENCH(BM_DeviceJpegColourWholePages, DriverScan, DeviceJpegColour(), kPages);
KQ_SCAN_BENCH(BM_DeviceJpegColourTransportRead, TransportScan, DeviceJpegColour(), kPages);
KQ_SCAN_BENCH(BM_DeviceJpegColourServiceAlone, ServiceScan, DeviceJpegColour(), kPages);
KQ_SCAN_BENCH(BM_GrayWholePages, DriverScan, Raw(Mode::Gray, 0), kPages);
KQ_SCAN_BENCH(BM_GrayTransportRead, TransportScan, Raw(Mode::Gray, 0), kPages);
KQ_SCAN_BENCH(BM_LineartWholePages, DriverScan, Raw(Mode::Lineart, 0), kPages);
KQ_SCAN_BENCH(BM_LineartTransportRead, TransportScan, Raw(Mode::Lineart, 0), kPages);
KQ_SCAN_BENCH(BM_DuplexJpegReEncodedToCallback, DriverScan, JpegDuplex(), kPages);
KQ_SCAN_BENCH(BM_DuplexJpegTransportRead, TransportScan, JpegDuplex(), kPages);

#define KQ_SCAN_NAME(name) #name "/iterations:32/real_time"
#define KQ_SCAN_RATIOS(subject, reference)                                                                             \
    KQ_BENCH_RATIO(KQ_SCAN_NAME(subject), KQ_SCAN_NAME(reference));                                                    \
    KQ_BENCH_COUNTER_RATIO(KQ_SCAN_NAME(subject), "cpu_ms_per_page", KQ_SCAN_NAME(reference), "floor_ms_per_page")

KQ_SCAN_RATIOS(BM_ColourWholePages, BM_ColourTransportRead);
KQ_SCAN_RATIOS(BM_ColourBlocks, BM_ColourTransportRead);
KQ_SCAN_RATIOS(BM_DeviceJpegColourWholePages, BM_DeviceJpegColourTransportRead);
KQ_SCAN_RATIOS(BM_GrayWholePages, BM_GrayTransportRead);
KQ_SCAN_RATIOS(BM_LineartWholePages, BM_LineartTransportRead);
KQ_SCAN_RATIOS(BM_DuplexJpegReEncodedToCallback, BM_DuplexJpegTransportRead);
// The service against the driver that reads it: at most 1/3 is the goal.
KQ_BENCH_RATIO(KQ_SCAN_NAME(BM_ColourServiceAlone), KQ_SCAN_NAME(BM_ColourWholePages));
KQ_BENCH_RATIO(KQ_SCAN_NAME(BM_DeviceJpegColourServiceAlone), KQ_SCAN_NAME(BM_DeviceJpegColourWholePages));

}  // namespace

KQ_BENCHMARK_MAIN();
