/*
 * scan_pages: scans a batch of pages and writes each page to a PNM file.
 *
 *   scan_pages [-t TARGET] [-r DPI] [-m gray|color|lineart] [-d] [-n SHEETS]
 *              [-b BLOCK_BYTES] [-o DIR]
 *
 * Lists the scanners, opens the first one (or TARGET), sets resolution, mode,
 * one or both sides and a limit of sheets (-n, 0 for the whole feeder), scans one
 * job until the feeder is empty or the limit is reached, and writes
 * page-001.pgm, page-002.pgm, ... (.pbm for line art, .ppm for colour); a
 * two-sided scan (-d) writes page-001-front.ppm, page-001-rear.ppm, ...
 * -b is the bytes the driver hands over per callback call (0, the default:
 * the whole page at once). One line per page tells what was written; a driver
 * error ends the program with its code and what it means.
 *
 * Uses only the driver's public header.
 */
#include <errno.h>
#include <inttypes.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include "kqdriver.h"

/* An A4 page, in the 1/300 inch units of the scan parameters. */
#define A4_WIDTH_300 2480u
#define A4_LENGTH_300 3508u

/* How long a page may take before the program gives up on it. */
#define PAGE_TIMEOUT_SECONDS 120

struct Options {
    const char *target;
    unsigned int dpi;
    const char *mode;
    int duplex;
    unsigned int pages;
    unsigned long block;
    const char *outDir;
};

/* Every driver error code with what it means to the user. */
static const struct {
    long code;
    const char *text;
} kErrorTexts[] = {
    {KQ_OK, "no error"},
    {KQ_ERR_DRIVER_BUSY, "the driver is busy"},
    {KQ_ERR_SCANNER_BUSY, "the scanner is busy with another job"},
    {KQ_ERR_HANDSHAKE_TIMEOUT, "the scanner did not answer in time"},
    {KQ_ERR_PARAMETER, "the scanner cannot scan with these settings"},
    {KQ_ERR_NO_MEMORY, "out of memory"},
    {KQ_ERR_SCANNER_LOCKED, "the scanner is locked"},
    {KQ_ERR_WARM_UP, "the scanner is warming up: try again in a moment"},
    {KQ_ERR_READ_ABORT, "the scan was cancelled"},
    {KQ_ERR_PAPER_JAM, "paper jam: clear the feeder"},
    {KQ_ERR_ADF_COVER_OPEN, "the feeder cover is open"},
    {KQ_ERR_NO_PAPER, "no paper in the feeder"},
    {KQ_ERR_NO_WINASPI, "the scanner's connection layer is missing"},
    {KQ_ERR_NO_SCANNER, "scanner not found"},
    {KQ_ERR_CALIBRATION, "calibration failed"},
    {KQ_ERR_HOME_POSITION, "the scan head did not return home"},
    {KQ_ERR_END_OF_PAGE, "end of page"},
    {KQ_ERR_SYSTEM, "system error (connection lost, or the system refused a resource)"},
    {KQ_ERR_WRITE_NVRAM, "writing the scanner's memory failed"},
    {KQ_ERR_SKEW, "the page went in skewed"},
    {KQ_ERR_END_OF_FILE, "end of file"},
    {KQ_ERR_BLANK_PAGE, "blank page"},
    {KQ_ERR_LAMP_CHECK, "the lamp check failed"},
    {KQ_ERR_STAPLE, "a staple was detected"},
    {KQ_ERR_EOS_MARK, "end of scan mark"},
    {KQ_ERR_UNKNOWN, "unknown error"},
    {KQ_ERR_FLATBED_DRAM, "flatbed memory fault"},
    {KQ_ERR_ADF_DRAM, "feeder memory fault"},
    {KQ_ERR_FLATBED_LAMP, "flatbed lamp fault"},
    {KQ_ERR_ADF_LAMP, "feeder lamp fault"},
    {KQ_ERR_FLATBED_COVER_OPEN, "the flatbed cover is open"},
    {KQ_ERR_MULTIFEED, "several sheets were fed at once"},
    {KQ_ERR_EOP_MULTIFEED, "end of page, several sheets were fed at once"},
    {KQ_ERR_EOP_BLANK_PAGE, "end of page, blank page"},
};

static const char *ErrorText(long code)
{
    for (size_t i = 0; i < sizeof kErrorTexts / sizeof kErrorTexts[0]; ++i)
        if (kErrorTexts[i].code == code) return kErrorTexts[i].text;
    return "driver error";
}

static int Fail(const char *what, long code)
{
    fprintf(stderr, "scan_pages: %s: %ld (%s)\n", what, code, ErrorText(code));
    return 1;
}

/* One page being written. The callback runs on the driver's thread; the
 * main thread waits for `done` before it ends the page. */
struct PageWriter {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    FILE *file;
    char path[512];
    uint32_t bytesPerLine;
    uint64_t bytes;
    long errorCode; /* the first code of the page that is not an end mark */
    int ended;      /* the driver reported the end of the page */
    int done;       /* no more calls come for this page */
};

static struct PageWriter gPage = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, NULL, "", 0, 0, 0, 0, 0};

static int IsEndMark(long code)
{
    return code == KQ_ERR_END_OF_PAGE || code == KQ_ERR_END_OF_FILE || code == KQ_ERR_EOS_MARK;
}

/* Called by the driver on its own thread for every block of the page. */
static int OnBlock(unsigned int context, unsigned int *device, uint8_t *data, uint32_t size, long lines, long pixels,
                   STATUSLIST *status)
{
    (void)context;
    (void)device;
    (void)lines;
    (void)pixels;
    pthread_mutex_lock(&gPage.lock);
    int result = 0;
    if (size != 0xFFFFFFFFu && data != NULL && size > 0 && gPage.file != NULL) {
        if (fwrite(data, 1, size, gPage.file) != size) {
            gPage.errorCode = KQ_ERR_SYSTEM;
            result = 2; /* the disk is full: cancel the job */
        }
        gPage.bytes += size;
    }
    for (int i = 0; i < 6 && status != NULL && status->lCode[i] != 0; ++i) {
        long code = (long)status->lCode[i];
        if (IsEndMark(code))
            gPage.ended = 1;
        else if (gPage.errorCode == 0)
            gPage.errorCode = code;
    }
    /* An error-only call, an end mark, a read status or our own cancel is the
     * page's last call; a multi-feed may be a message that lets it go on. */
    int status_ended = gPage.errorCode != 0 && gPage.errorCode != KQ_ERR_MULTIFEED;
    if (size == 0xFFFFFFFFu || gPage.ended || status_ended || result != 0) {
        gPage.done = 1;
        pthread_cond_signal(&gPage.changed);
    }
    pthread_mutex_unlock(&gPage.lock);
    return result;
}

/* Waits until the callback saw the page's last call; 0 on timeout. */
static int WaitForPageEnd(void)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += PAGE_TIMEOUT_SECONDS;
    pthread_mutex_lock(&gPage.lock);
    int rc = 0;
    while (!gPage.done && rc == 0) rc = pthread_cond_timedwait(&gPage.changed, &gPage.lock, &until);
    int done = gPage.done;
    pthread_mutex_unlock(&gPage.lock);
    return done;
}

static void Usage(void)
{
    fprintf(stderr, "usage: scan_pages [-t TARGET] [-r DPI] [-m gray|color|lineart] [-d] [-n SHEETS] "
                    "[-b BLOCK_BYTES] [-o DIR]\n");
}

static int ParseNumber(const char *text, unsigned long max, unsigned long *value)
{
    char *end = NULL;
    errno = 0;
    *value = strtoul(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && text[0] != '-' && *value <= max;
}

static int ParseOptions(int argc, char **argv, struct Options *o)
{
    o->target = NULL;
    o->dpi = 300;
    o->mode = "gray";
    o->duplex = 0;
    o->pages = 0;
    o->block = 0;
    o->outDir = "pages";
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : NULL;
        unsigned long n = 0;
        if (strcmp(a, "-d") == 0) {
            o->duplex = 1;
            continue;
        }
        if (v == NULL) return 0;
        if (strcmp(a, "-t") == 0)
            o->target = v;
        else if (strcmp(a, "-r") == 0 && ParseNumber(v, 1200, &n) && n >= 50)
            o->dpi = (unsigned int)n;
        else if (strcmp(a, "-m") == 0)
            o->mode = v;
        else if (strcmp(a, "-n") == 0 && ParseNumber(v, 100000, &n))
            o->pages = (unsigned int)n;
        else if (strcmp(a, "-b") == 0 && ParseNumber(v, 1ul << 30, &n))
            o->block = n;
        else if (strcmp(a, "-o") == 0)
            o->outDir = v;
        else
            return 0;
        ++i;
    }
    return strcmp(o->mode, "gray") == 0 || strcmp(o->mode, "color") == 0 || strcmp(o->mode, "lineart") == 0;
}

/* The nodes are one block (the first node's); each text is a block. */
static void FreeDeviceList(DEVLIST *list)
{
    for (DEVLISTNODE *n = list->pNode; n != NULL; n = n->pNext) {
        KQMemFree(0, n->DeviceName);
        KQMemFree(0, n->VendorName);
        KQMemFree(0, n->ModelName);
        KQMemFree(0, n->SerialNumber);
        KQMemFree(0, n->Interface);
    }
    KQMemFree(0, list->pNode);
    KQMemFree(0, list);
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
    for (DEVLISTNODE *n = list->pNode; n != NULL; n = n->pNext) {
        printf("  %s  (%s %s, %s)\n", n->DeviceName, n->VendorName, n->ModelName, n->Interface);
        if (!found && (wanted == NULL || strcasecmp(wanted, n->DeviceName) == 0)) {
            snprintf(target, size, "%s", n->DeviceName);
            found = 1;
        }
    }
    FreeDeviceList(list);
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
    /* A multiple of 32 pixels per line: whole bytes in line art, and on every
     * mode's pixel boundary. */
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
        p->Threshold = 128;
    } else {
        p->ScanMode = 2;
        p->BitsPerPixel = 8;
    }
    p->BytesPerLine = (uint32_t)(((uint64_t)p->PixelNum * p->BitsPerPixel + 7) / 8);
    p->ScanMethod = o->duplex ? 4 : 1;
    /* The driver counts pages, and each side of a sheet is one. */
    p->JobPages = o->duplex ? 2 * o->pages : o->pages;
}

/* The header is written again once the page's lines are known; the height
 * is padded so that the second header has the same length. */
static void WriteHeader(FILE *file, const SCANPARAMETER_UNION *p, uint64_t lines)
{
    const char *magic = p->BitsPerPixel == 24 ? "P6" : p->BitsPerPixel == 1 ? "P4" : "P5";
    fprintf(file, "%s\n%u %-10" PRIu64 "\n", magic, p->PixelNum, lines);
    if (p->BitsPerPixel != 1) fprintf(file, "255\n");
}

/* Sheet s, side 0 front or 1 rear. */
static int OpenPage(const struct Options *o, const SCANPARAMETER_UNION *p, unsigned int sheet, int side)
{
    const char *kind = p->BitsPerPixel == 24 ? "ppm" : p->BitsPerPixel == 1 ? "pbm" : "pgm";
    if (o->duplex)
        snprintf(gPage.path, sizeof gPage.path, "%s/page-%03u-%s.%s", o->outDir, sheet, side ? "rear" : "front", kind);
    else
        snprintf(gPage.path, sizeof gPage.path, "%s/page-%03u.%s", o->outDir, sheet, kind);
    FILE *file = fopen(gPage.path, "wb");
    if (file == NULL) {
        fprintf(stderr, "scan_pages: %s: %s\n", gPage.path, strerror(errno));
        return 0;
    }
    pthread_mutex_lock(&gPage.lock);
    gPage.file = file;
    gPage.bytesPerLine = p->BytesPerLine;
    gPage.bytes = 0;
    gPage.errorCode = 0;
    gPage.ended = 0;
    gPage.done = 0;
    WriteHeader(file, p, p->LineNum);
    pthread_mutex_unlock(&gPage.lock);
    return 1;
}

/* Closes the page, keeping it when `keep`; false when writing it failed. */
static int ClosePage(const SCANPARAMETER_UNION *p, int keep)
{
    pthread_mutex_lock(&gPage.lock);
    FILE *file = gPage.file;
    gPage.file = NULL;
    pthread_mutex_unlock(&gPage.lock);
    int ok = 1;
    if (keep) {
        rewind(file);
        WriteHeader(file, p, gPage.bytes / gPage.bytesPerLine);
        ok = ferror(file) == 0;
    }
    if (fclose(file) != 0) ok = 0;
    if (!keep || !ok) remove(gPage.path);
    return ok;
}

/* Scans one side; returns 0 when it was written, 1 when the job is over
 * with nothing more to write, and -1 on an error (reported). */
static int ScanOnePage(const struct Options *o, const SCANPARAMETER_UNION *p, unsigned int *device, unsigned int sheet,
                       int side, unsigned int *pagesStarted)
{
    if (!OpenPage(o, p, sheet, side)) return -1;
    long ret = KQStartScan(0, device, OnBlock, o->block);
    if (ret == KQ_ERR_NO_PAPER && *pagesStarted > 0) {
        ClosePage(p, 0); /* the feeder ran empty with the last sheet */
        return 1;
    }
    if (ret != KQ_OK) {
        ClosePage(p, 0);
        Fail("starting the page", ret);
        return -1;
    }
    ++*pagesStarted;
    int ended = WaitForPageEnd();
    /* A page that never ended is cancelled; KQStopScan still ends it. */
    long stop = KQStopScan(0, device, ended ? 0 : 1);
    long error = gPage.errorCode;
    if (stop == KQ_ERR_MULTIFEED && gPage.ended && error == KQ_ERR_MULTIFEED) {
        printf("warning: page %u: %s\n", *pagesStarted, ErrorText(stop));
        stop = KQ_OK; /* a multi-feed reported as a message: the page is whole */
    }
    int keep = ended && gPage.ended && stop == KQ_OK && (error == 0 || error == KQ_ERR_MULTIFEED);
    if (!ClosePage(p, keep)) {
        fprintf(stderr, "scan_pages: writing %s failed\n", gPage.path);
        return -1;
    }
    if (!keep) {
        if (!ended) fprintf(stderr, "scan_pages: the driver gave no end to page %u\n", *pagesStarted);
        Fail("scanning a page", stop != KQ_OK ? stop : error != 0 ? error : KQ_ERR_UNKNOWN);
        return -1;
    }
    printf("page %u: %" PRIu64 " bytes, %" PRIu64 " lines -> %s\n", *pagesStarted, gPage.bytes,
           gPage.bytes / gPage.bytesPerLine, gPage.path);
    fflush(stdout);
    return 0;
}

/* True while the job goes on (the driver says the scanner is busy with it). */
static int JobRunning(unsigned int *device) { return KQDeviceStatus(0, device) == KQ_ERR_SCANNER_BUSY; }

static int ScanBatch(const struct Options *o, unsigned int *device)
{
    SCANPARAMETER_UNION p;
    MakeParameters(o, &p);
    long ret = KQSetParameter(0, device, &p);
    if (ret != KQ_OK) return Fail("setting the scan parameters", ret);
    ret = KQStartJob(0, device, NULL, NULL, NULL);
    if (ret != KQ_OK) return Fail("starting the job", ret);

    unsigned int pages = 0;
    int status = 0;
    for (unsigned int sheet = 1; o->pages == 0 || sheet <= o->pages; ++sheet) {
        int r = 0;
        for (int side = 0; side <= o->duplex && r == 0; ++side) r = ScanOnePage(o, &p, device, sheet, side, &pages);
        if (r < 0) status = 1;
        if (r != 0 || !JobRunning(device)) break;
    }
    KQStopJob(0, device);
    printf("%u page(s) scanned into %s/\n", pages, o->outDir);
    return pages > 0 ? status : 1;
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
    if (ChooseScanner(o.target, target, sizeof target)) {
        ret = KQInitializeDevice(0, target, &device);
        if (ret == KQ_OK) {
            printf("scanning from %s: %s, %u dpi, %s\n", target, o.mode, o.dpi, o.duplex ? "both sides" : "one side");
            fflush(stdout);
            status = ScanBatch(&o, &device);
            KQTerminateDevice(0, &device);
        } else {
            Fail("opening the scanner", ret);
        }
    }
    KQTerminateDriver(0);
    return status;
}
