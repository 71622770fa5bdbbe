// Accepting an application's scan and device image-process records: only
// version 200 exists. A refused record is answered with -2005 by the caller.
#pragma once

#include "driver/models/ScanParameterLayout.h"

// 1 when the record at `in` has version 200 and its 116 bytes were copied to
// `out` (whatever its Size field says); 0, with "Not support version = %d"
// logged and `out` untouched, otherwise; 0 for a null pointer.
int TransToUnionScanParameter(SCANPARAMETER_UNION *out, const void *in);
// The same for the 132-byte device image-process record.
int TransToUnionHWImageProcParm(HWIMAGEPROCPARAMETER_UNION *out, const void *in);
