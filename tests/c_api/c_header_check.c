/* Compiled as C: the public header must stand alone in a C program. */
#include <stdio.h>
#include <stdlib.h>

#include "kqdriver.h"

int main(void)
{
    char dir[] = "/tmp/kq-c-api.XXXXXX";
    if (mkdtemp(dir) == NULL) return 1;
    setenv("KQDRV_LOG_DIR", dir, 1);
    if (KQInitializeDriver(0x00010000u) != KQ_OK) return 2;
    if (KQTerminateDriver(0) != KQ_OK) return 3;
    if (KQSetDebugMode(0, 0, dir) != KQ_OK) return 4;
    if (KQ_ERR_NO_SCANNER != -2019 || KQ_ERR_EOP_MULTIFEED != -60000) return 5;
    remove(dir);
    puts("ok");
    return 0;
}
