#include "driver/io/io_transport.h"

#include "driver/core/test_seams.h"

const KqTransportRow IoObjects[] = {
    {nullptr, nullptr},
};

const KqTransportRow *TransportTable()
{
    const KqTransportRow *rows = kq::seams::transportTable.load();
    return rows != nullptr ? rows : IoObjects;
}
