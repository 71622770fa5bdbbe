// The in-process front of the simulated scanner: an IO object whose
// transport is a direct link to a device model, for fast unit tests of
// everything above the transport.
#pragma once

#include <cstdint>

#include "driver/io/IoObject.h"
#include "sim/inprocess_link.h"
#include "sim/scanner_model.h"

namespace kqsim {

class SimIoObject : public IoObject {
public:
    explicit SimIoObject(ScannerModel &model);
    ~SimIoObject() override;

    // Connects to the model (again, after a termination).
    bool InitializeDevice(KqDrvDeviceInformation *info) override;
    bool TerminateDevice() override;
    // True, unless a test asked the next checks to fail.
    bool CheckDevice() override;
    bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) override;
    // The link's own phases: the command request (a control transfer of
    // type 0x40, request 4, carrying 12 bytes), bulk reads and bulk writes.
    bool DoIoPass(KQUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t extra) override;
    bool PassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const override;
    // The first 7 bytes of the model's 8-byte button packet.
    bool GetButtonStatus(uint8_t *status) override;

    // The next count device checks fail (the IO lock then reopens).
    void FailNextChecks(int count) { failingChecks_ = count; }
    uint32_t ConnectCount() const { return connects_; }
    InProcessLink &Link() { return link_; }

private:
    InProcessLink link_;
    int failingChecks_ = 0;
    uint32_t connects_ = 0;
};

}  // namespace kqsim
