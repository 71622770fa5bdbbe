// The process-wide choice between libjpeg-turbo and the own codec. Once
// libjpeg-turbo is switched off it stays off for the process.
#pragma once

// With 0, returns the switch; with a nonzero argument while the switch is
// on, clears it and returns 0.
int jpgDoRunLibJPEG(int nDisable);
// Whether an Intel JPEG engine is in use; never.
int jpgDoRunIntelJpeg();
// Whether libjpeg-turbo is loaded; the run-time bridge records its loading.
int jpgKVIsLibJPEGLoaded();
void jpgSetLibJPEGLoaded(int nLoaded);
// libjpeg-turbo is switched on and loaded.
bool jpgLibJPEGInUse();
