/*
 * The command line of scan_pages: one table of options, each with its short
 * and long name, its argument and its help text, from which the parser and
 * --help are both made.
 */
#ifndef KQ_EXAMPLE_SCAN_OPTIONS_H
#define KQ_EXAMPLE_SCAN_OPTIONS_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the program is told. */
struct ScanSettings {
    const char *target; /* NULL: the first scanner found */
    unsigned int dpi;
    const char *mode; /* "gray", "color" or "lineart" */
    int duplex;
    unsigned int sheets; /* 0: the whole feeder */
    unsigned long block; /* bytes per callback call, 0: the whole page */
    const char *outDir;
    int skewMessage; /* a skewed page goes on, its skew a message */
};

struct ScanOption {
    char shortName;       /* 'r' */
    const char *longName; /* "resolution" */
    const char *argument; /* "DPI"; NULL for a switch */
    const char *help;
    /* Sets what the option says; 0 when the value is refused. */
    int (*apply)(struct ScanSettings *settings, const char *value);
};

extern const struct ScanOption kScanOptions[];
extern const unsigned int kScanOptionCount;

/* The program's exit statuses. */
enum {
    SCAN_EXIT_OK = 0,     /* every page scanned and written */
    SCAN_EXIT_DEVICE = 1, /* the scanner or the driver reported a condition */
    SCAN_EXIT_USAGE = 2,  /* the command line is wrong */
    SCAN_EXIT_OUTPUT = 3, /* a page could not be written */
};

enum ScanCommand { SCAN_RUN, SCAN_HELP, SCAN_USAGE_ERROR };

void DefaultScanSettings(struct ScanSettings *settings);
/* SCAN_USAGE_ERROR with the reason in `error`. */
enum ScanCommand ParseScanOptions(int argc, char **argv, struct ScanSettings *settings, char *error, size_t size);
/* --help: what the program does, every option of the table, the exit statuses. */
void PrintScanHelp(FILE *out);

#ifdef __cplusplus
}
#endif

#endif
