/*
 * Builds a simulated USB bus in a umockdev testbed and puts scanners on it. The constructor checks
 * that /sys is really redirected before any device can be added. AddScanner and Replug both end in
 * AddDevice, which writes the sysfs entry, creates the device node and attaches an ioctl emulator
 * to it. From then on the node's ioctls reach the device's scanner function through that emulator,
 * and a configuration the host sets comes back into sysfs through a callback. Devices stay in
 * devices_ until the testbed is destroyed, even once unplugged.
 */
#include "sim/usb/usb_testbed.h"

#include <link.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kqsim {

namespace {

constexpr int kBus = 1;
constexpr int kUsbDeviceMajor = 189;
// A file only the testbed's /sys holds: seen through /sys only when the
// preload library redirects it.
constexpr char kMarker[] = "kqsim-usb-testbed";

std::string Format(const char *format, int a, int b = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Returning 0 makes dl_iterate_phdr go on to the next object. The flag is only ever set, so a
// later library cannot clear it.
int FindPreload(dl_phdr_info *info, size_t, void *found)
{
    if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libumockdev-preload") != nullptr)
        *static_cast<bool *>(found) = true;
    return 0;
}

// A NULL-terminated list of name/value pairs for umockdev.
class PairList {
public:
    void Add(std::string name, std::string value)
    {
        texts_.push_back(std::move(name));
        texts_.push_back(std::move(value));
    }
    // The pointers are rebuilt on each call because a later Add may move the strings. The array
    // holds until the next Add or Get, or the end of the list.
    gchar **Get()
    {
        pointers_.clear();
        for (std::string &text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

private:
    std::vector<std::string> texts_;
    std::vector<gchar *> pointers_;
};

}  // namespace

bool UsbTestbed::PreloadActive()
{
    bool found = false;
    dl_iterate_phdr(FindPreload, &found);
    return found;
}

UsbTestbed::UsbTestbed()
{
    if (!PreloadActive()) throw std::runtime_error("umockdev's preload library is not loaded (LD_PRELOAD)");
    testbed_ = umockdev_testbed_new();
    gchar *root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
    std::ofstream(root_ + "/sys/" + kMarker).put('\n');
    if (access((std::string("/sys/") + kMarker).c_str(), F_OK) != 0) {
        // The destructor does not run when the constructor throws, so the testbed is released
        // here.
        g_object_unref(testbed_);
        throw std::runtime_error("umockdev does not redirect /sys");
    }
}

UsbTestbed::~UsbTestbed()
{
    // The handlers belong to the emulators, so each node is detached before its device is
    // destroyed. Devices that were replugged are still listed and are detached too.
    for (const std::unique_ptr<UsbSimDevice> &device : devices_)
        umockdev_testbed_detach_ioctl(testbed_, device->node_.c_str(), nullptr);
    devices_.clear();
    g_object_unref(testbed_);
}

UsbSimDevice &UsbTestbed::AddScanner(ScannerModel &model, const UsbDeviceShape &shape)
{
    return AddDevice(model, shape, ++ports_);
}

UsbSimDevice &UsbTestbed::Replug(UsbSimDevice &device)
{
    // The old object keeps its place in devices_, and only the address changes: a first scanner on
    // port 1-1 with address 2 comes back on 1-1 with address 3.
    device.function_.Unplug();
    umockdev_testbed_remove_device(testbed_, device.sysPath_.c_str());
    return AddDevice(device.model_, device.shape_, device.port_);
}

UsbSimDevice &UsbTestbed::AddDevice(ScannerModel &model, const UsbDeviceShape &shape, int port)
{
    int address = nextAddress_++;
    std::unique_ptr<UsbSimDevice> device(new UsbSimDevice(model, shape));
    device->port_ = port;
    device->node_ = Format("/dev/bus/usb/%03d/%03d", kBus, address);

    PairList attributes;
    attributes.Add("busnum", Format("%d\n", kBus));
    attributes.Add("devnum", Format("%d\n", address));
    // Minor numbers count from 0, 128 to a bus: bus 1, address 2 gives 189:1.
    attributes.Add("dev", Format("%d:%d\n", kUsbDeviceMajor, (kBus - 1) * 128 + address - 1));
    attributes.Add("speed", "480\n");
    attributes.Add("idVendor", Format("%04x\n", shape.wVendorId));
    attributes.Add("idProduct", Format("%04x\n", shape.wProductId));
    // Empty on an unconfigured device, as the kernel shows it.
    attributes.Add("bConfigurationValue", shape.configured ? Format("%d\n", kUsbConfigurationValue) : "");
    attributes.Add(kMarker, "\n");
    PairList properties;
    properties.Add("DEVNAME", device->node_);
    properties.Add("DEVTYPE", "usb_device");
    properties.Add("BUSNUM", Format("%03d", kBus));
    properties.Add("DEVNUM", Format("%03d", address));
    gchar *sysPath = umockdev_testbed_add_devicev(testbed_, "usb", Format("%d-%d", kBus, port).c_str(), nullptr,
                                                  attributes.Get(), properties.Get());
    if (sysPath == nullptr) throw std::runtime_error("umockdev refused the device");
    device->sysPath_ = sysPath;
    g_free(sysPath);
    std::vector<uint8_t> descriptors = UsbDescriptors(shape);
    umockdev_testbed_set_attribute_binary(testbed_, device->sysPath_.c_str(), "descriptors", descriptors.data(),
                                          static_cast<gssize>(descriptors.size()));

    // The node libusb opens; its ioctls go to the emulation.
    std::filesystem::path node = root_ + device->node_;
    std::filesystem::create_directories(node.parent_path());
    std::ofstream(node.string()).flush();
    std::string path = device->sysPath_;
    device->emulator_ = std::make_unique<UsbdevfsEmulator>(
        device->function_, static_cast<uint8_t>(shape.interfaceClasses.size()),
        [this, path](uint8_t value) { SetConfigurationAttribute(path, value); });
    GError *error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, device->node_.c_str(), device->emulator_->Handler(), &error)) {
        std::string message = error != nullptr ? error->message : "attach failed";
        if (error != nullptr) g_error_free(error);
        throw std::runtime_error("umockdev cannot emulate " + device->node_ + ": " + message);
    }
    // Listed only once the attach has succeeded. The object is on the heap, so the returned
    // reference holds while the vector grows.
    devices_.push_back(std::move(device));
    return *devices_.back();
}

void UsbTestbed::SetConfigurationAttribute(const std::string &sysPath, uint8_t value)
{
    // Zero means unconfigured and gives an empty attribute, as in AddDevice.
    std::string text = value != 0 ? Format("%d\n", value) : std::string();
    umockdev_testbed_set_attribute(testbed_, sysPath.c_str(), "bConfigurationValue", text.c_str());
}

}  // namespace kqsim
