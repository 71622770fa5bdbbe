#include "driver/core/device/io_command.h"

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/core/device/io_lock_bracket.h"

bool SendIOCommand(CScannerManagerScannerItem *item, uint8_t *data, uint32_t length, uint16_t dataType)
{
    IoObject *io = item->pIoObject;
    IoLockBracket bracket(io);
    if (bracket.Start() && io->Send(data, length, dataType)) return true;
    item->lLastStatus = io->lErrorCode;
    return false;
}
