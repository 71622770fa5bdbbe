// The device list of the TCP transport: the device named by the companion
// service's device file, with the endpoints its descriptors give.
#include <cstring>
#include <vector>

#include "driver/core/bounded_text.h"
#include "driver/core/log/dbg.h"
#include "driver/io/tcp/BXIO_DirectLink.h"
#include "driver/io/tcp/device_file.h"
#include "driver/io/usb/usb_descriptors.h"

namespace {

constexpr uint8_t kDescriptorDevice = 1;
constexpr uint8_t kDescriptorConfiguration = 2;
constexpr uint16_t kDeviceDescriptorSize = 18;
// The head is enough to learn the configuration's total length, which must be known before the
// whole can be requested.
constexpr uint16_t kConfigurationHeadSize = 9;

}  // namespace

// The client must already be connected. The reads go in this order because a reply has to match
// the requested length exactly, so the total must come from the head first. After a false return
// unread bytes may remain in the stream, and the caller should disconnect.
bool CBXIO_DIRECTLINK::ReadRemoteEndpoints(CBXClient_DIRECTLINK &client, ScannerEndpoints *endpoints)
{
    uint8_t device[kDeviceDescriptorSize];
    if (!client.ReadDescriptor(1, kDescriptorDevice, sizeof device, device)) return false;
    uint8_t head[kConfigurationHeadSize];
    if (!client.ReadDescriptor(2, kDescriptorConfiguration, sizeof head, head)) return false;
    // USB descriptors are little-endian.
    uint16_t total = static_cast<uint16_t>(head[2] | (head[3] << 8));
    // Head bytes 2 and 3 of 0x20 0x00 give a total of 32. A total below 9 could not even cover the
    // head just read; refusing it also keeps the vector from being empty. Being 16 bits wide, the
    // total limits the allocation to 65535 bytes.
    if (head[1] != kDescriptorConfiguration || total < kConfigurationHeadSize) {
        DbgPrintf(1, " configuration descriptor total length %u refused", total);
        return false;
    }
    std::vector<uint8_t> configuration(total);
    if (!client.ReadDescriptor(3, kDescriptorConfiguration, total, configuration.data())) return false;
    if (!FindScannerEndpoints(configuration.data(), configuration.size(), endpoints)) {
        DbgPrintf(1, " configuration descriptor malformed");
        return false;
    }
    return true;
}

namespace {

void FillRecord(const CompanionDeviceFile &file, const ScannerEndpoints &endpoints, KqDrvDeviceInformation *info)
{
    // Gives the fields not set below a defined value, as the record is later copied whole into the
    // array.
    std::memset(info, 0, sizeof *info);
    info->dwInterfaceType = KQ_INTERFACE_VIRTUAL;
    info->ids.usb.VID = file.VID;
    info->ids.usb.PID = file.PID;
    CopyBoundedText(info->VendorName, file.VendorName);
    CopyBoundedText(info->ModelName, file.ModelName);
    CopyBoundedText(info->SerialNumber, file.SerialNumber);
    CopyBoundedText(info->szServiceAddress, file.szServiceAddress);
    info->wServicePort = file.wServicePort;
    info->bBulkInEndpoint = endpoints.bBulkIn;
    info->bBulkOutEndpoint = endpoints.bBulkOut;
    info->bInterruptInEndpoint = endpoints.bInterruptIn;
    // A device type other than 1 gets the larger chunk. InitializeDevice passes the value to the
    // client, where a 200 KiB read becomes four transfers with 64 KiB chunks (64, 64, 64, 8) and
    // two with 128 KiB (128, 72).
    info->dwBulkMaxTransfer = file.dwDeviceType == 1 ? CBXIO_DIRECTLINK::kBulkChunkDeviceType1
                                                     : CBXIO_DIRECTLINK::kBulkChunkDefault;

    DbgPrintf(1, " device USB ID=%04X:%04X", info->ids.usb.VID, info->ids.usb.PID);
    DbgPrintf(1, " device info VendorName = %s", info->VendorName);
    DbgPrintf(1, " device info ModelName = %s", info->ModelName);
    DbgPrintf(1, " device info SerialNumber = %s", info->SerialNumber);
    DbgPrintf(1, " device info BX Address = %s", info->szServiceAddress);
    DbgPrintf(1, " device info BX Port = %d", info->wServicePort);
    DbgPrintf(1, " device info endpoint address bulk in = %d", info->bBulkInEndpoint);
    DbgPrintf(1, " device info endpoint address bulk out = %d", info->bBulkOutEndpoint);
    DbgPrintf(1, " device info endpoint address interrupt in = %d", info->bInterruptInEndpoint);
    DbgPrintf(1, " device info bulk max transfer size = %d", static_cast<int>(info->dwBulkMaxTransfer));
}

// The record of the device the file names, when the service offers it.
bool ListRemoteDevice(const CompanionDeviceFile &file, KqDrvDeviceInformation *info)
{
    CBXClient_DIRECTLINK client;
    bool ok = client.Connect(file.szServiceAddress, file.wServicePort, file.VID, file.PID, file.SerialNumber,
                             CBXIO_DIRECTLINK::kReceiveSeconds);
    ScannerEndpoints endpoints{};
    // The short circuit keeps descriptor reads off a failed connection, and info is written only
    // when both steps succeed.
    ok = ok && CBXIO_DIRECTLINK::ReadRemoteEndpoints(client, &endpoints);
    if (ok) FillRecord(file, endpoints, info);
    // Runs after a failure too. The client's destructor would close the socket but not pause, and
    // the service counts on that pause before the connection InitializeDevice makes later.
    client.Disconnect();
    return ok;
}

}  // namespace

void CBXIO_DIRECTLINK::GetDeviceList(KqDrvDeviceInformation **array, uint32_t *count)
{
    DbgPrintf(1, "=>CBXIO_DIRECTLINK::GetDeviceList");
    *count = 0;
    CompanionDeviceFile file;
    KqDrvDeviceInformation record;
    // record holds nothing defined until ListRemoteDevice succeeds, so it is used only inside this
    // branch. When no device is found, *array is left untouched and the caller must go by *count,
    // which becomes 1 only once the entry is filled.
    if (ReadCompanionDeviceFile(&file) && ListRemoteDevice(file, &record)) {
        *array = NewDeviceInformationArray(1);
        if (*array != nullptr) {
            (*array)[0] = record;
            *count = 1;
        }
    }
    DbgPrintf(1, "<=CBXIO_DIRECTLINK::GetDeviceList");
}
