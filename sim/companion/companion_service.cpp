/*
 * Runs a TCP listener on the loopback address with one background thread that polls a stop pipe,
 * the listener and at most one connection. Start prepares the sockets and the device file before
 * the thread exists; Stop wakes the thread through the pipe and joins it before closing them. The
 * thread greets a new host, then passes one transfer at a time to a CompanionSession. State that
 * other threads touch meanwhile is atomic or guarded by seenLock.
 */
#include "sim/companion/companion_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/io/DeviceConfiguration.h"
#include "sim/companion/device_file_writer.h"

namespace kqsim {

namespace {

// Silent is no refusal: its connection stays open and Serve discards what arrives.
bool Refuses(GreetingMode mode) { return mode != GreetingMode::Device && mode != GreetingMode::Silent; }

void CloseFd(int &fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// MSG_NOSIGNAL turns a write to a host that has gone into an error instead of a SIGPIPE, which
// would by default end the process.
void SendText(int fd, const std::string &text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

}  // namespace

CompanionOptions::CompanionOptions() : wVendorId(kDefaultDeviceVID), wProductId(kDefaultDevicePID) {}

CompanionService::CompanionService(ScannerModel &model, CompanionOptions options)
    : options_(std::move(options)), shared_(model), greeting_(options_.greeting)
{
    UsbDeviceShape &shape = shared_.shape;
    shape.wVendorId = options_.wVendorId;
    shape.wProductId = options_.wProductId;
    shape.serial = options_.serial;
    shape.manufacturer = options_.vendor;
    shape.product = options_.product;
    shape.interfaceClasses = {kUsbClassVendor};
    if (options_.blPrinterInterfaceFirst)
        shape.interfaceClasses.insert(shape.interfaceClasses.begin(), kUsbClassPrinterInterface);
    shape.interruptEndpoint = options_.blInterruptEndpoint;
    // Needs the finished shape. The mask drops the direction bit, so an address of 0x81 gives 1,
    // the form compared with a header's endpoint.
    shared_.bBulkIn = ScannerEndpointsOf(shape).bBulkIn & 0x0F;
}

CompanionService::~CompanionService() { Stop(); }

bool CompanionService::Start()
{
    if (thread_.joinable()) return true;
    auto fail = [&](const char *what) {
        // errno is read first, since the closes below may change it.
        error_ = std::string(what) + ": " + std::strerror(errno);
        CloseFd(listener_);
        CloseFd(stopPipe_[0]);
        CloseFd(stopPipe_[1]);
        return false;
    };
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return fail("socket");
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(options_.wPort);
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return fail("bind");
    if (listen(listener_, 8) != 0) return fail("listen");
    // With port 0 the kernel picks one; it must be known here because the device file carries it.
    socklen_t length = sizeof address;
    if (getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) return fail("getsockname");
    port_ = ntohs(address.sin_port);
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) return fail("pipe");

    // Written once the socket listens, so a host that reads the file early waits in the backlog
    // rather than being refused.
    if (!options_.home.empty()) {
        DeviceFileFields file;
        file.vendor = options_.vendor;
        file.product = options_.product;
        file.serial = options_.serial;
        file.wVendorId = options_.wVendorId;
        file.wProductId = options_.wProductId;
        file.wPort = port_;
        file.dwDeviceType = options_.dwDeviceType;
        if (!WriteDeviceFile(options_.home, file)) return fail("device file");
    }
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void CompanionService::Stop()
{
    if (!thread_.joinable()) return;
    // Serve does not read the byte; readiness of the pipe alone ends its loop. The descriptors
    // close only after the join, because the thread still polls them.
    const char stop = 1;
    (void)!write(stopPipe_[1], &stop, 1);
    thread_.join();
    CloseFd(listener_);
    CloseFd(stopPipe_[0]);
    CloseFd(stopPipe_[1]);
}

// Ids lose their leading zeros: 0x0123 and 0x0045 with serial KQSIM0001 give "123&45&KQSIM0001".
std::string CompanionService::GreetingText(GreetingMode mode) const
{
    char text[160];
    switch (mode) {
    case GreetingMode::Busy: return "BUSY";
    case GreetingMode::BusyPrefix: return "BUSY_SCANNING";
    case GreetingMode::NoDevice: return "NODEVICE";
    case GreetingMode::RealDevicePlugin: return "HAVEREALDEVICEPLUGIN";
    case GreetingMode::WrongSerial:
        std::snprintf(text, sizeof text, "%x&%x&%s", options_.wVendorId, options_.wProductId,
                      ("OTHER" + options_.serial).c_str());
        return text;
    case GreetingMode::Silent: return "";
    case GreetingMode::Device: break;
    }
    std::snprintf(text, sizeof text, "%x&%x&%s", options_.wVendorId, options_.wProductId, options_.serial.c_str());
    return text;
}

std::vector<SeenTransfer> CompanionService::Transfers() const
{
    std::lock_guard<std::mutex> lock(shared_.seenLock);
    return shared_.seen;
}

void CompanionService::ClearTransfers()
{
    std::lock_guard<std::mutex> lock(shared_.seenLock);
    shared_.seen.clear();
}

int CompanionService::Greet(int fd, GreetingMode mode)
{
    // Counted before sending, so a host that has its greeting is already in ConnectionCount.
    connections_.fetch_add(1);
    SendText(fd, GreetingText(mode));
    if (!Refuses(mode)) return fd;
    close(fd);
    return -1;
}

void CompanionService::Serve()
{
    CompanionSession session(shared_);
    int connection = -1;
    bool silent = false;
    for (;;) {
        struct pollfd fds[3] = {{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {connection, POLLIN, 0}};
        int ready = poll(fds, connection >= 0 ? 3 : 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[0].revents != 0) break;
        // The connection first: a host that just closed it is not told BUSY
        // when it connects again.
        if (connection >= 0 && fds[2].revents != 0) {
            SocketLink link(connection, stopPipe_[0]);
            char ignored[64];
            // A silent connection is only drained until the host closes it; otherwise one transfer
            // is served per round, so the stop pipe and listener are polled in between.
            bool keep = silent ? recv(connection, ignored, sizeof ignored, MSG_DONTWAIT) > 0
                               : session.ServeTransfer(link);
            if (!keep) CloseFd(connection);
        }
        if ((fds[1].revents & POLLIN) == 0) continue;
        int fresh = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fresh < 0) continue;
        if (connection >= 0) {
            SendText(fresh, "BUSY");
            close(fresh);
            continue;
        }
        const int on = 1;
        setsockopt(fresh, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Read once, so that the greeting and the silent flag agree even if SetGreeting runs in
        // between.
        GreetingMode mode = greeting_.load();
        silent = mode == GreetingMode::Silent;
        connection = Greet(fresh, mode);
        session.Reset();
    }
    CloseFd(connection);
}

}  // namespace kqsim
