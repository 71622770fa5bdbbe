// The log lines of the application's records, one field per line in record
// order, as the parameter functions write them.
#pragma once

#include "driver/models/ScanParameterLayout.h"

// A dump of the record as long as its Size field says, never past its end.
void DumpScanParameter(const SCANPARAMETER_UNION &p);
void DumpHWImageProcParameter(const HWIMAGEPROCPARAMETER_UNION &p);

// "AP.ScanParameter.Size    = %i" to "AP.ScanParameter.ExtParam4 = 0x%08X";
// another source ("IO" for the device record) replaces the "AP".
void LogScanParameter(const SCANPARAMETER_UNION &p, const char *source = "AP");
// "AP.HWImageProcParam.AutoColor              = %i" and the others; crop
// margins as signed values (bit 7 the sign, bits 0-6 the magnitude).
void LogHWImageProcParameter(const HWIMAGEPROCPARAMETER_UNION &p);
// "ImageInformation.Size        = %i" and the others.
void LogImageInformation(const IMAGEINFORMATION_UNION &info);
