// The crop engine's pixel-path helpers: the output size of a crop, the
// image placed on its output canvas (top-aligned, centred across), and the
// edge clean-up that copies an image into packed lines.
#pragma once

#include "imagelib/base/KVTypes.h"
#include "kelvane.h"

// Bytes of the information block these helpers clear.
constexpr int KVCropInfoSize = 260;

// The output size: the input's without FIXEDSIZECROP, the canvas's with it
// (a canvas that is not positive: (-4003, -1007)). The status is written
// only on failure.
KVMsg INT_DeskewCropCont(uchar *pSrc, uchar **pDes, NIDATA *pNi, char *pInfo, long *pStatus);
// Places InImage.Line lines of the source, followed by up to lBufferLines
// lines of pBuffer, on the canvas filled with the pad colour; a null output
// buffer is allocated for the caller.
KVMsg INT_GetDeskewCropContImage(uchar *pSrc, uchar **pDes, NIDATA *pNi, uchar *pBuffer, long *pStatus,
                                 long lBufferLines);
// INT_DeskewCropCont, then the image on its canvas.
KVMsg INT_DeskewCrop(uchar *pSrc, uchar **pDes, NIDATA *pNi, char *pInfo, long *pStatus);
// Copies the image into packed lines; the image itself stays as it is.
KVMsg INT_EdgeCleanup(uchar *pSrc, uchar **pDes, NIDATA *pNi, void *pReserved, long *pStatus);
