/*
 * Sends or reads one record as a single data phase; both directions share one helper that differs
 * only in the IoObject method it is given.
 */
#include "driver/core/device/io_command.h"

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/device/io_lock_bracket.h"

namespace {

// One data phase of the IO object's, inside a bracket of its own.
bool OneDataPhase(CScannerManagerScannerItem *item, bool (IoObject::*phase)(uint8_t *, uint32_t, uint16_t),
                  uint8_t *data, uint32_t length, uint16_t dataType)
{
    IoObject *io = item->pIoObject;
    IoLockBracket bracket(io);
    // A failed Start skips the phase.
    if (bracket.Start() && (io->*phase)(data, length, dataType)) return true;
    // The code is copied while the bracket is still in scope, before its destructor can call
    // IoLockEnd.
    item->lLastStatus = io->lErrorCode;
    return false;
}

}  // namespace

bool SendIOCommand(CScannerManagerScannerItem *item, uint8_t *data, uint32_t length, uint16_t dataType)
{
    return OneDataPhase(item, &IoObject::Send, data, length, dataType);
}

bool ReadIOCommand(CScannerManagerScannerItem *item, uint8_t *data, uint32_t length, uint16_t dataType)
{
    return OneDataPhase(item, &IoObject::Read, data, length, dataType);
}
