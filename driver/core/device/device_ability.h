// The device ability record handed to the application (version 200, 242
// bytes), built from the model object's inquiry data and the IO object's
// link and bus texts. The record and its five text blocks come from the
// memory registry.
#pragma once

struct CScannerManagerScannerItem;

// With *ability null: a new record, its address stored in *ability.
// Otherwise the caller's record is refilled: its five text pointers stay and
// every other byte is rewritten. A refill writes a text only into a block
// the registry holds and never past that block's size (a text that does not
// fit is cut and still NUL-terminated); a null text pointer gets a new
// block, and a block the registry does not hold is left as it is. 0, or
// -2006 when memory runs out (a new record is then freed whole).
long Inquiry2ToScannerDeviceAbility200(CScannerManagerScannerItem *item, void **ability);

// Frees a version-200 ability record with its five text blocks through the
// registry; ignores null and records of another version.
void DeleteDeviceAbilityDataBuffer(void *ability);
