// Opening a device for the application's use and closing that use. The
// record, its IO object, its model object and its handle exist before the
// first open and stay after the close.
#pragma once

struct CScannerManagerScannerItem;

// Inside the IO lock bracket: reads the inquiry data into the model object,
// sets the device clock, notes whether the device processes images itself,
// reads the NVM record, prepares the gamma buffer and looks for an
// imprinter. True on success; false with a nonzero reason in the record's
// last status (the IO object's code, -2006 when memory runs out, -2023 when
// the device's records cannot be used).
bool InternalInitializeScanner(CScannerManagerScannerItem *item);

// Releases the imprinter object inside the IO lock bracket. False, with the
// IO object's code as the last status, when the bracket cannot be opened.
bool InternalTerminateScanner(CScannerManagerScannerItem *item);
