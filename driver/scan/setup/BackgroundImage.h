// The backing-plate image of a feeder scanner and the padding colours
// derived from it. The IO thread reads a few lines of the plate before the
// first page of a feeder job and keeps them in the per-device record, as a
// cache for later jobs with the same settings; the padding colour of each
// side (what the read side fills the rest of a short page with) comes from
// that image, or from the gamma tables when no image is kept.
#pragma once

#include <cstdint>

#include "kqdriver.h"

struct CScannerManagerScannerItem;

// Refreshes the cached image when the job's settings differ from the
// cache's (or it is stale, or the last read failed), then marks the
// background event done. Always 1: a failed read leaves a zero image that
// the next job reads again, a failed allocation leaves none.
uint32_t GetBackgroundToBuffer(CScannerManagerScannerItem *item);
// For models that scan the plate themselves: nothing to do.
uint32_t ScanBackgroundToBuffer(CScannerManagerScannerItem *item);
// Drops the cached image: buffer freed, keys cleared, the cache stale.
void DoClearBackground(CScannerManagerScannerItem *item);
// Marks the background event done and wakes a registered waiter.
void MarkBackgroundDone(CScannerManagerScannerItem *item);
// Whether the kept image was made with the settings of the job `ap`
// describes (its size and layout are then this job's). A job that reads no
// plate keeps the image of an earlier one, which may be of other settings.
bool BackgroundImageMadeFor(const CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &ap);
// Sets the front and rear padding triples (bPaddingValue). Always 1.
uint32_t CountingPaddingValues(CScannerManagerScannerItem *item);

// The most bytes one side of a plate read, or of the kept image, may take:
// a hundred lines of the widest line a window gives are far below it, and
// device values that would ask for more are not read.
inline constexpr uint64_t kMaxBackgroundSideBytes = 64ull * 1024 * 1024;
