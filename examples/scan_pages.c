/*
 * scan_pages: scans a batch of pages and writes each page to a PNM file.
 *
 *   scan_pages [-t TARGET] [-r DPI] [-m gray|color|lineart] [-d] [-n PAGES]
 *              [-b BLOCK_BYTES] [-o DIR]
 *
 * Lists the scanners, opens the first one (or TARGET), sets resolution, mode,
 * one or both sides and a page limit, scans until the feeder is empty (or the
 * limit is reached) and writes page-001.pgm, page-002.pgm, ... (.pbm for line
 * art, .ppm for colour). Uses only the driver's public header.
 */
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "kqdriver.h"

/* An A4 page, in the 1/300 inch units of the scan parameters. */
#define A4_WIDTH_300 2480u
#define A4_LENGTH_300 3508u

struct Options {
    const char *target;
    unsigned int dpi;
    const char *mode;
    int duplex;
    unsigned int pages;
    unsigned long block;
    const char *outDir;
};

/* What the callback needs to write one page. */
struct PageWriter {
    FILE *file;
    char path[512];
    uint64_t bytes;
    long lastCode;
    int ended;
};

static struct PageWriter gPage;

static const char *ErrorText(long code)
{
    switch (code) {
    case KQ_OK: return "OK";
    case KQ_ERR_SCANNER_BUSY: return "the scanner is busy";
    case KQ_ERR_HANDSHAKE_TIMEOUT: return "the scanner did not answer in time";
    case KQ_ERR_PARAMETER: return "the scanner cannot scan with these settings";
    case KQ_ERR_NO_MEMORY: return "out of memory";
    case KQ_ERR_SCANNER_LOCKED: return "the scanner is locked";
    case KQ_ERR_WARM_UP: return "the scanner is warming up";
    case KQ_ERR_READ_ABORT: return "the scan was cancelled";
    case KQ_ERR_PAPER_JAM: return "paper jam";
    case KQ_ERR_ADF_COVER_OPEN: return "the feeder cover is open";
    case KQ_ERR_NO_PAPER: return "no paper in the feeder";
    case KQ_ERR_NO_SCANNER: return "scanner not found";
    case KQ_ERR_CALIBRATION: return "calibration failed";
    case KQ_ERR_END_OF_PAGE: return "end of page";
    case KQ_ERR_SYSTEM: return "system error (connection or library)";
    case KQ_ERR_SKEW: return "the page is skewed";
    case KQ_ERR_END_OF_FILE: return "end of file";
    case KQ_ERR_BLANK_PAGE: return "blank page";
    case KQ_ERR_LAMP_CHECK: return "lamp check failed";
    case KQ_ERR_STAPLE: return "staple detected";
    case KQ_ERR_EOS_MARK: return "end of scan mark";
    case KQ_ERR_MULTIFEED: return "several sheets were fed at once";
    case KQ_ERR_EOP_MULTIFEED: return "end of page with a multi-feed";
    case KQ_ERR_EOP_BLANK_PAGE: return "end of page, blank page";
    case KQ_ERR_UNKNOWN: return "unknown error";
    default: return "driver error";
    }
}

static int Fail(const char *what, long code)
{
    fprintf(stderr, "scan_pages: %s: %ld (%s)\n", what, code, ErrorText(code));
    return 1;
}

static void Usage(void)
{
    fprintf(stderr, "usage: scan_pages [-t TARGET] [-r DPI] [-m gray|color|lineart] [-d] [-n PAGES] "
                    "[-b BLOCK_BYTES] [-o DIR]\n");
}

static int ParseOptions(int argc, char **argv, struct Options *o)
{
    o->target = NULL;
    o->dpi = 200;
    o->mode = "gray";
    o->duplex = 0;
    o->pages = 0;
    o->block = 0;
    o->outDir = "pages";
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(a, "-d") == 0) {
            o->duplex = 1;
            continue;
        }
        if (v == NULL) return 0;
        if (strcmp(a, "-t") == 0) o->target = v;
        else if (strcmp(a, "-r") == 0) o->dpi = (unsigned int)strtoul(v, NULL, 10);
        else if (strcmp(a, "-m") == 0) o->mode = v;
        else if (strcmp(a, "-n") == 0) o->pages = (unsigned int)strtoul(v, NULL, 10);
        else if (strcmp(a, "-b") == 0) o->block = strtoul(v, NULL, 10);
        else if (strcmp(a, "-o") == 0) o->outDir = v;
        else return 0;
        ++i;
    }
    return o->dpi >= 50 && o->dpi <= 1200 &&
           (strcmp(o->mode, "gray") == 0 || strcmp(o->mode, "color") == 0 || strcmp(o->mode, "lineart") == 0);
}

/* Prints the scanners found and copies the target of the first (or the one
 * asked for) into `target`. */
static int ChooseScanner(const char *wanted, char *target, size_t size)
{
    DEVLIST *list = NULL;
    uint64_t count = 0;
    long ret = KQGetDeviceList(0, &list, &count);
    if (ret != KQ_OK) return Fail("listing the scanners", ret), 0;
    printf("%" PRIu64 " scanner(s) found\n", count);
    int found = 0;
    DEVLISTNODE *first = list->pNode;
    for (DEVLISTNODE *n = first; n != NULL; n = n->pNext) {
        printf("  %s  (%s %s)\n", n->DeviceName, n->VendorName, n->ModelName);
        if (!found && (wanted == NULL || strcasecmp(wanted, n->DeviceName) == 0)) {
            snprintf(target, size, "%s", n->DeviceName);
            found = 1;
        }
        KQMemFree(0, n->DeviceName);
        KQMemFree(0, n->VendorName);
        KQMemFree(0, n->ModelName);
        KQMemFree(0, n->SerialNumber);
        KQMemFree(0, n->Interface);
    }
    KQMemFree(0, first);
    KQMemFree(0, list);
    if (!found) fprintf(stderr, "scan_pages: %s\n", wanted ? "that scanner was not found" : "no scanner found");
    return found;
}

static void MakeParameters(const struct Options *o, SCANPARAMETER_UNION *p)
{
    memset(p, 0, sizeof *p);
    p->Version = KQ_RECORD_VERSION;
    p->Size = sizeof *p;
    p->BaseRes = 300;
    p->XRes = p->YRes = (uint16_t)o->dpi;
    /* Whole bytes and a multiple of 32 pixels per line, which every mode's
     * pixel boundary divides. */
    p->PixelNum = (uint32_t)((uint64_t)A4_WIDTH_300 * o->dpi / 300) & ~31u;
    p->Width = (uint32_t)((uint64_t)p->PixelNum * 300 / o->dpi);
    p->LineNum = (uint32_t)((uint64_t)A4_LENGTH_300 * o->dpi / 300);
    p->Length = (uint32_t)((uint64_t)p->LineNum * 300 / o->dpi);
    if (strcmp(o->mode, "color") == 0) {
        p->ScanMode = 4;
        p->BitsPerPixel = 24;
    } else if (strcmp(o->mode, "lineart") == 0) {
        p->ScanMode = 0;
        p->BitsPerPixel = 1;
    } else {
        p->ScanMode = 2;
        p->BitsPerPixel = 8;
    }
    p->BytesPerLine = (uint32_t)(((uint64_t)p->PixelNum * p->BitsPerPixel + 7) / 8);
    p->ScanMethod = o->duplex ? 4 : 1;
    p->JobPages = o->pages;
}

static int OpenPage(const struct Options *o, const SCANPARAMETER_UNION *p, unsigned int number)
{
    const char *kind = p->BitsPerPixel == 24 ? "ppm" : p->BitsPerPixel == 1 ? "pbm" : "pgm";
    const char *magic = p->BitsPerPixel == 24 ? "P6" : p->BitsPerPixel == 1 ? "P4" : "P5";
    snprintf(gPage.path, sizeof gPage.path, "%s/page-%03u.%s", o->outDir, number, kind);
    gPage.file = fopen(gPage.path, "wb");
    if (gPage.file == NULL) {
        fprintf(stderr, "scan_pages: %s: %s\n", gPage.path, strerror(errno));
        return 0;
    }
    if (p->BitsPerPixel == 1)
        fprintf(gPage.file, "%s\n%u %u\n", magic, p->PixelNum, p->LineNum);
    else
        fprintf(gPage.file, "%s\n%u %u\n255\n", magic, p->PixelNum, p->LineNum);
    gPage.bytes = 0;
    gPage.lastCode = 0;
    gPage.ended = 0;
    return 1;
}

/* Called by the driver on its own thread for every block of the page. */
static int OnBlock(unsigned int context, unsigned int *device, uint8_t *data, uint32_t size, long lines, long pixels,
                   STATUSLIST *status)
{
    (void)context;
    (void)device;
    (void)lines;
    (void)pixels;
    if (size != 0xFFFFFFFFu && data != NULL && size > 0 && gPage.file != NULL) {
        fwrite(data, 1, size, gPage.file);
        gPage.bytes += size;
    }
    for (int i = 0; i < 6 && status != NULL && status->lCode[i] != 0; ++i) {
        long code = (long)status->lCode[i];
        if (code == KQ_ERR_END_OF_PAGE || code == KQ_ERR_END_OF_FILE || code == KQ_ERR_EOS_MARK)
            gPage.ended = 1;
        else
            gPage.lastCode = code;
    }
    return 0;
}

int main(int argc, char **argv)
{
    struct Options o;
    if (!ParseOptions(argc, argv, &o)) {
        Usage();
        return 2;
    }
    if (mkdir(o.outDir, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "scan_pages: %s: %s\n", o.outDir, strerror(errno));
        return 1;
    }
    long ret = KQInitializeDriver(0x1234);
    if (ret != KQ_OK) return Fail("starting the driver", ret);

    int status = 1;
    unsigned int device = 0;
    char target[256];
    if (!ChooseScanner(o.target, target, sizeof target)) goto stop_driver;
    ret = KQInitializeDevice(0, target, &device);
    if (ret != KQ_OK) {
        Fail("opening the scanner", ret);
        goto stop_driver;
    }
    printf("scanning from %s: %s, %u dpi, %s\n", target, o.mode, o.dpi, o.duplex ? "both sides" : "one side");

    SCANPARAMETER_UNION p;
    MakeParameters(&o, &p);
    ret = KQSetParameter(0, &device, &p);
    if (ret != KQ_OK) {
        Fail("setting the scan parameters", ret);
        goto close_device;
    }
    ret = KQStartJob(0, &device, NULL, NULL, NULL);
    if (ret != KQ_OK) {
        Fail("starting the job", ret);
        goto close_device;
    }

    unsigned int pages = 0;
    for (;;) {
        if (o.pages != 0 && pages == o.pages) break;
        if (!OpenPage(&o, &p, pages + 1)) break;
        ret = KQStartScan(0, &device, OnBlock, o.block);
        if (ret == KQ_OK) ret = KQStopScan(0, &device, 0);
        fclose(gPage.file);
        gPage.file = NULL;
        if (ret == KQ_ERR_NO_PAPER && pages > 0) {
            remove(gPage.path); /* the feeder is empty: the batch is done */
            break;
        }
        if (ret != KQ_OK || !gPage.ended) {
            remove(gPage.path);
            Fail("scanning a page", ret != KQ_OK ? ret : gPage.lastCode ? gPage.lastCode : KQ_ERR_UNKNOWN);
            goto stop_job;
        }
        ++pages;
        printf("page %u: %" PRIu64 " bytes -> %s\n", pages, gPage.bytes, gPage.path);
    }
    printf("%u page(s) scanned into %s/\n", pages, o.outDir);
    status = pages > 0 ? 0 : 1;

stop_job:
    KQStopJob(0, &device);
close_device:
    KQTerminateDevice(0, &device);
stop_driver:
    KQTerminateDriver(0);
    return status;
}
