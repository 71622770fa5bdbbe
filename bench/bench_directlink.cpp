// Read throughput of the TCP transport: image reads through CBXIO_DIRECTLINK
// from the simulated companion service on loopback, against a plain loopback
// socket that moves the same bytes in the same exchanges: the 12-byte command
// answered by a header, the data in chunks each asked for by a 52-byte
// request and answered by a 52-byte header and its bytes, then the 3-byte
// status the same way (the least any transport of this protocol does). A
// second reference streams the data with one request per read, to show what
// the per-chunk round trips of the protocol cost.
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/ratio_main.h"
#include "driver/core/CScannerManager.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/io/DataTypeCode.h"
#include "driver/io/tcp/BXIO_DirectLink.h"
#include "sim/companion/companion_service.h"
#include "tests/support/blocking_socket.h"

namespace {

constexpr uint32_t kChunk = CBXIO_DIRECTLINK::kBulkChunkDefault;
constexpr size_t kHeader = 52;

void NoDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A loopback peer that answers each 52-byte request (its length at offset
// 28): a request with bytes to the device (direction 0 at offset 12) is
// followed by them and answered with a header; any other with a header and
// that many bytes.
class PlainPeer {
public:
    explicit PlainPeer(size_t most) : data_(most, 7)
    {
        uint16_t port = 0;
        int listener = ListenOnLoopback(&port);
        thread_ = std::thread([this, listener] {
            int fd = accept(listener, nullptr, nullptr);
            close(listener);
            NoDelay(fd);
            uint8_t request[kHeader];
            while (ReadExactly(fd, request, kHeader)) {
                uint32_t n = ReadBE32(request + 28);
                if (n > data_.size()) break;
                if (ReadBE32(request + 12) == 0) {
                    if (!ReadExactly(fd, data_.data(), n) || !WriteExactly(fd, request, kHeader)) break;
                } else if (!WriteExactly(fd, request, kHeader) || !WriteExactly(fd, data_.data(), n)) {
                    break;
                }
            }
            close(fd);
        });
        client_ = ConnectToLoopback(port);
        NoDelay(client_);
    }
    ~PlainPeer()
    {
        shutdown(client_, SHUT_RDWR);
        close(client_);
        thread_.join();
    }
    // Sends a 12-byte command, asks for n bytes in requests of at most chunk
    // bytes, then for a 3-byte status.
    bool Read(uint8_t *out, size_t n, size_t chunk)
    {
        uint8_t header[kHeader] = {};
        uint8_t command[12] = {};
        WriteBE32(header + 28, sizeof command);
        if (!WriteExactly(client_, header, kHeader) || !WriteExactly(client_, command, sizeof command) ||
            !ReadExactly(client_, header, kHeader))
            return false;
        WriteBE32(header + 12, 1);
        for (size_t done = 0; done < n;) {
            size_t piece = n - done < chunk ? n - done : chunk;
            if (!In(header, out + done, piece)) return false;
            done += piece;
        }
        uint8_t status[3];
        return In(header, status, sizeof status);
    }

private:
    bool In(uint8_t *header, uint8_t *out, size_t n)
    {
        WriteBE32(header + 28, static_cast<uint32_t>(n));
        return WriteExactly(client_, header, kHeader) && ReadExactly(client_, header, kHeader) &&
               ReadExactly(client_, out, n);
    }

public:
private:
    std::vector<uint8_t> data_;
    std::thread thread_;
    int client_ = -1;
};

void BM_PlainLoopbackChunks(benchmark::State &state)
{
    size_t bytes = static_cast<size_t>(state.range(0));
    PlainPeer peer(bytes);
    std::vector<uint8_t> data(bytes);
    for (auto _ : state) {
        bool ok = peer.Read(data.data(), bytes, kChunk);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PlainLoopbackChunks)->Arg(300000)->Arg(4 << 20)->UseRealTime();

void BM_PlainLoopbackStream(benchmark::State &state)
{
    size_t bytes = static_cast<size_t>(state.range(0));
    PlainPeer peer(bytes);
    std::vector<uint8_t> data(bytes);
    for (auto _ : state) {
        bool ok = peer.Read(data.data(), bytes, bytes);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PlainLoopbackStream)->Arg(300000)->Arg(4 << 20)->UseRealTime();

// The simulated scanner behind the companion service, and the TCP
// transport's IO object connected to it.
struct ServedDevice {
    explicit ServedDevice(size_t bytes) : service(model)
    {
        CScannerManager::CtrlID = 0x1234;
        model.SetTranscriptEnabled(false);
        model.SetReadData(kDataImage, std::vector<uint8_t>(bytes, 7));
        if (!service.Start()) return;
        KqDrvDeviceInformation info{};
        info.dwInterfaceType = KQ_INTERFACE_VIRTUAL;
        info.ids.usb.VID = service.Options().wVendorId;
        info.ids.usb.PID = service.Options().wProductId;
        std::strcpy(info.SerialNumber, service.Options().serial.c_str());
        std::strcpy(info.szServiceAddress, "127.0.0.1");
        info.wServicePort = service.Port();
        info.bBulkInEndpoint = 1;
        info.bBulkOutEndpoint = 2;
        info.bInterruptInEndpoint = 3;
        info.dwBulkMaxTransfer = kChunk;
        io.reset(CBXIO_DIRECTLINK::Create(&info));
    }
    bool Read(uint8_t *data, size_t bytes) { return io->Read(data, static_cast<uint32_t>(bytes), kDataImage); }

    kqsim::ScannerModel model;
    kqsim::CompanionService service;
    std::unique_ptr<IoObject> io;
};

void BM_DirectLinkRead(benchmark::State &state)
{
    size_t bytes = static_cast<size_t>(state.range(0));
    ServedDevice device(bytes);
    if (device.io == nullptr) {
        state.SkipWithError("no connection to the companion service");
        return;
    }
    std::vector<uint8_t> data(bytes);
    for (auto _ : state) {
        bool ok = device.Read(data.data(), bytes);
        if (!ok) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DirectLinkRead)->Arg(300000)->Arg(4 << 20)->UseRealTime();

// The same two reads taken in turns, so that a loaded machine slows both
// alike: "share" is the transport's throughput as a part of the plain
// socket's (the goal is at least 0.8).
void BM_DirectLinkShareOfPlain(benchmark::State &state)
{
    size_t bytes = static_cast<size_t>(state.range(0));
    ServedDevice device(bytes);
    PlainPeer peer(bytes);
    if (device.io == nullptr) {
        state.SkipWithError("no connection to the companion service");
        return;
    }
    std::vector<uint8_t> data(bytes);
    std::chrono::duration<double> ours{0}, plain{0};
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = peer.Read(data.data(), bytes, kChunk);
        auto t1 = std::chrono::steady_clock::now();
        ok = device.Read(data.data(), bytes) && ok;
        auto t2 = std::chrono::steady_clock::now();
        if (!ok) state.SkipWithError("read failed");
        plain += t1 - t0;
        ours += t2 - t1;
    }
    state.counters["share"] = ours.count() > 0 ? plain.count() / ours.count() : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * 2));
}
BENCHMARK(BM_DirectLinkShareOfPlain)->Arg(300000)->Arg(4 << 20)->UseRealTime();

}  // namespace

KQ_BENCH_RATIO("BM_DirectLinkRead/300000/real_time", "BM_PlainLoopbackChunks/300000/real_time");
KQ_BENCH_RATIO("BM_DirectLinkRead/4194304/real_time", "BM_PlainLoopbackChunks/4194304/real_time");
KQ_BENCH_RATIO("BM_DirectLinkRead/4194304/real_time", "BM_PlainLoopbackStream/4194304/real_time");
KQ_BENCHMARK_MAIN();
