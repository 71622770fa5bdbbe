// The lamp check of the job start: the lamp must be lit.
#pragma once

struct CScannerManagerScannerItem;

// True when the device reports its lamp lit. Otherwise false with the
// reason as the record's last status: the IO object's code for a failed
// exchange, -2009 while the lamp warms up, -2041 when it is off (a device
// that can switch it on is told to, so a later start finds it lit).
bool DoLightCheck(CScannerManagerScannerItem *item);
