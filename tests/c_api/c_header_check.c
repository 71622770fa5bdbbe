/* Compiled as C: the public headers must stand alone in a C program. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include "kelvane.h"
#include "kqdriver.h"

/* Each assert is settled at compile time, so a moved field or changed packing stops the build
   instead of shifting data at run time. */
_Static_assert(sizeof(NIDATA) == 264, "NIDATA");
_Static_assert(offsetof(NIDATA, AutoCrop) == 183, "NIDATA.AutoCrop");
_Static_assert(offsetof(NIDATA, OutImage.ImageWidth) == 185, "NIDATA.OutImage.ImageWidth");
_Static_assert(offsetof(NIDATA, Jpeg.JPEGDecodeLines) == 235, "NIDATA.Jpeg.JPEGDecodeLines");
_Static_assert(sizeof(DRIVERSETTING_VER200) == 282, "DRIVERSETTING_VER200");
_Static_assert(offsetof(DRIVERSETTING_VER200, pGrantDevFd) == 24, "DRIVERSETTING_VER200.pGrantDevFd");
_Static_assert(sizeof(BUTTONSTATUS_UNION) == 20, "BUTTONSTATUS_UNION");
_Static_assert(offsetof(BUTTONSTATUS_UNION, FuncNum) == 10, "BUTTONSTATUS_UNION.FuncNum");
_Static_assert(sizeof(RAWDATACONTROL_UNION) == 40, "RAWDATACONTROL_UNION");
_Static_assert(sizeof(CONTROLRAWDATA_UNION) == 20, "CONTROLRAWDATA_UNION");
_Static_assert(sizeof(CONTROLRAWRESULT_UNION) == 36, "CONTROLRAWRESULT_UNION");
_Static_assert(sizeof(FLASHRAMINFO_UNION) == 44, "FLASHRAMINFO_UNION");
_Static_assert(offsetof(FLASHRAMINFO_UNION, dwImageSize) == 14, "FLASHRAMINFO_UNION.dwImageSize");
_Static_assert(sizeof(SCSICOMMAND_PARAM) == 45, "SCSICOMMAND_PARAM");
_Static_assert(offsetof(SCSICOMMAND_PARAM, dwStatusIOType) == 41, "SCSICOMMAND_PARAM.dwStatusIOType");
_Static_assert(sizeof(USBBYPASS_PARAM) == 17, "USBBYPASS_PARAM");
_Static_assert(offsetof(USBBYPASS_PARAM, u.Control.dwTimeOut) == 13, "USBBYPASS_PARAM.u.Control.dwTimeOut");
/* Pipe's dwTimeOut starts at 9 and Control's at 13, the last four of the 17 bytes, so the
   timeout's place depends on which arm of u is in use. */
_Static_assert(offsetof(USBBYPASS_PARAM, u.Pipe.dwTimeOut) == 9, "USBBYPASS_PARAM.u.Pipe.dwTimeOut");
_Static_assert(sizeof(SENDIMAGEINFORMATION_UNION) == 40, "SENDIMAGEINFORMATION_UNION");

int main(void)
{
    /* mkdtemp writes the chosen name over the X characters, so this must be a writable array, not
       a pointer to a literal. */
    char dir[] = "/tmp/kq-c-api.XXXXXX";
    char version[8] = {0};
    if (mkdtemp(dir) == NULL) return 1;
    setenv("KQDRV_LOG_DIR", dir, 1);
    if (KQInitializeDriver(0x00010000u) != KQ_OK) return 2;
    if (KQTerminateDriver(0) != KQ_OK) return 3;
    /* Runs after KQTerminateDriver, so it has to return KQ_OK with the driver already ended. */
    if (KQSetDebugMode(0, 0, dir) != KQ_OK) return 4;
    if (KQ_ERR_NO_SCANNER != -2019 || KQ_ERR_EOP_MULTIFEED != -60000) return 5;
    /* The chain runs left to right and stops at the first failure, so TerminateLib is reached only
       when both earlier calls succeed. */
    if (InitializeLib() != KV_MSG_OK || GetKelvaneVersion(7, version) != 7 || TerminateLib() != KV_MSG_OK) return 6;
    remove(dir);
    puts("ok");
    return 0;
}
