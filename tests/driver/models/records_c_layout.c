/* The application records as a C compiler lays them out: the same sizes and
 * offsets as the driver's own C++ view of them. */
#include <stddef.h>

#include "kqdriver.h"

_Static_assert(sizeof(SCANPARAMETER_UNION) == 116, "scan parameter size");
_Static_assert(offsetof(SCANPARAMETER_UNION, CtrlMode) == 57, "CtrlMode");
_Static_assert(offsetof(SCANPARAMETER_UNION, CacheSize) == 60, "CacheSize");
_Static_assert(offsetof(SCANPARAMETER_UNION, DeviceOptionBits) == 85, "DeviceOptionBits");
_Static_assert(offsetof(SCANPARAMETER_UNION, ExtParam4) == 112, "ExtParam4");
_Static_assert(sizeof(HWIMAGEPROCPARAMETER_UNION) == 132, "image-process size");
_Static_assert(offsetof(HWIMAGEPROCPARAMETER_UNION, CropDeskewMarginBottom) == 15, "margin");
_Static_assert(offsetof(HWIMAGEPROCPARAMETER_UNION, ImageWidthResize) == 24, "resize");
_Static_assert(offsetof(HWIMAGEPROCPARAMETER_UNION, CropCarrierSheetMode) == 38, "carrier");
_Static_assert(sizeof(IMAGEINFORMATION_UNION) == 64, "image information size");
_Static_assert(offsetof(IMAGEINFORMATION_UNION, JPEGDRI) == 24, "JPEGDRI");
