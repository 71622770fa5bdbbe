// Simulated devices reachable through the driver's transport table. A test
// attaches device models, hands kSimTransportTable to the scanner manager
// (kq::seams::transportTable) and the manager lists and opens them like
// devices of a real transport.
#pragma once

#include <cstdint>

#include "driver/io/KqDrvDeviceInformation.h"
#include "driver/io/io_transport.h"
#include "sim/scanner_model.h"

namespace kqsim {

class SimBus {
public:
    // The model stays the test's. A device whose create is refused is listed
    // but cannot be opened.
    static void Attach(ScannerModel *model, const KqDrvDeviceInformation &info, bool refuseCreate = false);
    static void DetachAll();
    // How many IO objects Create has made.
    static uint32_t CreatedCount();

    static void GetDeviceList(KqDrvDeviceInformation **array, uint32_t *count);
    // Opens the attached device with the record's interface type, ids and
    // serial number.
    static IoObject *Create(KqDrvDeviceInformation *info);
};

extern const KqTransportRow kSimTransportTable[];

// A record as a USB transport lists it.
KqDrvDeviceInformation SimUsbDevice(uint16_t vid, uint16_t pid, const char *serial, const char *model = "Simulated");

}  // namespace kqsim
