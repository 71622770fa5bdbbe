// The application buffer of a running job must hold the read size of every
// page: a later KQStartScan may ask for larger blocks than the first, or
// for whole pages.
#pragma once

#include <cstdint>

struct CScannerManagerScannerItem;

// Grows pAPBuffer to what the page's reads use when it is smaller: the
// block size dwAPReadSize, or for whole pages (0) the page as the job start
// would read it; a whole page the job start would read in whole lines
// instead gets that read size in dwAPReadSize for this page. The old
// contents are not kept: each page fills the buffer afresh. False, with
// the buffer and the old read size kept, when the memory is not there.
bool FitApplicationBuffer(CScannerManagerScannerItem *item, uint32_t previousReadSize);
