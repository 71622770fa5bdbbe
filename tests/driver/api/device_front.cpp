#include "tests/driver/api/device_front.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "driver/core/test_seams.h"
#include "driver/io/tcp/BXIO_DirectLink.h"
#include "driver/io/usb/UsbIOLibUsb_10.h"
#include "sim/companion/companion_service.h"
#include "sim/sim_bus.h"
#include "sim/usb/usb_testbed.h"

namespace {

std::string FormatTarget(const char *kind, const SimDeviceIds &ids)
{
    char target[128];
    std::snprintf(target, sizeof target, "%s:0x%04X:0x%04X:%s", kind, ids.wVid, ids.wPid, ids.szSerial);
    return target;
}

// The simulated bus, listed through the transport-table seam.
class InProcessFront : public DeviceFront {
public:
    void Attach(kqsim::SimulatedScanner &scanner, const SimDeviceIds &ids) override
    {
        kq::seams::transportTable.store(kqsim::kSimTransportTable);
        kqsim::SimBus::Attach(&scanner.Model(), kqsim::SimUsbDevice(ids.wVid, ids.wPid, ids.szSerial));
    }
    std::string Target(const SimDeviceIds &ids) const override { return FormatTarget("usb", ids); }
    void Detach() override
    {
        kqsim::SimBus::DetachAll();
        kq::seams::transportTable.store(nullptr);
    }
};

// The driver's own TCP transport against the companion service, served from
// a thread of the test process on a free 127.0.0.1 port; the service writes
// its device file into the HOME the fixture made.
const KqTransportRow kTcpOnly[] = {
    {CBXIO_DIRECTLINK::GetDeviceList, CBXIO_DIRECTLINK::Create},
    {nullptr, nullptr},
};

class CompanionServiceFront : public DeviceFront {
public:
    void Attach(kqsim::SimulatedScanner &scanner, const SimDeviceIds &ids) override
    {
        const char *home = std::getenv("HOME");
        if (home == nullptr) throw std::runtime_error("the companion service needs the fixture's HOME");
        kqsim::CompanionOptions options;
        options.home = home;
        options.wVendorId = ids.wVid;
        options.wProductId = ids.wPid;
        options.serial = ids.szSerial;
        service_ = std::make_unique<kqsim::CompanionService>(scanner.Model(), options);
        if (!service_->Start()) throw std::runtime_error("companion service: " + service_->Error());
        kq::seams::transportTable.store(kTcpOnly);
        // No test over this front looks at the driver's 1 s pause after a
        // disconnect (the client's own test pins it).
        kq::seams::disconnectPauseMs.store(0);
    }
    std::string Target(const SimDeviceIds &ids) const override { return FormatTarget("virtual", ids); }
    void Detach() override
    {
        if (service_ != nullptr) service_->Stop();
        service_.reset();
        kq::seams::transportTable.store(nullptr);
        kq::seams::disconnectPauseMs.store(CBXClient_DIRECTLINK::kDisconnectPauseMs);
    }

private:
    std::unique_ptr<kqsim::CompanionService> service_;
};

// The driver's USB transport through real libusb, against a device of the
// umockdev testbed whose scanner function hands command blocks and data to
// the model. The process runs under umockdev's preload library.
const KqTransportRow kUsbOnly[] = {
    {CUsbIO::GetDeviceList, CUsbIO::Create},
    {nullptr, nullptr},
};

class UmockdevFront : public DeviceFront {
public:
    void Attach(kqsim::SimulatedScanner &scanner, const SimDeviceIds &ids) override
    {
        testbed_ = std::make_unique<kqsim::UsbTestbed>();
        kqsim::UsbDeviceShape shape;
        shape.wVendorId = ids.wVid;
        shape.wProductId = ids.wPid;
        shape.serial = ids.szSerial;
        device_ = &testbed_->AddScanner(scanner.Model(), shape);
        kq::seams::transportTable.store(kUsbOnly);
    }
    void Replug() override
    {
        if (device_ != nullptr) device_ = &testbed_->Replug(*device_);
    }
    std::string Target(const SimDeviceIds &ids) const override { return FormatTarget("usb", ids); }
    void Detach() override
    {
        kq::seams::transportTable.store(nullptr);
        // libusb's context went with the driver's last USB object.
        testbed_.reset();
    }

private:
    std::unique_ptr<kqsim::UsbTestbed> testbed_;
    kqsim::UsbSimDevice *device_ = nullptr;
};

template <class Front>
std::unique_ptr<DeviceFront> Make()
{
    return std::make_unique<Front>();
}

}  // namespace

const std::vector<FrontChoice> &DeviceFronts()
{
    static const std::vector<FrontChoice> fronts = {
        {"InProcess", Make<InProcessFront>, false},
        {"CompanionService", Make<CompanionServiceFront>, true},
#if !defined(__SANITIZE_THREAD__)
        // Under ThreadSanitizer the umockdev testbed brings in glib, gobject,
        // libudev and libusb work on threads the sanitizer cannot see into,
        // which it reports as races; the driver's own threads are checked over
        // the other two fronts.
        {"Umockdev", Make<UmockdevFront>, false},
#endif
    };
    return fronts;
}

const FrontChoice &FrontNamed(const std::string &name)
{
    for (const FrontChoice &f : DeviceFronts())
        if (name == f.name) return f;
    throw std::runtime_error("no front " + name);
}
