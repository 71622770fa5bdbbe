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

// The own codec's inner loops run as AVX2 code or as plain code, with the
// same output. SIMD code is allowed unless switched off: the library's
// start switches it off, with libjpeg-turbo's, under the memory and thread
// checkers; tests and benchmarks switch it to force either path.
enum class JPGSimdPath { Plain, Avx2 };
void jpgSetSimdEnabled(bool bEnabled);
bool jpgSimdEnabled();
// Whether the processor runs AVX2 code (asked once).
bool jpgCpuHasAvx2();
// The path the own codec's loops take now: AVX2 when allowed and available.
JPGSimdPath jpgOwnCodecPath();
