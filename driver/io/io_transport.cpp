#include "driver/io/io_transport.h"

#include "driver/core/test_seams.h"
#include "driver/io/tcp/BXIO_DirectLink.h"
#include "driver/io/usb/UsbIOLibUsb_10.h"

// USB first, then the companion service, so USB devices get the lower
// handles.
const KqTransportRow IoObjects[] = {
    {CUsbIO::GetDeviceList, CUsbIO::Create},
    {CBXIO_DIRECTLINK::GetDeviceList, CBXIO_DIRECTLINK::Create},
    {nullptr, nullptr},
};

const KqTransportRow *TransportTable()
{
    const KqTransportRow *rows = kq::seams::transportTable.load();
    return rows != nullptr ? rows : IoObjects;
}
