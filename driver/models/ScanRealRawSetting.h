// "LLDScanRealRaw" in the debug configuration file: nonzero keeps a model
// that would choose JPEG transfer in the plain colour and gray modes. The
// file is read again at every job start, so the setting can change between
// jobs; a missing or untrusted file counts as 0.
#pragma once

bool ScanRealRawRequested();
