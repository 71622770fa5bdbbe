/*
 * Answers the usbdevfs ioctls of one device node and turns the URBs among them into calls on the
 * scanner function. HandleIoctl dispatches each request under the lock and completes it. Submit
 * queues an URB in urbs_ and Pump tries every waiting one; an URB whose transfer has nothing to
 * give stays queued. Reap tries them again and hands back one finished URB, so a waiting transfer
 * moves on only when the client submits or reaps. A transfer's own failure travels in the URB's
 * status, while an ioctl's failure is its errno.
 */
#include "sim/usb/usbdevfs_emulator.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

namespace kqsim {

namespace {

struct GObjectUnref {
    void operator()(void *object) const
    {
        if (object != nullptr) g_object_unref(object);
    }
};
using DataRef = std::unique_ptr<UMockdevIoctlData, GObjectUnref>;

// What a current kernel offers; libusb then hands each transfer to one URB.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
constexpr uint32_t kSetupSize = 8;

// The ioctl argument points at a block of length bytes in the client; the
// returned copy is written back when the ioctl completes.
DataRef Resolve(UMockdevIoctlData *data, size_t offset, size_t length)
{
    // The error's text is dropped: callers see only null, which they answer with EFAULT.
    GError *error = nullptr;
    DataRef resolved(umockdev_ioctl_data_resolve(data, offset, length, &error));
    if (error != nullptr) g_error_free(error);
    return resolved;
}

// Setup packet fields are little-endian on the wire: bytes 34 12 give 0x1234.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

usbdevfs_urb *UrbOf(UMockdevIoctlData *data) { return reinterpret_cast<usbdevfs_urb *>(data->data); }

// URB status is a negative errno, as in the kernel. Pending does not get here, since Run returns
// before it finishes such an URB.
int StatusOf(UsbTransferResult result)
{
    switch (result) {
    case UsbTransferResult::Stall: return -EPIPE;
    case UsbTransferResult::NoDevice: return -ENODEV;
    default: return 0;
    }
}

gboolean OnIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
{
    return static_cast<UsbdevfsEmulator *>(self)->HandleIoctl(client);
}

void OnConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, gpointer self)
{
    static_cast<UsbdevfsEmulator *>(self)->ClientConnected();
}

void OnVanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
{
    static_cast<UsbdevfsEmulator *>(self)->ClientVanished(client);
}

}  // namespace

// One submitted transfer. It owns the resolved copies of the client's URB and buffer, which must
// live until the ioctl that reaps it has completed. A null client marks an URB already handed
// back.
struct UsbdevfsEmulator::Urb {
    UMockdevIoctlClient *client;
    DataRef data;    // the client's struct usbdevfs_urb
    DataRef buffer;  // its buffer; null when empty
    bool finished = false;

    usbdevfs_urb *Get() const { return UrbOf(data.get()); }
};

UsbdevfsEmulator::UsbdevfsEmulator(UsbScannerFunction &function, uint8_t interfaceCount,
                                   std::function<void(uint8_t)> onConfiguration)
    : function_(function), interfaceCount_(interfaceCount), onConfiguration_(std::move(onConfiguration)),
      handler_(umockdev_ioctl_base_new())
{
    // The signals carry a bare pointer to this object, so the destructor has to disconnect them
    // before it gives up its reference: the handler may live on while another holder keeps it.
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(OnIoctl), this);
    g_signal_connect(handler_, "client-connected", G_CALLBACK(OnConnected), this);
    g_signal_connect(handler_, "client-vanished", G_CALLBACK(OnVanished), this);
}

UsbdevfsEmulator::~UsbdevfsEmulator()
{
    g_signal_handlers_disconnect_by_data(handler_, this);
    g_object_unref(handler_);
}

std::vector<unsigned long> UsbdevfsEmulator::UnknownRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unknown_;
}

uint32_t UsbdevfsEmulator::OpenCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

uint32_t UsbdevfsEmulator::DiscardCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return discards_;
}

void UsbdevfsEmulator::ClientConnected()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++opens_;
}

bool UsbdevfsEmulator::HandleIoctl(UMockdevIoctlClient *client)
{
    unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // Held until the request is completed. The private methods count on it and must not lock
    // again, and neither may the configuration callback call the counters, as the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    int error = 0;
    long result = 0;
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: result = Capabilities(arg, &error); break;
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: result = Interface(arg, &error); break;
    case USBDEVFS_SETCONFIGURATION: result = SetConfiguration(arg, &error); break;
    case USBDEVFS_SUBMITURB: result = Submit(client, arg, &error); break;
    case USBDEVFS_REAPURBNDELAY: result = Reap(client, arg, &error); break;
    case USBDEVFS_DISCARDURB: result = Discard(client, arg, &error); break;
    // Accepted with nothing to do: no halt state is kept here, and a stall ends only the URB that
    // met it.
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP: break;
    case USBDEVFS_GETDRIVER:
        // No kernel driver is bound to any interface.
        result = -1;
        error = ENODATA;
        break;
    default:
        // Among them USBDEVFS_REAPURB: libusb only reaps without waiting.
        unknown_.push_back(request);
        result = -1;
        error = ENOTTY;
        break;
    }
    umockdev_ioctl_client_complete(client, result, error);
    // Finished URBs that were handed back are let go after the completion has
    // written them to the client.
    urbs_.remove_if([](const Urb &urb) { return urb.client == nullptr; });
    return TRUE;
}

void UsbdevfsEmulator::ClientVanished(UMockdevIoctlClient *client)
{
    // Closing the device node drops its URBs, as the kernel does.
    std::lock_guard<std::mutex> lock(mutex_);
    urbs_.remove_if([client](const Urb &urb) { return urb.client == client; });
}

long UsbdevfsEmulator::Capabilities(UMockdevIoctlData *arg, int *error)
{
    DataRef caps = Resolve(arg, 0, sizeof(uint32_t));
    if (caps == nullptr) {
        *error = EFAULT;
        return -1;
    }
    std::memcpy(caps->data, &kCapabilities, sizeof kCapabilities);
    return 0;
}

// Serves both claiming and releasing. Only the number is checked, and no record of claims is kept:
// with one interface, 0 passes and 1 gives EINVAL.
long UsbdevfsEmulator::Interface(UMockdevIoctlData *arg, int *error)
{
    DataRef number = Resolve(arg, 0, sizeof(unsigned int));
    unsigned int interface = 0;
    if (number != nullptr) std::memcpy(&interface, number->data, sizeof interface);
    if (number == nullptr || interface >= interfaceCount_) {
        *error = number == nullptr ? EFAULT : EINVAL;
        return -1;
    }
    return 0;
}

long UsbdevfsEmulator::SetConfiguration(UMockdevIoctlData *arg, int *error)
{
    DataRef value = Resolve(arg, 0, sizeof(unsigned int));
    unsigned int configuration = 0;
    if (value != nullptr) std::memcpy(&configuration, value->data, sizeof configuration);
    if (value == nullptr || (configuration != 0 && configuration != kUsbConfigurationValue)) {
        *error = value == nullptr ? EFAULT : EINVAL;
        return -1;
    }
    // The function takes the new value before the callback publishes it. A refused value reaches
    // neither.
    function_.SetConfiguration(static_cast<uint8_t>(configuration));
    if (onConfiguration_) onConfiguration_(static_cast<uint8_t>(configuration));
    return 0;
}

// Everything is checked and resolved before the URB is queued, so a refused submit leaves nothing
// behind. Once queued, the ioctl succeeds even if the transfer fails at once; the client learns
// that from the status when it reaps.
long UsbdevfsEmulator::Submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg, int *error)
{
    Urb urb{client, Resolve(arg, 0, sizeof(usbdevfs_urb)), nullptr};
    if (urb.data == nullptr) {
        *error = EFAULT;
        return -1;
    }
    usbdevfs_urb *u = urb.Get();
    bool control = u->type == USBDEVFS_URB_TYPE_CONTROL;
    // Interrupt URBs are taken only with the direction bit 0x80 (in) set, because Run sends
    // whatever has it clear to BulkOut. A control buffer must hold at least the 8 setup bytes,
    // which Run reads unchecked.
    bool supported = control || u->type == USBDEVFS_URB_TYPE_BULK ||
                     (u->type == USBDEVFS_URB_TYPE_INTERRUPT && (u->endpoint & 0x80) != 0);
    if (!supported || u->buffer_length < 0 || (control && u->buffer_length < static_cast<int>(kSetupSize))) {
        *error = EINVAL;
        return -1;
    }
    if (function_.IsUnplugged()) {
        *error = ENODEV;
        return -1;
    }
    if (u->buffer_length > 0) {
        // The buffer is resolved through the pointer field inside the client's URB, not through
        // the ioctl argument.
        urb.buffer = Resolve(urb.data.get(), offsetof(usbdevfs_urb, buffer), static_cast<size_t>(u->buffer_length));
        if (urb.buffer == nullptr) {
            *error = EFAULT;
            return -1;
        }
    }
    u->status = 0;
    u->actual_length = 0;
    urbs_.push_back(std::move(urb));
    Pump();
    return 0;
}

bool UsbdevfsEmulator::Run(Urb &urb)
{
    usbdevfs_urb *u = urb.Get();
    uint8_t *buffer = urb.buffer != nullptr ? urb.buffer->data : nullptr;
    auto length = static_cast<uint32_t>(u->buffer_length);
    uint32_t actual = 0;
    UsbTransferResult result;
    if (u->type == USBDEVFS_URB_TYPE_CONTROL) {
        UsbSetupPacket setup = {buffer[0], buffer[1], Le16(buffer + 2), Le16(buffer + 4), Le16(buffer + 6)};
        // Submit has ensured length is at least 8, so the subtraction cannot wrap. A 72-byte
        // buffer leaves room for 64 data bytes; a wLength of 65 ends with EOVERFLOW before the
        // function sees it.
        if (setup.wLength > length - kSetupSize) {
            Finish(urb, -EOVERFLOW, 0);
            return true;
        }
        result = function_.Control(setup, buffer + kSetupSize, &actual);
    } else if ((u->endpoint & 0x80) == 0) {
        result = function_.BulkOut(u->endpoint, buffer, length);
        // BulkOut reports no count; a transfer that is done counts as sent whole.
        actual = length;
    } else if (u->type == USBDEVFS_URB_TYPE_BULK) {
        result = function_.BulkIn(u->endpoint, buffer, length, &actual);
    } else {
        result = function_.InterruptIn(u->endpoint, buffer, length, &actual);
    }
    // The URB is left unfinished, so the next Pump runs the same transfer again.
    if (result == UsbTransferResult::Pending) return false;
    Finish(urb, StatusOf(result), result == UsbTransferResult::Done ? actual : 0);
    return true;
}

// An URB that still waits does not hold up those behind it, so an idle interrupt poll leaves bulk
// transfers free to run.
void UsbdevfsEmulator::Pump()
{
    for (Urb &urb : urbs_)
        if (!urb.finished) Run(urb);
}

void UsbdevfsEmulator::Finish(Urb &urb, int status, uint32_t actual)
{
    usbdevfs_urb *u = urb.Get();
    u->status = status;
    u->actual_length = static_cast<int>(actual);
    urb.finished = true;
}

long UsbdevfsEmulator::Reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg, int *error)
{
    // Waiting URBs get another try first, so that data which has become ready since the last call
    // can be reaped now.
    Pump();
    for (Urb &urb : urbs_) {
        // The first finished URB in submit order goes back, whichever finished first. If its
        // address cannot be written, it stays queued for a later reap. With none left, the client
        // gets ENODEV after an unplug and EAGAIN otherwise.
        if (urb.client != client || !urb.finished) continue;
        // The argument is where the client wants the URB's address.
        DataRef slot = Resolve(arg, 0, sizeof(void *));
        if (slot == nullptr || !umockdev_ioctl_data_set_ptr(slot.get(), 0, urb.data.get())) {
            *error = EFAULT;
            return -1;
        }
        urb.client = nullptr;  // handed back: let go after completion
        return 0;
    }
    *error = function_.IsUnplugged() ? ENODEV : EAGAIN;
    return -1;
}

// The argument is itself the URB's client address, so it is compared and not followed. A discarded
// URB stays queued with status -ENOENT until it is reaped; one already finished cannot be
// discarded and gives EINVAL.
long UsbdevfsEmulator::Discard(UMockdevIoctlClient *client, UMockdevIoctlData *arg, int *error)
{
    unsigned long address = 0;
    std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, static_cast<size_t>(arg->data_len)));
    for (Urb &urb : urbs_) {
        if (urb.client != client || urb.finished || urb.data->client_addr != address) continue;
        Finish(urb, -ENOENT, 0);
        ++discards_;
        return 0;
    }
    *error = EINVAL;
    return -1;
}

}  // namespace kqsim
