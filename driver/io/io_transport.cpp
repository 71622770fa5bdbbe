#include "driver/io/io_transport.h"

#include "driver/core/test_seams.h"
#include "driver/io/BXIO_DirectLink.h"

// USB first, then the companion service, so USB devices get the lower
// handles.
const KqTransportRow IoObjects[] = {
    // USB: {CUsbIO::GetDeviceList, CUsbIO::Create} goes here.
    {CBXIO_DIRECTLINK::GetDeviceList, CBXIO_DIRECTLINK::Create},
    {nullptr, nullptr},
};

const KqTransportRow *TransportTable()
{
    const KqTransportRow *rows = kq::seams::transportTable.load();
    return rows != nullptr ? rows : IoObjects;
}
