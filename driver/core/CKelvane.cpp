/*
 * Starts and ends the image library and passes JPEG calls on to it, with a log line before and
 * after each. The wrappers convert untyped pointers to the library's types and hand its return
 * code back unchanged. Initialize comes before the JPEG calls and Terminate after them, also when
 * Initialize failed. Test seams can force a failed start or failed crop calls, so that callers'
 * error paths can be run.
 */
#include "driver/core/CKelvane.h"

#include <chrono>
#include <thread>

#include "driver/core/log/dbg.h"
#include "driver/core/test_seams.h"

namespace {

constexpr size_t kSavePathSize = 256;

bool Failed(long lRet)
{
    // The library's codes count as success only when 0; any other value is logged and treated as a
    // failure.
    if (lRet == 0) return false;
    DbgPrintf(1, "*** Kelvane initialize fail lRet = %d", static_cast<int>(lRet));
    return true;
}

// A test seam may fail a strip feed or an output fetch of the crop engine,
// or hold a feed for a while.
bool CropCallFails(const void *pSrc, void **pDes)
{
    // The pointers tell the kind of call: a source without an output is a strip feed, an output
    // without a source is a fetch. Calls with both or neither never fail here. A hold delays the
    // feed whether or not it is then made to fail.
    if (pSrc != nullptr && pDes == nullptr) {
        if (const int ms = kq::seams::NextCropFeedHoldMs(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return kq::seams::NextCropFeedFails();
    }
    if (pSrc == nullptr && pDes != nullptr) return kq::seams::NextCropFetchFails();
    return false;
}

}  // namespace

bool CKelvane::Initialize()
{
    DbgPrintf(1, "*** Use Kelvane static library.");
    long lRet = InitializeLib();
    // A test may make the start fail; the library was started all the same,
    // and Terminate ends it.
    if (long forced = kq::seams::bridgeStartFailure.load(); forced != 0) lRet = forced;
    // Returning here skips the debug setup, but the caller still owes a Terminate.
    if (Failed(lRet)) return false;
    char szSavePath[kSavePathSize];
    GetDbgSavePath(szSavePath, sizeof szSavePath);
    // A refused debug mode also counts as a failed start, although the library is already running
    // by then.
    return !Failed(SetDebugMode(gdwDebugLevel.load(), szSavePath));
}

long CKelvane::Terminate() { return TerminateLib(); }

// The size argument is untyped but is used as a pointer to a 64-bit value, so a caller passing the
// address of a 32-bit variable would have memory beside it overwritten. The same holds for the
// size pointers of the other JPEG calls.
long CKelvane::Kelvane_JpegDecoder(void *pSrc, void **pDes, NIDATA *pNi, void *pulJpegSize, long *pStatus)
{
    DbgPrintf(1, "=> Kelvane image - JpegDecoder");
    long lRet = JpegDecoder(static_cast<unsigned char *>(pSrc), reinterpret_cast<unsigned char **>(pDes), pNi,
                            static_cast<uint64_t *>(pulJpegSize), pStatus);
    DbgPrintf(1, "<= Kelvane image - JpegDecoder");
    return lRet;
}

long CKelvane::Kelvane_JpegEncoder(void *pSrc, void **pDes, NIDATA *pNi, void *pulJFIFSize, long *pStatus)
{
    DbgPrintf(1, "=> Kelvane image - JpegEncoder");
    long lRet = JpegEncoder(static_cast<unsigned char *>(pSrc), reinterpret_cast<unsigned char **>(pDes), pNi,
                            static_cast<uint64_t *>(pulJFIFSize), pStatus);
    DbgPrintf(1, "<= Kelvane image - JpegEncoder");
    return lRet;
}

long CKelvane::Kelvane_JpegCrop(void *pSrc, void **pDes, NIDATA *pNi, void *pulDesJFIFSize, long *pStatus,
                                unsigned long ulSrcJFIFSize, void *plDesStripHeight)
{
    DbgPrintf(1, "=> Kelvane image - JpegCrop");
    if (CropCallFails(pSrc, pDes)) {
        long ignored = 0;
        // The engine still gets a call, with neither source nor output, in place of the one that
        // is made to fail. Its result is dropped and its status goes to a local, so the caller
        // sees only the forced failure.
        JpegCrop(nullptr, nullptr, pNi, nullptr, &ignored, 0, nullptr);
        // The status and the return value use separate sets of codes, so a simulated failure has
        // to set both.
        if (pStatus != nullptr) *pStatus = KV_STATUS_LOW_MEMORY;
        DbgPrintf(1, "<= Kelvane image - JpegCrop (failed by the test seam)");
        return KV_MSG_LOW_MEMORY;
    }
    // The strip height is passed as a pointer to long, whose width depends on the platform, so
    // callers must hand over a real long and not an int.
    long lRet = JpegCrop(static_cast<unsigned char *>(pSrc), reinterpret_cast<unsigned char **>(pDes), pNi,
                         static_cast<uint64_t *>(pulDesJFIFSize), pStatus, ulSrcJFIFSize,
                         static_cast<long *>(plDesStripHeight));
    DbgPrintf(1, "<= Kelvane image - JpegCrop");
    return lRet;
}

// Unlike the plain crop, this call does not go through the test seams. It takes a second source
// buffer with its own byte size and line count.
long CKelvane::Kelvane_JpegCropCont(void *pSrc, void **pDes, NIDATA *pNi, void *pulDesJFIFSize, long *pStatus,
                                    unsigned long ulSrcJFIFSize, void *pSrcRequest, unsigned long ulSrcRequestJFIFSize,
                                    long lSrcRequestLines, void *plDesStripHeight)
{
    DbgPrintf(1, "=> Kelvane image - JpegCropCont");
    long lRet = JpegCropCont(static_cast<unsigned char *>(pSrc), reinterpret_cast<unsigned char **>(pDes), pNi,
                             static_cast<uint64_t *>(pulDesJFIFSize), pStatus, ulSrcJFIFSize,
                             static_cast<unsigned char *>(pSrcRequest), ulSrcRequestJFIFSize, lSrcRequestLines,
                             static_cast<long *>(plDesStripHeight));
    DbgPrintf(1, "<= Kelvane image - JpegCropCont");
    return lRet;
}

void CKelvane::Kelvane_JFreeMemory(void *pBuffer)
{
    DbgPrintf(1, "=> Kelvane image - FreeMemory");
    // The library's own release function is used because memory must go back to the allocator it
    // came from; a buffer from malloc or new does not belong here.
    FreeMemory(static_cast<unsigned char *>(pBuffer));
    DbgPrintf(1, "<= Kelvane image - FreeMemory");
}
