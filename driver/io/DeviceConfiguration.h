// The default device table: the devices the driver drives. A found device is
// opened only when an entry accepts it, and the entry's factory makes its
// model object.
//
// The USB vendor and product id of the built-in entry are a build setting
// (KQ_DEFAULT_USB_VID, KQ_DEFAULT_USB_PID); the simulated scanner offers the
// same ids, so it is accepted by the built-in table.
#pragma once

#include <cstdint>

#include "driver/io/CDeviceDescription.h"

constexpr uint16_t kDefaultDeviceVID = KQ_DEFAULT_USB_VID;
constexpr uint16_t kDefaultDevicePID = KQ_DEFAULT_USB_PID;

// The built-in table: one USB entry for the "CRavusk_DynamicRes" model, then
// the entry of type 0 that ends it.
extern const CDeviceDescription DeviceConfigurationArray[2];

// The table the manager matches against: the built-in one, or the one a test
// handed in (kq::seams::deviceConfigurationTable). Ended by an entry of type 0.
const CDeviceDescription *DeviceConfigurationTable();

// True when some entry of the table accepts the device: the entries are
// tried in order up to the one of type 0.
bool MatchDefaultDeviceArray(const KqDrvDeviceInformation *info);
// The first entry that accepts the device, or null.
const CDeviceDescription *FindDeviceConfiguration(const KqDrvDeviceInformation *info);
