/*
 * Turns the command line into a ScanSettings and prints the help, both driven by one option table.
 * The parser fills in the defaults, finds each argument's table entry, fetches its value and hands
 * it to the entry's setter, which checks and stores it. A setter's 0 ends the parse with a message
 * built from the same entry. Text settings keep pointers to the arguments, not copies, so the
 * argument strings must outlive the settings.
 */
#include "scan_options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

/* Accepts a whole decimal number from min to max and nothing else. The value is stored before it
   is checked, so it changes on refusal too. */
static int Number(const char *text, unsigned long min, unsigned long max, unsigned long *value)
{
    char *end = NULL;
    /* strtoul sets errno on overflow but never clears it, so an old error would look like a new
       one. */
    errno = 0;
    *value = strtoul(text, &end, 10);
    /* Refuses overflow, empty text and trailing characters such as "300dpi"; the minus needs its
       own test because strtoul negates "-1" into a huge unsigned value instead of failing. */
    return errno == 0 && end != text && *end == '\0' && text[0] != '-' && *value >= min && *value <= max;
}

static int SetTarget(struct ScanSettings *s, const char *v)
{
    s->target = v;
    return 1;
}
static int SetResolution(struct ScanSettings *s, const char *v)
{
    unsigned long n = 0;
    /* Parsed into a local first, so a refused value leaves dpi as it was. */
    if (!Number(v, 50, 1200, &n)) return 0;
    s->dpi = (unsigned int)n;
    return 1;
}
static int SetMode(struct ScanSettings *s, const char *v)
{
    if (strcmp(v, "gray") != 0 && strcmp(v, "color") != 0 && strcmp(v, "lineart") != 0) return 0;
    s->mode = v;
    return 1;
}
static int SetDuplex(struct ScanSettings *s, const char *v)
{
    (void)v;
    s->duplex = 1;
    return 1;
}
static int SetSheets(struct ScanSettings *s, const char *v)
{
    unsigned long n = 0;
    if (!Number(v, 0, 100000, &n)) return 0;
    s->sheets = (unsigned int)n;
    return 1;
}
/* Writes straight into the settings, so a refused number remains in block; the parser then returns
   SCAN_USAGE_ERROR. */
static int SetBlock(struct ScanSettings *s, const char *v) { return Number(v, 0, 1ul << 30, &s->block); }
static int SetOutput(struct ScanSettings *s, const char *v)
{
    /* "--output=" arrives here as an empty string. */
    if (*v == '\0') return 0;
    s->outDir = v;
    return 1;
}
static int SetSkewMessage(struct ScanSettings *s, const char *v)
{
    (void)v;
    s->skewMessage = 1;
    return 1;
}
/* Handled by the parser itself; in the table for its help text. */
static int Help(struct ScanSettings *s, const char *v)
{
    (void)s;
    (void)v;
    return 1;
}

/* The help lists the options in this order. An entry with a NULL argument is a switch, and its
   setter is called with a NULL value. */
const struct ScanOption kScanOptions[] = {
    {'t', "target", "TARGET", "The scanner to open, by the name the list shows (the first one unless told).",
     SetTarget},
    {'r', "resolution", "DPI", "Dots per inch, 50 to 1200 (300 unless told).", SetResolution},
    {'m', "mode", "MODE", "gray (the default), color or lineart.", SetMode},
    {'d', "duplex", NULL, "Scans both sides of each sheet.", SetDuplex},
    {'n', "sheets", "N", "Scans at most N sheets (0, the default: until the feeder is empty).", SetSheets},
    {'b', "block", "BYTES", "Bytes the driver hands over per callback call (0, the default: a whole page).", SetBlock},
    {'o', "output", "DIR", "The folder the pages are written to (pages unless told).", SetOutput},
    {'s', "skew-message", NULL,
     "Lets a skewed page go on, its skew reported as a message (else a skew ends the page and the job).",
     SetSkewMessage},
    {'h', "help", NULL, "Prints this text and ends.", Help},
};
/* Other sources see the array without its size, so the count has to be computed here. */
const unsigned int kScanOptionCount = sizeof kScanOptions / sizeof kScanOptions[0];

void DefaultScanSettings(struct ScanSettings *s)
{
    /* Zero already is the default for the remaining settings: no target, no duplex, no sheet
       limit, whole pages. */
    memset(s, 0, sizeof *s);
    s->dpi = 300;
    s->mode = "gray";
    s->outDir = "pages";
}

/* The option an argument names: "-r", "--resolution" or "--resolution=300"
 * (then *inlineValue points at the value). */
static const struct ScanOption *Find(const char *arg, const char **inlineValue)
{
    *inlineValue = NULL;
    for (unsigned int i = 0; i < kScanOptionCount; ++i) {
        const struct ScanOption *o = &kScanOptions[i];
        /* Short options match only alone: "-r 300" works, "-r300" does not. */
        if (arg[0] == '-' && arg[1] == o->shortName && arg[2] == '\0') return o;
        if (strncmp(arg, "--", 2) != 0) continue;
        size_t n = strlen(o->longName);
        /* Compares only the length of the name; the character after it then decides, so
           "--sheetsize" does not pass as "--sheets". */
        if (strncmp(arg + 2, o->longName, n) != 0) continue;
        if (arg[2 + n] == '\0') return o;
        /* A switch with a value, such as "--duplex=1", matches nothing and is reported as an
           unknown option. */
        if (arg[2 + n] == '=' && o->argument != NULL) {
            *inlineValue = arg + 3 + n;
            return o;
        }
    }
    return NULL;
}

enum ScanCommand ParseScanOptions(int argc, char **argv, struct ScanSettings *s, char *error, size_t size)
{
    DefaultScanSettings(s);
    for (int i = 1; i < argc; ++i) {
        const char *value = NULL;
        const struct ScanOption *o = Find(argv[i], &value);
        if (o == NULL) {
            snprintf(error, size, "no such option: '%s'", argv[i]);
            return SCAN_USAGE_ERROR;
        }
        /* The setter's address marks the help entry. Help ends the parse at once, so mistakes
           after it go unreported, while one before it wins. */
        if (o->apply == Help) return SCAN_HELP;
        /* "--resolution=" has an empty value, not a NULL one, so it does not take the next
           argument. */
        if (o->argument != NULL && value == NULL) {
            if (i + 1 >= argc) {
                snprintf(error, size, "%s wants %s", argv[i], o->argument);
                return SCAN_USAGE_ERROR;
            }
            /* The next argument is taken whatever it looks like: "-o -d" names a folder "-d". */
            value = argv[++i];
        }
        /* Only setters of options with an argument can refuse, so neither value nor argument is
           NULL in the message. A repeated option overwrites the earlier one. */
        if (!o->apply(s, value)) {
            snprintf(error, size, "--%s: '%s' is not a valid %s", o->longName, value, o->argument);
            return SCAN_USAGE_ERROR;
        }
    }
    return SCAN_RUN;
}

/* The help text from column 26 on, broken at spaces before column 80; the
 * head so far reaches `column`. */
static void PrintWrapped(FILE *out, const char *text, size_t column)
{
    const size_t indent = 26, width = 79;
    while (*text != '\0') {
        /* A head that reaches the text column gets a line of its own. */
        if (column >= indent) {
            fputc('\n', out);
            column = 0;
        }
        /* Pads with spaces up to column 26: a head of 14 columns gets 12. */
        fprintf(out, "%*s", (int)(indent - column), "");
        size_t take = strlen(text);
        if (take > width - indent) {
            /* A line holds 79 - 26 = 53 characters. The search for a space starts just behind
               them, so a word that ends exactly there still fits. */
            take = width - indent;
            while (take > 0 && text[take] != ' ') --take;
            /* A single word longer than the line is cut; with take left at 0 the loop would never
               advance. */
            if (take == 0) take = width - indent;
        }
        fprintf(out, "%.*s\n", (int)take, text);
        text += take;
        while (*text == ' ') ++text;
        column = 0;
    }
}

void PrintScanHelp(FILE *out)
{
    fprintf(out, "usage: kq_scan_pages [OPTION...]\n"
                 "\n"
                 "Scans a batch of pages from the first scanner the driver finds (or TARGET) and\n"
                 "writes each page to a PNM file in DIR: page-001.pgm, ... (.pbm for line art,\n"
                 ".ppm for colour), page-001-front.pgm and page-001-rear.pgm with --duplex.\n"
                 "For every page it tells the messages the driver gave with it (multi-feed,\n"
                 "skew, blank page) and its code, then a progress line with pages per minute.\n"
                 "\n"
                 "Options:\n");
    for (unsigned int i = 0; i < kScanOptionCount; ++i) {
        const struct ScanOption *o = &kScanOptions[i];
        char head[64];
        int n = snprintf(head, sizeof head, "  -%c, --%s%s%s", o->shortName, o->longName, o->argument ? " " : "",
                         o->argument ? o->argument : "");
        fputs(head, out);
        /* snprintf returns the head's length, which is the column reached; a negative result
           counts as column 0. */
        PrintWrapped(out, o->help, n > 0 ? (size_t)n : 0);
    }
    fprintf(out, "\n"
                 "Exit status: 0 every page was scanned and written; 1 the scanner or the driver\n"
                 "reported a condition (paper jam, a lost connection, ...); 2 the command line\n"
                 "is wrong; 3 a page could not be written (the scan is cancelled).\n");
}
