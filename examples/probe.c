/* Starts the driver, reports what it found and stops it again. */
#include <stdio.h>
#include <stdlib.h>

#include "kqdriver.h"

int main(int argc, char **argv)
{
    unsigned int control = argc > 1 ? (unsigned int)strtoul(argv[1], NULL, 0) : 0x1234u;
    long ret = KQInitializeDriver(control);
    if (ret != KQ_OK) {
        fprintf(stderr, "driver start failed: %ld\n", ret);
        return 1;
    }
    printf("driver started with control id 0x%04x\n", control & 0xFFFFu ? control & 0xFFFFu : control >> 16);
    ret = KQTerminateDriver(0);
    printf("driver stopped: %ld\n", ret);
    return ret == KQ_OK ? 0 : 1;
}
