// The simulated companion service: it offers one simulated scanner on
// 127.0.0.1, writes the device file that names it under a home directory,
// greets each connection, and serves the transfer headers of one
// connection at a time over the device model. A connection that comes while
// another is served is told "BUSY".
//
// Tests start it in their own process on a free port and stop it; the
// kqsim_companion program runs the same class.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sim/companion/companion_session.h"
#include "sim/scanner_model.h"

namespace kqsim {

// What a connection is greeted with.
enum class GreetingMode : uint8_t {
    Device,            // "%x&%x&%s": the ids and serial number of the scanner offered
    Busy,              // "BUSY"
    BusyPrefix,        // "BUSY_SCANNING"
    NoDevice,          // "NODEVICE"
    RealDevicePlugin,  // "HAVEREALDEVICEPLUGIN"
    WrongSerial,       // the ids with another serial number than the device file's
    Silent,            // nothing at all
};

struct CompanionOptions {
    std::string home;    // the device file goes under it; none when empty
    uint16_t wPort = 0;  // 0: a free port
    uint16_t wVendorId;  // default: the driver's default device table
    uint16_t wProductId;
    std::string serial = "KQSIM0001";
    std::string vendor = "KQSIM";
    std::string product = "Simulated Scanner";
    uint32_t dwDeviceType = 0;  // 1: 64 KiB bulk-in chunks, otherwise 128 KiB
    // The descriptors' shape: the scanner interface behind a printer
    // interface, and with or without its interrupt endpoint.
    bool blPrinterInterfaceFirst = false;
    bool blInterruptEndpoint = true;
    GreetingMode greeting = GreetingMode::Device;

    CompanionOptions();
};

class CompanionService {
public:
    // The model stays the caller's and must outlive the service.
    CompanionService(ScannerModel &model, CompanionOptions options = {});
    ~CompanionService();
    CompanionService(const CompanionService &) = delete;
    CompanionService &operator=(const CompanionService &) = delete;

    // Listens, writes the device file and starts serving; false (with the
    // reason in Error()) when it cannot.
    bool Start();
    // Ends the connection being served and stops listening.
    void Stop();

    uint16_t Port() const { return port_; }
    const std::string &Error() const { return error_; }
    const CompanionOptions &Options() const { return options_; }
    // The greeting text of a mode for this service's scanner.
    std::string GreetingText(GreetingMode mode) const;

    // For the following connections.
    void SetGreeting(GreetingMode mode) { greeting_.store(mode); }
    // Cuts the connection after this many more bytes of bulk-in data, in the
    // middle of a transfer.
    void DropAfterBulkInBytes(int64_t bytes) { shared_.dropAfterBulkInBytes.store(bytes); }

    // Connections accepted and greeted (those told "BUSY" because another was
    // served are not counted).
    uint32_t ConnectionCount() const { return connections_.load(); }
    std::vector<SeenTransfer> Transfers() const;
    void ClearTransfers();

private:
    void Serve();
    // Greets a new connection; it is served when the greeting lets the host
    // go on (or says nothing), else closed.
    int Greet(int fd, GreetingMode mode);

    CompanionOptions options_;
    SessionShared shared_;
    std::atomic<GreetingMode> greeting_;
    std::atomic<uint32_t> connections_{0};
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::string error_;
    std::thread thread_;
};

}  // namespace kqsim
