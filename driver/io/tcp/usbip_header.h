// The 52-byte transfer header of the companion service's TCP protocol, shaped
// like a USB/IP submit header. In memory the numbers are in host order;
// usbip_header_correct_endian converts them for the wire (big-endian).
#pragma once

#include <cstddef>
#include <cstdint>

struct usbip_header {
    uint32_t command;  // 1 submit; replies carry 1 or 3
    uint32_t seqnum;
    uint32_t devid;         // 1
    uint32_t direction;     // 1 to the host, 0 to the device
    uint32_t ep;            // endpoint number; 0 for the command and descriptors
    uint16_t transferCode;  // 9 bulk and interrupt, 23 command, 11 descriptor read
    uint8_t zero[2];
    uint32_t flags;           // 2
    uint32_t transferLength;  // data bytes; in a reply, the bytes transferred
    uint32_t reserved[3];
    uint8_t setup[8];  // not converted
};

static_assert(sizeof(usbip_header) == 52);
static_assert(offsetof(usbip_header, seqnum) == 4);
static_assert(offsetof(usbip_header, ep) == 16);
static_assert(offsetof(usbip_header, transferCode) == 20);
static_assert(offsetof(usbip_header, flags) == 24);
static_assert(offsetof(usbip_header, transferLength) == 28);
static_assert(offsetof(usbip_header, reserved) == 32);
static_assert(offsetof(usbip_header, setup) == 44);

constexpr uint32_t kUsbipCommandSubmit = 1;
constexpr uint32_t kUsbipCommandReturn = 3;
constexpr uint16_t kTransferCodeBulk = 9;
constexpr uint16_t kTransferCodeDescriptor = 11;
constexpr uint16_t kTransferCodeCommand = 23;

// Converts positions 0-19 as four-byte numbers and 20 as a two-byte number,
// then, for a command of 1 or 3, positions 24-43; 0. Any other command is
// logged and gives -1 (the rest of the header is left as it came).
int usbip_header_correct_endian(usbip_header *header, bool toNetwork);
// Swaps the four numbers of each 16-byte isochronous packet descriptor.
void fix_iso_desc_endian(uint8_t *descriptors, int count);
