/*
 * Keeps the raw bytes of each page on disk while the debug level asks for it, and otherwise
 * returns from every step at once. The page start must come first: it builds both file names into
 * the job, and the append and close steps take them from there.
 */
#include "driver/scan/io_thread/IOThreadRawDump.h"

#include <cstdio>

#include "common/private_files.h"
#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/log/dbg.h"
#include "driver/scan/io_thread/IOThreadJob.h"

namespace {

constexpr uint32_t kRawDumpLevel = 3;

bool RawDumpOn() { return DbgLevelOn(kRawDumpLevel); }

// The serial number keeps only the characters a file name may take.
void Prefix(const IOThreadJob &job, char *out, size_t size)
{
    kq::files::SafeNamePart(job.item->DeviceInfo.SerialNumber, out, size);
}

// Both names are always built, but an old rear file is deleted only in these two modes.
bool HasRearFile(const IOThreadJob &job) { return job.modes.twoBuffers || job.modes.trelix; }

}  // namespace

void IORawStartPage(IOThreadJob &job)
{
    if (!RawDumpOn()) return;
    char prefix[sizeof job.item->DeviceInfo.SerialNumber];
    Prefix(job, prefix, sizeof prefix);
    std::snprintf(job.rawFront, sizeof job.rawFront, "%s-IORawFront%03u.raw", prefix, job.page);
    std::snprintf(job.rawRear, sizeof job.rawRear, "%s-IORawRear%03u.raw", prefix, job.page);
    DeleteDebugRawFile(job.rawFront);
    if (HasRearFile(job)) DeleteDebugRawFile(job.rawRear);
}

void IORawAppend(IOThreadJob &job, bool rear, const uint8_t *data, uint32_t size)
{
    if (!RawDumpOn() || size == 0) return;
    AppendDebugRawFile(rear ? job.rawRear : job.rawFront, data, size);
}

void IORawCloseSide(IOThreadJob &job, bool rear)
{
    if (!RawDumpOn()) return;
    char prefix[sizeof job.item->DeviceInfo.SerialNumber];
    Prefix(job, prefix, sizeof prefix);
    char dir[256];
    GetDbgSavePath(dir, sizeof dir);
    char from[512], to[512];
    // Directory and name are joined as they stand, so the separator has to come with the
    // directory.
    std::snprintf(from, sizeof from, "%s%s", dir, rear ? job.rawRear : job.rawFront);
    // Front side, page 3, side counter 4: the name ends in "-IORawFront003_EOF004.raw". The name
    // in the job stays unchanged.
    std::snprintf(to, sizeof to, "%s%s-IORaw%s%03u_EOF%03u.raw", dir, prefix, rear ? "Rear" : "Front", job.page,
                  job.sideCounter);
    std::rename(from, to);
}
