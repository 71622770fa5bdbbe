// The four transfers of the USB transport on an open device: the command
// block as a vendor control request, bulk writes, bulk reads joined to the
// requested length, and the interrupt read of the push buttons.
#include <algorithm>
#include <cstdint>

#include "driver/core/log/dbg.h"
#include "driver/io/usb/UsbIOLibUsb_10.h"
#include "driver/io/usb/usb_libusb_objects.h"

namespace {

// Vendor request, host to device, to the device.
constexpr uint8_t kCommandRequestType = 0x40;
constexpr uint8_t kCommandRequest = 4;
// The command set's transfers wait as long as the device needs.
constexpr unsigned kNoTimeout = 0;
// At most this much is asked of one bulk transfer: it stays well inside
// libusb's int lengths and the kernel's default limit on the memory of one
// device's transfers (16 MiB). Larger phases move in several transfers, which
// the device sees as one byte stream.
constexpr uint32_t kMaxTransferPiece = 4u << 20;
// A device that keeps answering with empty transfers is not waited for
// without end.
constexpr int kMaxEmptyPieces = 16;

enum class PipeKind { Bulk, Interrupt };

int Transfer(libusb_device_handle *handle, PipeKind kind, uint32_t pipe, uint8_t *data, uint32_t length,
             int *transferred, unsigned timeout)
{
    auto endpoint = static_cast<unsigned char>(pipe);
    int n = static_cast<int>(length);
    return kind == PipeKind::Bulk ? libusb_bulk_transfer(handle, endpoint, data, n, transferred, timeout)
                                  : libusb_interrupt_transfer(handle, endpoint, data, n, transferred, timeout);
}

struct PieceResult {
    int rc;        // the libusb code of the transfer that ended the read
    uint32_t got;  // bytes that arrived
};

// Transfers into data until length bytes have arrived, each continuing after
// the bytes already received. Ends at the first failing transfer, or at a
// run of empty ones (reported as an IO error).
PieceResult ReadPieces(libusb_device_handle *handle, PipeKind kind, uint32_t pipe, uint8_t *data, uint32_t length,
                       unsigned timeout)
{
    PieceResult result = {0, 0};
    int empty = 0;
    while (result.got < length) {
        uint32_t piece = std::min(length - result.got, kMaxTransferPiece);
        int transferred = 0;
        result.rc = Transfer(handle, kind, pipe, data + result.got, piece, &transferred, timeout);
        if (transferred < 0 || static_cast<uint32_t>(transferred) > piece) transferred = 0;
        result.got += static_cast<uint32_t>(transferred);
        if (kind == PipeKind::Bulk)
            DbgPrintf(3, "LibUsb_ReadFile : Read data transferred return = %d", transferred);
        else
            DbgPrintf(3, "LibUsbReadFile : Read interrupt return = %d", result.rc);
        if (result.rc != 0) break;
        if (transferred != 0) {
            empty = 0;
        } else if (++empty == kMaxEmptyPieces) {
            result.rc = LIBUSB_ERROR_IO;
            break;
        }
    }
    return result;
}

bool IsOpen(const LibUsbIoHandleStructure *s) { return s != nullptr && s->pUsbDeviceHandle != nullptr; }

}  // namespace

bool CUsbIO::LibUsb_ControlOut(LibUsbIoHandleStructure *s, uint8_t *data, uint32_t length)
{
    int rc = IsOpen(s) && length <= UINT16_MAX
                 ? libusb_control_transfer(s->pUsbDeviceHandle, kCommandRequestType, kCommandRequest, 0, 0, data,
                                           static_cast<uint16_t>(length), kNoTimeout)
                 : LIBUSB_ERROR_INVALID_PARAM;
    if (rc == static_cast<int>(length)) return true;
    DbgPrintf(1, "LibUsb_ControlOut: Out command to pipe error = %d", rc);
    return false;
}

bool CUsbIO::LibUsb_WriteFile(LibUsbIoHandleStructure *s, uint8_t *data, uint32_t length)
{
    if (!IsOpen(s)) {
        DbgPrintf(1, "LibUsb_WriteFile: Write command to pipe error error=%d", LIBUSB_ERROR_INVALID_PARAM);
        return false;
    }
    // Every byte must go: a device that takes fewer has not received the
    // data phase.
    uint32_t sent = 0;
    do {
        uint32_t piece = std::min(length - sent, kMaxTransferPiece);
        int transferred = 0;
        int rc = Transfer(s->pUsbDeviceHandle, PipeKind::Bulk, s->dwBulkOutPipe, data + sent, piece, &transferred,
                          kNoTimeout);
        DbgPrintf(3, "LibUsb_WriteFile : Write data return = %d", transferred);
        if (rc != 0 || transferred != static_cast<int>(piece)) {
            DbgPrintf(1, "LibUsb_WriteFile: Write command to pipe error error=%d", rc != 0 ? rc : LIBUSB_ERROR_IO);
            return false;
        }
        sent += piece;
    } while (sent < length);
    return true;
}

bool CUsbIO::LibUsb_ReadFile(LibUsbIoHandleStructure *s, uint8_t *data, uint32_t length)
{
    if (!IsOpen(s)) {
        DbgPrintf(1, "LibUsb_ReadFile : Read data from pipe error. error = %d", LIBUSB_ERROR_INVALID_PARAM);
        return false;
    }
    PieceResult r = ReadPieces(s->pUsbDeviceHandle, PipeKind::Bulk, s->dwBulkInPipe, data, length, kNoTimeout);
    if (r.rc == 0) return true;
    DbgPrintf(1, "LibUsb_ReadFile : Read data from pipe error. error = %d", r.rc);
    return false;
}

bool CUsbIO::LibUsb_Interrupt_Read(LibUsbIoHandleStructure *s, uint8_t *data, uint32_t length)
{
    // A device without an interrupt-in endpoint has no button packets.
    if (!IsOpen(s) || s->dwInterruptInPipe == 0) {
        DbgPrintf(1, "LibUsbReadFile : Read interrupt from pipe error. error = %d", LIBUSB_ERROR_NOT_FOUND);
        return false;
    }
    PieceResult r = ReadPieces(s->pUsbDeviceHandle, PipeKind::Interrupt, s->dwInterruptInPipe, data, length,
                               kInterruptTimeoutMs);
    if (r.rc == 0 || r.rc == LIBUSB_ERROR_TIMEOUT) return true;
    DbgPrintf(1, "LibUsbReadFile : Read interrupt from pipe error. error = %d", r.rc);
    return false;
}

bool CUsbIO::LibUsb_Interrupt_Write(LibUsbIoHandleStructure *s, uint8_t *data, uint32_t length)
{
    constexpr unsigned kInterruptWriteTimeoutMs = 1;
    int rc = LIBUSB_ERROR_NOT_FOUND;
    int transferred = 0;
    if (IsOpen(s) && s->dwInterruptInPipe != 0 && length <= kMaxTransferPiece)
        rc = Transfer(s->pUsbDeviceHandle, PipeKind::Interrupt, s->dwInterruptInPipe, data, length, &transferred,
                      kInterruptWriteTimeoutMs);
    if (rc == 0) {
        DbgPrintf(3, "LibUsbReadFile : Write interrupt return = %d", transferred);
        return true;
    }
    DbgPrintf(1, "LibUsbReadFile : Write interrupt from pipe error. error = %d", rc);
    return false;
}

bool CUsbIO::PassSupported(KQUSBIOTYPE kind, const uint8_t *data, uint32_t length) const
{
    if (length > MaxDataPhase()) return false;
    switch (kind) {
    case KQUSBIO_CONTROL: return length >= kSetupPacketSize && SetupDataLength(data) <= length - kSetupPacketSize;
    case KQUSBIO_BULK_DIRECT:
    case KQUSBIO_BULK: return true;
    case KQUSBIO_INTERRUPT: return pUsbHandle != nullptr && pUsbHandle->dwInterruptInPipe != 0;
    default: return false;
    }
}

bool CUsbIO::DoIoPass(KQUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t extra)
{
    if (!PassSupported(kind, data, length)) return FailParameter();
    if (!IsOpen(pUsbHandle)) return FailTransport("NULL handle.");
    // Seconds for the caller, milliseconds for libusb; 0 waits as long as
    // the device needs.
    const unsigned timeout = extra > UINT32_MAX / 1000 ? UINT32_MAX : extra * 1000;
    libusb_device_handle *handle = pUsbHandle->pUsbDeviceHandle;
    int rc = 0;
    switch (kind) {
    case KQUSBIO_CONTROL: {
        const uint16_t stage = SetupDataLength(data);
        rc = libusb_control_transfer(handle, data[0], data[1], static_cast<uint16_t>(data[2] | (data[3] << 8)),
                                     static_cast<uint16_t>(data[4] | (data[5] << 8)), data + kSetupPacketSize, stage,
                                     timeout);
        // A device may answer a read with a shorter data stage; a write must
        // take all of it.
        const bool in = (data[0] & 0x80) != 0;
        if (rc >= 0 && (in || rc == stage)) return true;
        DbgPrintf(1, "CUsbIO::DoIoPass: control transfer error = %d", rc);
        return FailTransport(nullptr);
    }
    case KQUSBIO_BULK: {
        if (LibUsb_WriteFile(pUsbHandle, data, length)) return true;
        return FailTransport(nullptr);
    }
    default: {
        const bool bulk = kind == KQUSBIO_BULK_DIRECT;
        PieceResult r = ReadPieces(handle, bulk ? PipeKind::Bulk : PipeKind::Interrupt,
                                   bulk ? pUsbHandle->dwBulkInPipe : pUsbHandle->dwInterruptInPipe, data, length,
                                   timeout);
        if (r.rc == 0) return true;
        DbgPrintf(1, "CUsbIO::DoIoPass: read error = %d", r.rc);
        return FailTransport(nullptr);
    }
    }
}
