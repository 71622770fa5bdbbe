// Image ids of the own codec: 64 numbered slots, each holding the record of
// one image being decoded or encoded. Ids are assigned lowest first under a
// lock; a release takes no lock.
#pragma once

#include "imagelib/codec/JPGImageRecord.h"

constexpr int JPGMaxImageId = 64;
// Given to KVJPGResetJpeg: release every id.
constexpr int JPGAllImageIds = -1;
// Passes over the slots before an assignment gives up.
constexpr int JPGAssignPasses = 1000;

void KVJPGInitialize();
void KVJPGTerminate();
// Releases the caller's id, then takes the lowest free one.
JPGMsg jpgAssignImageId(int *pnJPGImageId);
// Releases one id, or all with -1, and writes 0 into the caller's id.
JPGMsg KVJPGResetJpeg(int *pnJPGImageId);
// The record an id holds; null for an id outside 1..64 or an empty slot.
JPGImageRecord *jpgRecordOfId(int nId);
// Stores a record in the slot of an id the caller holds.
void jpgSetRecordOfId(int nId, JPGImageRecord *pRecord);
