// The application buffer of a running job must hold the read size of every
// page: a later KQStartScan may ask for larger blocks than the first.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;

// Grows pAPBuffer to dwAPReadSize when it is smaller (the old contents are
// not kept: each page fills it afresh). False, with the buffer and the old
// read size kept, when the memory is not there.
bool FitApplicationBuffer(CScannerManagerScannerItem *item, uint32_t previousReadSize);
