/*
 * Decides which model factory serves a found device by walking a table in order until an entry
 * matches or the entry of type 0 ends it. Both lookups go through the same table choice, so a
 * table set by a test replaces the built-in one for both.
 */
#include "driver/io/DeviceConfiguration.h"

#include "driver/core/test_seams.h"
#include "driver/models/lines/HolvekModels.h"

const CDeviceDescription DeviceConfigurationArray[2] = {
    CDeviceDescription(KQ_INTERFACE_USB, "CRavusk_DynamicRes", CRavusk_DynamicRes::Create, kDefaultDeviceVID,
                       kDefaultDevicePID),
    CDeviceDescription(),
};

const CDeviceDescription *DeviceConfigurationTable()
{
    // Loaded once into a local, so the pointer tested is the one returned.
    const CDeviceDescription *table = kq::seams::deviceConfigurationTable.load();
    return table != nullptr ? table : DeviceConfigurationArray;
}

const CDeviceDescription *FindDeviceConfiguration(const KqDrvDeviceInformation *info)
{
    for (const CDeviceDescription *entry = DeviceConfigurationTable(); entry->dwInterfaceType != 0; ++entry)
        if (entry->CheckMatch(info)) return entry;
    return nullptr;
}

bool MatchDefaultDeviceArray(const KqDrvDeviceInformation *info) { return FindDeviceConfiguration(info) != nullptr; }
