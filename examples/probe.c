/* Starts the driver, lists the scanners it found and stops it again. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include "kqdriver.h"

/* Prints the device list and gives its blocks back. */
static int ListDevices(void)
{
    DEVLIST *list = NULL;
    uint64_t count = 0;
    long ret = KQGetDeviceList(0, &list, &count);
    if (ret != KQ_OK) {
        fprintf(stderr, "device list failed: %ld\n", ret);
        return 0;
    }
    printf("%" PRIu64 " scanner(s)\n", count);
    DEVLISTNODE *node = list->pNode;
    /* The loop frees a node's strings but not the node, so n->pNext can still be read for the next
       step. */
    for (DEVLISTNODE *n = node; n != NULL; n = n->pNext) {
        printf("  %s  (%s, %s %s, serial %s)\n", n->DeviceName, n->Interface, n->VendorName, n->ModelName,
               n->SerialNumber);
        KQMemFree(0, n->DeviceName);
        KQMemFree(0, n->VendorName);
        KQMemFree(0, n->ModelName);
        KQMemFree(0, n->SerialNumber);
        KQMemFree(0, n->Interface);
    }
    KQMemFree(0, node);
    KQMemFree(0, list);
    return 1;
}

int main(int argc, char **argv)
{
    /* Base 0 takes decimal, 0x hexadecimal and leading-0 octal. */
    unsigned int control = argc > 1 ? (unsigned int)strtoul(argv[1], NULL, 0) : 0x1234u;
    long ret = KQInitializeDriver(control);
    if (ret != KQ_OK) {
        fprintf(stderr, "driver start failed: %ld\n", ret);
        return 1;
    }
    /* Shows the low 16 bits, or the high half when those are zero: 0x12340000 prints as 0x1234. */
    printf("driver started with control id 0x%04x\n", control & 0xFFFFu ? control & 0xFFFFu : control >> 16);
    /* The result is kept rather than acted on, so the driver is stopped even when the listing
       failed; the exit status needs both to succeed. */
    int listed = ListDevices();
    ret = KQTerminateDriver(0);
    printf("driver stopped: %ld\n", ret);
    return ret == KQ_OK && listed ? 0 : 1;
}
