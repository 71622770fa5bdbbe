// The driver's only way into the image library: starts and ends the
// library's use and forwards the JPEG calls of the scan engine, logging each.
#pragma once

#include "kelvane.h"

class CKelvane {
public:
    CKelvane() = default;
    ~CKelvane() = default;

    // Starts the image library's use with the driver's debug level and folder.
    bool Initialize();
    // Ends the image library's use; each successful or failed Initialize is
    // matched by exactly one Terminate.
    long Terminate();

    long Kelvane_JpegDecoder(void *pSrc, void **pDes, NIDATA *pNi, void *pulJpegSize, long *pStatus);
    long Kelvane_JpegEncoder(void *pSrc, void **pDes, NIDATA *pNi, void *pulJFIFSize, long *pStatus);
    // The strip-wise crop of a page (JpegCrop): the JPEG encode thread's
    // strip-wise encoder.
    long Kelvane_JpegCrop(void *pSrc, void **pDes, NIDATA *pNi, void *pulDesJFIFSize, long *pStatus,
                          unsigned long ulSrcJFIFSize, void *plDesStripHeight);
    long Kelvane_JpegCropCont(void *pSrc, void **pDes, NIDATA *pNi, void *pulDesJFIFSize, long *pStatus,
                              unsigned long ulSrcJFIFSize, void *pSrcRequest, unsigned long ulSrcRequestJFIFSize,
                              long lSrcRequestLines, void *plDesStripHeight);
    void Kelvane_JFreeMemory(void *pBuffer);
};
