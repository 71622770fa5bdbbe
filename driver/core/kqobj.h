// Status base of every object that talks to a device, and the driver's error
// code texts.
#pragma once

#include <cstdint>

#include "kqdriver.h"

struct CScannerManagerScannerItem;

class KQObj {
public:
    KQObj() : lErrorCode(0), lReserved(0) {}
    ~KQObj() = default;

    struct ErrorRow {
        int32_t code;
        char text[32];
    };
    // Reference list of code texts; the last row has the code 0xFFFF.
    static const ErrorRow ErrorTable[32];

    int32_t lErrorCode;  // last driver error code; 0 when the last operation succeeded
    int32_t lReserved;   // 6 in the companion-service clients, 0 elsewhere; never read
};

// The text of a code from the table, or nullptr for a code without a text.
const char *KqErrorText(long code);

// Writes the record's last status when nonzero (flag false), otherwise its
// last message (flag true). The flag pointer may be null. Returns true.
bool GetLastStatusCode(CScannerManagerScannerItem *item, bool *isMessage, long *code);
