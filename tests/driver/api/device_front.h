// How a simulated scanner reaches the driver in the API tests. Every case
// runs against each front listed by DeviceFronts(); only the attachment
// differs, the cases and their expectations stay the same.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/simulated_scanner.h"

// The USB identity the simulated scanner is listed with.
struct SimDeviceIds {
    uint16_t wVid;
    uint16_t wPid;
    const char *szSerial;
};

class DeviceFront {
public:
    virtual ~DeviceFront() = default;
    // Makes the scanner reachable with these ids; called before the driver
    // starts, so the driver's discovery finds it.
    virtual void Attach(kqsim::SimulatedScanner &scanner, const SimDeviceIds &ids) = 0;
    // The target string the driver lists the device under.
    virtual std::string Target(const SimDeviceIds &ids) const = 0;
    // Ends the attachment; called after the driver stopped.
    virtual void Detach() = 0;
    // A device that left the bus comes back (USB: as a new device on the
    // same port); nothing where a connection can simply be made again.
    virtual void Replug() {}
};

struct FrontChoice {
    const char *name;
    std::unique_ptr<DeviceFront> (*make)();
    // The transport's client pauses at each disconnect (about 1 s), so each
    // start and stop of the driver costs seconds: loops of them stay short.
    bool blSlowDisconnect;
};

inline void PrintTo(const FrontChoice &front, std::ostream *os) { *os << front.name; }

// The in-process simulated bus (listed through the transport-table seam),
// the companion service (the driver's TCP transport against the service,
// served from the test process) and the USB device (the driver's USB
// transport through libusb under umockdev). Every model stays in the test
// process, so its transcript and fault script are the test's.
const std::vector<FrontChoice> &DeviceFronts();
// The front of that name among DeviceFronts(); throws when there is none.
const FrontChoice &FrontNamed(const std::string &name);
