/*
 * Converts transfer headers and isochronous descriptors in place, number by number, between host
 * order and wire order.
 */
#include "driver/io/tcp/usbip_header.h"

#include <cstring>

#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/log/dbg.h"

int usbip_header_correct_endian(usbip_header *header, bool toNetwork)
{
    // The command is readable only in host order: before the conversion when sending, after it
    // when receiving. On a little-endian host a received 1 first reads as 0x01000000.
    uint32_t command = header->command;
    DeviceToHostDWORDPtr(&header->command);
    DeviceToHostDWORDPtr(&header->seqnum);
    DeviceToHostDWORDPtr(&header->devid);
    DeviceToHostDWORDPtr(&header->direction);
    DeviceToHostDWORDPtr(&header->ep);
    DeviceToHostWORDPtr(&header->transferCode);
    if (!toNetwork) command = header->command;
    if (command != kUsbipCommandSubmit && command != kUsbipCommandReturn) {
        DbgPrintf(1, "unknown command in pdu header: %d", static_cast<int>(command));
        return -1;
    }
    DeviceToHostDWORDPtr(&header->flags);
    DeviceToHostDWORDPtr(&header->transferLength);
    for (uint32_t &word : header->reserved) DeviceToHostDWORDPtr(&word);
    return 0;
}

void fix_iso_desc_endian(uint8_t *descriptors, int count)
{
    for (int i = 0; i < count; ++i) {
        for (int word = 0; word < 4; ++word) {
            uint8_t *p = descriptors + i * 16 + word * 4;
            uint32_t value;
            // Copied through a local because the byte buffer need not be aligned for a uint32_t.
            std::memcpy(&value, p, 4);
            value = DeviceToHostDWORD(value);
            std::memcpy(p, &value, 4);
        }
    }
}
