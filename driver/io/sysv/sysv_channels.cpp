/*
 * Supplies the fixed sizes and names of the System V channels, together with the two lookups that
 * go with them: which set of names is in use, and which queue keys follow from the device file.
 */
#include "driver/io/sysv/sysv_channels.h"

#include <sys/ipc.h>

#include "driver/core/test_seams.h"
#include "driver/io/tcp/device_file.h"

const BXChannelRow kBXChannels[BXCH_COUNT] = {
    {64, false},      // ControlIn
    {64, true},       // ControlOut
    {131072, false},  // BulkIn
    {131072, true},   // BulkOut
    {64, false},      // InterruptIn
};

const SysvChannelNames kBXChannelNames = {
    {"BroxServiceSHM_ControlIn", "BroxServiceSHM_ControlOut", "BroxServiceSHM_BulkIn", "BroxServiceSHM_BulkOut",
     "BroxServiceSHM_InterruptIn"},
    {"/tmp/.BroxServicelockfile_ControlIn", "/tmp/.BroxServicelockfile_ControlOut", "/tmp/.BroxServicelockfile_BulkIn",
     "/tmp/.BroxServicelockfile_BulkOut", "/tmp/.BroxServicelockfile_InterruptIn"},
};

const SysvChannelNames &BXChannelNames()
{
    const SysvChannelNames *names = kq::seams::sysvChannelNames.load();
    return names != nullptr ? *names : kBXChannelNames;
}

bool BXQueueKeys(key_t *send, key_t *reply)
{
    char path[512];
    if (!CompanionDeviceFilePath(path, sizeof path)) return false;
    *send = ftok(path, kBXSendQueueProject);
    *reply = ftok(path, kBXReplyQueueProject);
    // ftok builds a key from the file's own identity and the project id, so the file must exist;
    // otherwise it gives -1, and one failed key fails the pair.
    return *send != -1 && *reply != -1;
}
