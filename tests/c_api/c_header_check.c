/* Compiled as C: the public headers must stand alone in a C program. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include "kelvane.h"
#include "kqdriver.h"

_Static_assert(sizeof(NIDATA) == 264, "NIDATA");
_Static_assert(offsetof(NIDATA, AutoCrop) == 183, "NIDATA.AutoCrop");
_Static_assert(offsetof(NIDATA, OutImage.ImageWidth) == 185, "NIDATA.OutImage.ImageWidth");
_Static_assert(offsetof(NIDATA, Jpeg.JPEGDecodeLines) == 235, "NIDATA.Jpeg.JPEGDecodeLines");
_Static_assert(sizeof(DRIVERSETTING_VER200) == 282, "DRIVERSETTING_VER200");
_Static_assert(offsetof(DRIVERSETTING_VER200, pGrantDevFd) == 24, "DRIVERSETTING_VER200.pGrantDevFd");
_Static_assert(sizeof(BUTTONSTATUS_UNION) == 20, "BUTTONSTATUS_UNION");
_Static_assert(offsetof(BUTTONSTATUS_UNION, FuncNum) == 10, "BUTTONSTATUS_UNION.FuncNum");

int main(void)
{
    char dir[] = "/tmp/kq-c-api.XXXXXX";
    char version[8] = {0};
    if (mkdtemp(dir) == NULL) return 1;
    setenv("KQDRV_LOG_DIR", dir, 1);
    if (KQInitializeDriver(0x00010000u) != KQ_OK) return 2;
    if (KQTerminateDriver(0) != KQ_OK) return 3;
    if (KQSetDebugMode(0, 0, dir) != KQ_OK) return 4;
    if (KQ_ERR_NO_SCANNER != -2019 || KQ_ERR_EOP_MULTIFEED != -60000) return 5;
    if (InitializeLib() != KV_MSG_OK || GetKelvaneVersion(7, version) != 7 || TerminateLib() != KV_MSG_OK) return 6;
    remove(dir);
    puts("ok");
    return 0;
}
