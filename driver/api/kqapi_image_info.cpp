// The image information of the last page.
#include <cstring>

#include "kqdriver.h"

#include "driver/api/api_frame.h"
#include "driver/core/CLLDMemoryManager.h"
#include "driver/models/ScanParameterLog.h"

namespace {

// The base scan mode of the device's image format flag; false for a flag
// that names no mode.
bool ScanModeOfFlag(uint32_t flag, uint32_t *mode)
{
    // Flags are matched as whole values, so a combination such as 3 (1 and 2 together) names no
    // mode and leaves *mode untouched.
    switch (flag) {
    case 1: *mode = 0; return true;
    case 2: *mode = 1; return true;
    case 4: *mode = 5; return true;
    // The flags of one mode differ only in depth, which is lost here: FormatFlags in the sending
    // code gives 8, 16 and 32 for mode 2 at 4, 8 and 16 bits.
    case 8:
    case 16:
    case 32: *mode = 2; return true;
    case 64:
    case 128:
    case 256:
    case 512: *mode = 4; return true;
    case 1024: *mode = 6; return true;
    case 2048: *mode = 7; return true;
    default: return false;
    }
}

long RequestImageInfo(KqCall &c, IMAGEINFORMATION_UNION **ppInfo)
{
    // The checks rely on c.Fail not returning; nothing after them tests the pointer again.
    if (ppInfo == nullptr) c.Fail(KQ_ERR_PARAMETER);
    // A caller that passes a null record gets one from pMemManager; a record of its own must have
    // room for the whole union, since the copy below overwrites all of it.
    if (*ppInfo == nullptr) {
        *ppInfo = static_cast<IMAGEINFORMATION_UNION *>(pMemManager->NewMem(sizeof(IMAGEINFORMATION_UNION)));
        if (*ppInfo == nullptr) c.Fail(KQ_ERR_NO_MEMORY);
    }
    const CScannerManagerScannerItem *item = c.item;
    IMAGEINFORMATION_UNION info{};
    info.Version = KQ_RECORD_VERSION;
    info.Size = sizeof info;
    info.Width = item->dwImageInfoWidth;
    info.Height = item->dwImageInfoHeight;
    info.ImageSize = item->dwImageInfoSize;
    info.BytesPerLine = item->dwImageInfoBytesPerLine;
    info.JPEGDRI = item->wImageInfoJPEGDRI;
    uint32_t mode = 0;
    // An unknown flag does not fail the call: ScanMode keeps the zero of the initialisation, which
    // the caller cannot tell from mode 0; only the log shows the difference.
    if (ScanModeOfFlag(item->dwImageInfoScanMode, &mode))
        info.ScanMode = mode;
    else
        DbgPrintf(1, " FW return unknow mode =0x%08X", item->dwImageInfoScanMode);
    std::memcpy(*ppInfo, &info, sizeof info);

    DbgPrintf(1, "======= version = %i =======", info.Version);
    LogImageInformation(info);
    return 0;
}

}  // namespace

extern "C" {

KQ_API long KQRequestImageInfo(unsigned int /*dwReserved*/, unsigned int *phDevice, IMAGEINFORMATION_UNION **ppInfo)
{
    return KqDeviceFunction("KQRequestImageInfo", phDevice, [&](KqCall &c) { return RequestImageInfo(c, ppInfo); });
}

}  // extern "C"
