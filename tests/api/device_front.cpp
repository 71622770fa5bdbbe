/*
 * Lets API tests reach a simulated scanner inside the test process: Attach points the driver's
 * transport table at the simulated bus and adds the scanner's model, and Detach undoes both in
 * reverse order.
 */
#include "tests/api/device_front.h"

#include <cstdio>

#include "driver/core/test_seams.h"
#include "sim/sim_bus.h"

namespace {

class InProcessFront : public DeviceFront {
public:
    void Attach(kqsim::SimulatedScanner &scanner, const SimDeviceIds &ids) override
    {
        kq::seams::transportTable.store(kqsim::kSimTransportTable);
        kqsim::SimBus::Attach(&scanner.Model(), kqsim::SimUsbDevice(ids.wVid, ids.wPid, ids.szSerial));
    }
    std::string Target(const SimDeviceIds &ids) const override
    {
        char target[128];
        // IDs 0x12 and 0x34 with serial A1 give usb:0x0012:0x0034:A1.
        std::snprintf(target, sizeof target, "usb:0x%04X:0x%04X:%s", ids.wVid, ids.wPid, ids.szSerial);
        return target;
    }
    void Detach() override
    {
        kqsim::SimBus::DetachAll();
        kq::seams::transportTable.store(nullptr);
    }
};

}  // namespace

const std::vector<FrontChoice> &DeviceFronts()
{
    // Built once, so the returned reference stays valid; each call of a choice's function makes a
    // new front.
    static const std::vector<FrontChoice> fronts = {
        {"InProcess", [] { return std::unique_ptr<DeviceFront>(new InProcessFront()); }},
    };
    return fronts;
}
