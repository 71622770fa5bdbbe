#include "driver/io/io_transport.h"

#include "driver/core/test_seams.h"
#include "driver/io/UsbIOLibUsb_10.h"

const KqTransportRow IoObjects[] = {
    {CUsbIO::GetDeviceList, CUsbIO::Create},
    {nullptr, nullptr},
};

const KqTransportRow *TransportTable()
{
    const KqTransportRow *rows = kq::seams::transportTable.load();
    return rows != nullptr ? rows : IoObjects;
}
