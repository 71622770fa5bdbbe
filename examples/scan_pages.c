/*
 * scan_pages: scans a batch of pages and writes each page to a PNM file.
 *
 * Lists the scanners, opens the first one (or TARGET), sets resolution, mode,
 * one or both sides and a limit of sheets, scans one job until the feeder is
 * empty or the limit is reached, and writes page-001.pgm, page-002.pgm, ...
 * (.pbm for line art, .ppm for colour); a two-sided scan writes
 * page-001-front.ppm, page-001-rear.ppm, ... For each page it prints the
 * messages the driver's callbacks carried (multi-feed, skew, blank page), the
 * page's code and a progress line. A page that fails ends the job; the exit
 * status tells success, a condition of the scanner or driver, a wrong
 * command line and an output that could not be written apart
 * (scan_options.h; kq_scan_pages --help lists the options).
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
#include "scan_options.h"

/* An A4 page, in the 1/300 inch units of the scan parameters. */
#define A4_WIDTH_300 2480u
#define A4_LENGTH_300 3508u

/* How long a page may take before the program gives up on it. */
#define PAGE_TIMEOUT_SECONDS 120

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
    return SCAN_EXIT_DEVICE;
}

/* The most codes one page keeps: more are not told. */
#define PAGE_CODES 8

/* One page being written. The callback runs on the driver's thread; the
 * main thread waits for `done` before it ends the page. */
struct PageWriter {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    FILE *file;
    char path[512];
    uint32_t bytesPerLine;
    uint64_t bytes;
    int skewMessage;        /* a skew is a message: the page goes on */
    long codes[PAGE_CODES]; /* the codes its calls carried but end marks, each once */
    unsigned int codeCount;
    int writeError; /* errno of a write that failed; the job was cancelled */
    int ended;      /* the driver reported the end of the page */
    int done;       /* no more calls come for this page */
};

static struct PageWriter gPage = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, NULL, "", 0, 0, 0, {0}, 0, 0, 0, 0};

static int IsEndMark(long code)
{
    return code == KQ_ERR_END_OF_PAGE || code == KQ_ERR_END_OF_FILE || code == KQ_ERR_EOS_MARK;
}

/* Codes the driver reports with a page that goes on: in this program's job
 * (multi-feed checks left to the device, ExtParam0 bits 4-5 at 0), a
 * multi-feed and a blank page, and a skew when the job asks for it. */
static int IsMessage(long code, int skewMessage)
{
    return code == KQ_ERR_MULTIFEED || code == KQ_ERR_BLANK_PAGE || (skewMessage && code == KQ_ERR_SKEW);
}

static void KeepCode(long code)
{
    for (unsigned int i = 0; i < gPage.codeCount; ++i)
        if (gPage.codes[i] == code) return;
    if (gPage.codeCount < PAGE_CODES) gPage.codes[gPage.codeCount++] = code;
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
    if (size != 0xFFFFFFFFu && data != NULL && size > 0 && gPage.file != NULL && gPage.writeError == 0) {
        errno = 0;
        if (fwrite(data, 1, size, gPage.file) != size) {
            gPage.writeError = errno != 0 ? errno : EIO;
            result = 2; /* the disk is full, say: cancel the job */
        } else {
            gPage.bytes += size;
        }
    }
    int failed = 0;
    for (int i = 0; i < 6 && status != NULL && status->lCode[i] != 0; ++i) {
        long code = (long)status->lCode[i];
        if (IsEndMark(code)) {
            gPage.ended = 1;
            continue;
        }
        KeepCode(code);
        if (!IsMessage(code, gPage.skewMessage)) failed = 1;
    }
    /* An error-only call, an end mark, a code that is not a message or our
     * own cancel is the page's last call. */
    if (size == 0xFFFFFFFFu || gPage.ended || failed || gPage.writeError != 0) {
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

static void MakeParameters(const struct ScanSettings *o, SCANPARAMETER_UNION *p)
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
    p->JobPages = o->duplex ? 2 * o->sheets : o->sheets;
    /* Skew detection at its first level, a skew reported as a message. */
    if (o->skewMessage) p->ExtParam0 |= 0x40;
}

/* The header is written again once the page's lines are known; the height
 * is padded so that the second header has the same length. */
static void WriteHeader(FILE *file, const SCANPARAMETER_UNION *p, uint64_t lines)
{
    const char *magic = p->BitsPerPixel == 24 ? "P6" : p->BitsPerPixel == 1 ? "P4" : "P5";
    fprintf(file, "%s\n%u %-10" PRIu64 "\n", magic, p->PixelNum, lines);
    if (p->BitsPerPixel != 1) fprintf(file, "255\n");
}

/* The job's progress, for the line after each page. */
struct Progress {
    struct timespec start;
    unsigned int pages;   /* pages started */
    unsigned int written; /* pages written whole */
};

static double SecondsSince(const struct timespec *start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

/* "page 3 (sheet 2, front)" */
static void PageName(const struct ScanSettings *o, unsigned int page, unsigned int sheet, int side, char *name,
                     size_t size)
{
    if (o->duplex)
        snprintf(name, size, "page %u (sheet %u, %s)", page, sheet, side ? "rear" : "front");
    else
        snprintf(name, size, "page %u (sheet %u)", page, sheet);
}

/* Sheet s, side 0 front or 1 rear; false (reported) when the file cannot be made. */
static int OpenPage(const struct ScanSettings *o, const SCANPARAMETER_UNION *p, unsigned int sheet, int side)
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
    gPage.skewMessage = o->skewMessage;
    gPage.codeCount = 0;
    gPage.writeError = 0;
    gPage.ended = 0;
    gPage.done = 0;
    WriteHeader(file, p, p->LineNum);
    pthread_mutex_unlock(&gPage.lock);
    return 1;
}

/* Closes the page, keeping it when `keep`; 0 when writing it failed (errno
 * in gPage.writeError). */
static int ClosePage(const SCANPARAMETER_UNION *p, int keep)
{
    pthread_mutex_lock(&gPage.lock);
    FILE *file = gPage.file;
    gPage.file = NULL;
    pthread_mutex_unlock(&gPage.lock);
    int ok = gPage.writeError == 0;
    if (keep && ok) {
        rewind(file);
        WriteHeader(file, p, gPage.bytes / gPage.bytesPerLine);
        if (fflush(file) != 0 || ferror(file) != 0) {
            gPage.writeError = errno != 0 ? errno : EIO;
            ok = 0;
        }
    }
    errno = 0;
    if (fclose(file) != 0 && ok) {
        gPage.writeError = errno != 0 ? errno : EIO;
        ok = 0;
    }
    if (!keep || !ok) remove(gPage.path);
    return ok;
}

/* How a page ended. */
enum PageEnd { PAGE_WRITTEN, PAGE_NONE_LEFT, PAGE_FAILED, PAGE_NOT_WRITTEN };

/* Scans one side: written, no paper left for it, a condition (reported with
 * its code in *code) or an output that could not be written. */
static enum PageEnd ScanOnePage(const struct ScanSettings *o, const SCANPARAMETER_UNION *p, unsigned int *device,
                                unsigned int sheet, int side, struct Progress *progress, long *code)
{
    if (!OpenPage(o, p, sheet, side)) return PAGE_NOT_WRITTEN;
    char name[64];
    PageName(o, progress->pages + 1, sheet, side, name, sizeof name);
    long ret = KQStartScan(0, device, OnBlock, o->block);
    if (ret == KQ_ERR_NO_PAPER && progress->pages > 0) {
        ClosePage(p, 0); /* the feeder ran empty with the last sheet */
        return PAGE_NONE_LEFT;
    }
    if (ret != KQ_OK) {
        ClosePage(p, 0);
        printf("%s: not started: code %ld (%s)\n", name, ret, ErrorText(ret));
        *code = ret;
        return PAGE_FAILED;
    }
    ++progress->pages;
    int ended = WaitForPageEnd();
    /* A page that never ended is cancelled; KQStopScan still ends it. */
    long stop = KQStopScan(0, device, ended ? 0 : 1);

    /* The page's codes: what the messages were, and the one that failed it. */
    long failure = 0;
    for (unsigned int i = 0; i < gPage.codeCount; ++i) {
        long c = gPage.codes[i];
        if (IsMessage(c, o->skewMessage))
            printf("%s: message: %ld (%s)\n", name, c, ErrorText(c));
        else if (failure == 0)
            failure = c;
    }
    /* The stop's result tells the page's code; a message it repeats fails
     * nothing. */
    if (stop != KQ_OK && failure == 0 && !(gPage.ended && IsMessage(stop, o->skewMessage))) failure = stop;
    if (failure == 0 && !gPage.ended) failure = ended ? KQ_ERR_UNKNOWN : KQ_ERR_HANDSHAKE_TIMEOUT;
    if (!ended) fprintf(stderr, "scan_pages: the driver gave no end to %s\n", name);

    const int writeFailed = gPage.writeError != 0;
    if (!ClosePage(p, failure == 0) || writeFailed) {
        /* The cancel was ours: the page failed at the disk, not the scanner. */
        fprintf(stderr, "scan_pages: writing %s failed: %s; the job was stopped\n", gPage.path,
                strerror(gPage.writeError));
        printf("%s: not written: %s\n", name, strerror(gPage.writeError));
        return PAGE_NOT_WRITTEN;
    }
    if (failure != 0) {
        printf("%s: code %ld (%s), nothing written\n", name, failure, ErrorText(failure));
        *code = failure;
        return PAGE_FAILED;
    }
    ++progress->written;
    printf("%s: code 0 (%s), %" PRIu64 " bytes, %" PRIu64 " lines -> %s\n", name, ErrorText(0), gPage.bytes,
           gPage.bytes / gPage.bytesPerLine, gPage.path);
    return PAGE_WRITTEN;
}

static void PrintProgress(const struct Progress *progress)
{
    const double seconds = SecondsSince(&progress->start);
    printf("progress: %u page(s) in %.1f s, %.1f pages per minute\n", progress->written, seconds,
           seconds > 0 ? progress->written * 60.0 / seconds : 0.0);
    fflush(stdout);
}

/* Scans the job; the exit status. */
static int ScanBatch(const struct ScanSettings *o, unsigned int *device)
{
    SCANPARAMETER_UNION p;
    MakeParameters(o, &p);
    long ret = KQSetParameter(0, device, &p);
    if (ret != KQ_OK) return Fail("setting the scan parameters", ret);
    ret = KQStartJob(0, device, NULL, NULL, NULL);
    if (ret != KQ_OK) return Fail("starting the job", ret);

    struct Progress progress;
    memset(&progress, 0, sizeof progress);
    clock_gettime(CLOCK_MONOTONIC, &progress.start);
    enum PageEnd end = PAGE_WRITTEN;
    long code = KQ_OK;
    for (unsigned int sheet = 1; o->sheets == 0 || sheet <= o->sheets; ++sheet) {
        end = PAGE_WRITTEN;
        for (int side = 0; side <= o->duplex && end == PAGE_WRITTEN; ++side) {
            end = ScanOnePage(o, &p, device, sheet, side, &progress, &code);
            if (end == PAGE_WRITTEN) PrintProgress(&progress);
        }
        if (end != PAGE_WRITTEN) break;
    }
    KQStopJob(0, device);
    printf("%u page(s) scanned into %s/\n", progress.written, o->outDir);
    if (end == PAGE_NOT_WRITTEN) {
        printf("result: a page could not be written\n");
        return SCAN_EXIT_OUTPUT;
    }
    /* A job with no page at all ran into an empty feeder. */
    if (end != PAGE_FAILED && progress.written == 0) code = KQ_ERR_NO_PAPER;
    printf("result: %ld (%s)\n", code, ErrorText(code));
    return code == KQ_OK ? SCAN_EXIT_OK : SCAN_EXIT_DEVICE;
}

int main(int argc, char **argv)
{
    struct ScanSettings o;
    char error[256];
    switch (ParseScanOptions(argc, argv, &o, error, sizeof error)) {
    case SCAN_HELP: PrintScanHelp(stdout); return SCAN_EXIT_OK;
    case SCAN_USAGE_ERROR:
        fprintf(stderr, "scan_pages: %s\nTry 'kq_scan_pages --help'.\n", error);
        return SCAN_EXIT_USAGE;
    case SCAN_RUN: break;
    }
    if (mkdir(o.outDir, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "scan_pages: %s: %s\n", o.outDir, strerror(errno));
        return SCAN_EXIT_OUTPUT;
    }
    long ret = KQInitializeDriver(0x1234);
    if (ret != KQ_OK) return Fail("starting the driver", ret);

    int status = SCAN_EXIT_DEVICE;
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
