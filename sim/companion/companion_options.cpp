/*
 * Turns the command line into a CompanionProgramSettings and prints the help and profile texts.
 * The table kCompanionOptions drives both parsing and help: the parser finds an option by its
 * name, takes the next argument if the entry wants one, and calls the entry's setter. A setter
 * checks the text and either stores it and returns true, or leaves a message in the error string
 * and returns false, which ends the parsing. Sheets() afterwards turns the stored count, sides and
 * lengths into the sheets of the feeder.
 */
#include "sim/companion/companion_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sim/fault_text.h"
#include "sim/scanner_profile.h"

namespace kqsim {

namespace {

// The longest sheet the feeder takes, in 1/300 inch (100 inches): longer is
// a typing error, and its pages would take the memory of a long scan.
constexpr uint32_t kMaxSheetLength = 30000;
// A batch larger than this is a typing error too.
constexpr uint32_t kMaxSheets = 100000;

// The length serves the parser and the size text serves the help, so both belong to one entry and
// must describe the same paper.
struct PaperName {
    const char *szName;
    uint32_t dwLength;  // 1/300 inch
    const char *szSize;
};
const PaperName kPaperNames[] = {
    {"a4", 3508, "210 x 297 mm"}, {"a5", 2480, "148 x 210 mm"},    {"a6", 1748, "105 x 148 mm"},
    {"b5", 3035, "182 x 257 mm"}, {"letter", 3300, "8.5 x 11 in"}, {"legal", 4200, "8.5 x 14 in"},
};

// Accepts a decimal number only if it fills the whole text and lies in min..max: "12x" stops
// before the end and "" has no digits, so both fail. A leading minus is refused by hand because
// strtoul negates such a number into a huge unsigned one instead of failing. *value is written
// even when the result is false, so callers use it only after true.
bool Number(const char *text, unsigned long min, unsigned long max, unsigned long *value)
{
    char *end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so an older error would otherwise look
    // like one of this call.
    errno = 0;
    *value = std::strtoul(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && text[0] != '-' && *value >= min && *value <= max;
}

// Returns false in every case, so that a setter can report and leave in one return statement.
bool Refuse(std::string *error, const char *name, const std::string &why)
{
    *error = std::string(name) + ": " + why;
    return false;
}

// Declares n in the calling setter and returns from it when the text is no number in range. It
// relies on parameters named value and error, fits only once in a scope because of n, and must
// stand as a statement of its own, not as the body of an if. For --port the message reads "--port:
// a port from 0 to 65535".
#define KQ_NUMBER(name, min, max, what)                                                                                \
    unsigned long n = 0;                                                                                               \
    if (!Number(value, min, max, &n))                                                                                  \
    return Refuse(error, name, std::string(what) + " from " + std::to_string(min) + " to " + std::to_string(max))

bool SetHome(CompanionProgramSettings *s, const char *value, std::string *)
{
    s->service.home = value;
    return true;
}
bool SetPort(CompanionProgramSettings *s, const char *value, std::string *error)
{
    KQ_NUMBER("--port", 0, 65535, "a port");
    // The range check above makes this narrowing lossless; the other numeric setters rely on the
    // same, so a wider maximum needs a wider field.
    s->service.wPort = static_cast<uint16_t>(n);
    return true;
}
bool SetSerial(CompanionProgramSettings *s, const char *value, std::string *)
{
    s->service.serial = value;
    return true;
}
bool SetDeviceType(CompanionProgramSettings *s, const char *value, std::string *error)
{
    KQ_NUMBER("--device-type", 0, 0xFFFFFFFFul, "a number");
    s->service.dwDeviceType = static_cast<uint32_t>(n);
    return true;
}
bool SetGreeting(CompanionProgramSettings *s, const char *value, std::string *error)
{
    static const std::pair<const char *, GreetingMode> kModes[] = {
        {"device", GreetingMode::Device},
        {"busy", GreetingMode::Busy},
        {"busy_", GreetingMode::BusyPrefix},
        {"nodevice", GreetingMode::NoDevice},
        {"realdevice", GreetingMode::RealDevicePlugin},
        {"wrongserial", GreetingMode::WrongSerial},
        {"silent", GreetingMode::Silent},
    };
    // Whole names are compared, which keeps "busy" and "busy_" apart.
    for (const auto &[name, mode] : kModes) {
        if (std::strcmp(name, value) != 0) continue;
        s->service.greeting = mode;
        return true;
    }
    return Refuse(error, "--greeting", std::string("no such greeting: '") + value + "'");
}
bool SetPrinterFirst(CompanionProgramSettings *s, const char *, std::string *)
{
    s->service.blPrinterInterfaceFirst = true;
    return true;
}
bool SetNoInterrupt(CompanionProgramSettings *s, const char *, std::string *)
{
    s->service.blInterruptEndpoint = false;
    return true;
}
bool SetProfile(CompanionProgramSettings *s, const char *value, std::string *error)
{
    // The name is looked up here only to refuse a wrong one early; the settings keep the name, not
    // the profile found.
    if (FindNamedProfile(value) == nullptr)
        return Refuse(error, "--profile", std::string("no such profile: '") + value + "' (see --list-profiles)");
    s->profile = value;
    return true;
}
bool SetPages(CompanionProgramSettings *s, const char *value, std::string *error)
{
    KQ_NUMBER("--pages", 0, kMaxSheets, "a count of sheets");
    s->dwSheets = static_cast<uint32_t>(n);
    return true;
}
bool SetDuplex(CompanionProgramSettings *s, const char *, std::string *)
{
    s->blTwoSided = true;
    return true;
}
bool SetDuplexMode(CompanionProgramSettings *s, const char *value, std::string *error)
{
    KQ_NUMBER("--duplex-mode", 0, 7, "a duplex transfer mode");
    s->pages.bDuplexTransferMode = static_cast<uint8_t>(n);
    return true;
}
bool SetDemuxLines(CompanionProgramSettings *s, const char *value, std::string *error)
{
    KQ_NUMBER("--demux-lines", 1, 65535, "lines");
    s->pages.wDeMuxUnit = static_cast<uint16_t>(n);
    return true;
}
// Splits the value at commas and turns each item into a length, by paper name first and as a
// number otherwise: "a4,1000" gives 3508 and 1000. Names are matched in lower case only. The list
// is built aside and stored once every item has passed, so a bad item leaves the earlier lengths
// in place, and a second --paper replaces the first.
bool SetPaper(CompanionProgramSettings *s, const char *value, std::string *error)
{
    std::vector<uint32_t> lengths;
    std::string_view rest(value);
    while (true) {
        const size_t comma = rest.find(',');
        // For the last item comma is npos, and substr then takes all that remains.
        const std::string size(rest.substr(0, comma));
        uint32_t length = 0;
        for (const PaperName &p : kPaperNames)
            if (size == p.szName) length = p.dwLength;
        unsigned long n = 0;
        // Zero means "no paper of that name", which works because no valid length is 0. An empty
        // item, as in "a4,,a5" or after a trailing comma, fails here too and is refused.
        if (length == 0 && Number(size.c_str(), 1, kMaxSheetLength, &n)) length = static_cast<uint32_t>(n);
        if (length == 0)
            return Refuse(error, "--paper",
                          "'" + size + "' is neither a paper name nor a length from 1 to " +
                              std::to_string(kMaxSheetLength) + " (1/300 inch)");
        lengths.push_back(length);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    s->paperLengths = std::move(lengths);
    return true;
}
bool SetJpegStripHeight(CompanionProgramSettings *s, const char *value, std::string *error)
{
    // Checked without KQ_NUMBER because a range alone is not enough: 64 passes, 100 leaves 4 over
    // and is refused. The limit 65520 is 4095 * 16, the largest multiple of 16 that fits in 16
    // bits.
    unsigned long n = 0;
    // Whole MCU rows of every sampling the device codes.
    if (!Number(value, 0, 65520, &n) || n % 16 != 0)
        return Refuse(error, "--jpeg-strip-height", "lines, a multiple of 16 up to 65520 (0: one strip)");
    s->pages.jpeg.dwStripLines = static_cast<uint32_t>(n);
    return true;
}
bool SetServices(CompanionProgramSettings *s, const char *, std::string *)
{
    s->blServices = true;
    return true;
}
bool SetButtonFunction(CompanionProgramSettings *s, const char *value, std::string *error)
{
    KQ_NUMBER("--button-function", 0, 255, "a function number");
    s->bButtonFunction = static_cast<uint8_t>(n);
    return true;
}
// Appends where the other setters overwrite, so repeated --fault options add up in the order
// given. The parser's own explanation of a bad fault goes into the message.
bool AddFault(CompanionProgramSettings *s, const char *value, std::string *error)
{
    std::string why;
    std::optional<Fault> fault = ParseFault(value, &why);
    if (!fault) return Refuse(error, "--fault", why);
    s->faults.push_back(*fault);
    return true;
}
bool SetTranscript(CompanionProgramSettings *s, const char *value, std::string *error)
{
    if (*value == '\0') return Refuse(error, "--transcript", "a file name");
    s->transcriptPath = value;
    return true;
}
// Handled by the parser itself; in the table for their help texts.
bool Nothing(CompanionProgramSettings *, const char *, std::string *) { return true; }

#undef KQ_NUMBER

}  // namespace

// The order here is the order in the help. A null argument name marks a switch: the parser
// consumes no further argument and hands the setter a null value, so a switch's setter must not
// read it. Defaults quoted in the texts are set elsewhere and have to be kept in step by hand.
const CompanionOption kCompanionOptions[] = {
    {"--home", "DIR",
     "The home folder under which the device file Documents/Brox/Brox.json is written (required); run the "
     "application with HOME set to it.",
     SetHome},
    {"--port", "N", "The TCP port on 127.0.0.1 (0, the default: a free one).", SetPort},
    {"--serial", "TEXT", "The scanner's serial number (KQSIM0001).", SetSerial},
    {"--device-type", "N", "The device file's DeviceType: 1 for 64 KiB bulk-in chunks, else 128 KiB.", SetDeviceType},
    {"--greeting", "MODE",
     "What the service says on connect: device (the default), busy, busy_, nodevice, realdevice, wrongserial "
     "or silent.",
     SetGreeting},
    {"--printer-first", nullptr, "The scanner's interface comes behind a printer interface.", SetPrinterFirst},
    {"--no-interrupt", nullptr, "The scanner has no interrupt endpoint (no button presses that way).", SetNoInterrupt},
    {"--profile", "NAME", "The scanner's device profile (document unless told; see --list-profiles).", SetProfile},
    {"--list-profiles", nullptr, "Lists the device profiles and ends.", Nothing},
    {"--pages", "N", "Sheets in the feeder (1 unless told; 0: an empty feeder).", SetPages},
    {"--duplex", nullptr, "The sheets are printed on both sides (else the rear is blank paper).", SetDuplex},
    {"--duplex-mode", "M",
     "The duplex transfer mode 0 to 7 a two-sided scan comes in (0 unless told: front and rear block by "
     "block).",
     SetDuplexMode},
    {"--demux-lines", "N", "Lines of one side's chunk in the interleaved duplex modes 1 to 3 (16 unless told).",
     SetDemuxLines},
    {"--paper", "SIZE[,SIZE...]",
     "The sheets' lengths, taken in turn: a4, a5, a6, b5, letter, legal, or a length in 1/300 inch (unless "
     "told, every sheet is as long as the scan asks). A sheet shorter than the scan ends its pages early.",
     SetPaper},
    {"--jpeg-strip-height", "LINES",
     "Lines of one strip of the pages the scanner codes as JPEG, a multiple of 16 (64 unless told; 0: one "
     "strip without restart markers).",
     SetJpegStripHeight},
    {"--fault", "FAULT", "Makes the scanner fail on cue; may be given more than once (FAULT below).", AddFault},
    {"--transcript", "FILE", "Writes every command the scanner receives to FILE, one line each, as it is answered.",
     SetTranscript},
    {"--services", nullptr,
     "The scanner offers every tagged setting of the general operation, every NVM service and its internal "
     "storage.",
     SetServices},
    {"--button-function", "N", "The function number a button press shows; each SIGUSR1 presses the button.",
     SetButtonFunction},
    {"--help", nullptr, "Prints this text and ends.", Nothing},
};
const uint32_t kCompanionOptionCount = sizeof kCompanionOptions / sizeof kCompanionOptions[0];

CompanionProgramSettings::CompanionProgramSettings()
{
    // The help of --demux-lines quotes this 16.
    pages.wDeMuxUnit = 16;
    // The program keeps ahead of the driver that reads it: its sides are
    // rendered before their reads come.
    pages.bRenderAheadWorkers = static_cast<uint8_t>(SideRenderer::DefaultWorkers());
}

// Builds one entry for each sheet in the feeder, repeating the paper lengths in turn: with 3508
// and 2480, three sheets get 3508, 2480 and 3508. Without --paper the length keeps the default of
// PaperSheet, and the test for an empty list also keeps the remainder from dividing by zero.
std::vector<PaperSheet> CompanionProgramSettings::Sheets() const
{
    std::vector<PaperSheet> sheets(dwSheets);
    for (uint32_t i = 0; i < dwSheets; ++i) {
        sheets[i].blTwoSided = blTwoSided;
        if (!paperLengths.empty()) sheets[i].dwLength = paperLengths[i % paperLengths.size()];
    }
    return sheets;
}

// Works from left to right and stops at the first help request, profile list or error, so settings
// may already hold the options before that point. A repeated option is applied again, and for most
// setters the later value wins. The error text is set only when UsageError is returned.
CompanionCommand ParseCompanionArguments(int argc, char **argv, CompanionProgramSettings *settings, std::string *error)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // These two are answered before the table is searched, and so work without --home.
        if (std::strcmp(arg, "--help") == 0) return CompanionCommand::Help;
        if (std::strcmp(arg, "--list-profiles") == 0) return CompanionCommand::ListProfiles;
        const CompanionOption *option = nullptr;
        for (const CompanionOption &o : kCompanionOptions)
            if (std::strcmp(o.szName, arg) == 0) option = &o;
        if (option == nullptr) {
            *error = std::string("no such option: '") + arg + "'";
            return CompanionCommand::UsageError;
        }
        const char *value = nullptr;
        if (option->szArgument != nullptr) {
            // The next argument is taken as the value whatever it looks like: "--serial --help"
            // makes "--help" the serial number.
            if (i + 1 >= argc) {
                *error = std::string(arg) + " wants " + option->szArgument;
                return CompanionCommand::UsageError;
            }
            value = argv[++i];
        }
        if (!option->apply(settings, value, error)) return CompanionCommand::UsageError;
    }
    // Tested after the loop so that --home may stand anywhere; an empty DIR counts as missing.
    if (settings->service.home.empty()) {
        *error = "--home DIR is required";
        return CompanionCommand::UsageError;
    }
    return CompanionCommand::Serve;
}

namespace {

// Writes `text` from column `indent` on, broken at spaces before column 80;
// the line so far reaches `column` (on a line of its own when it is too long).
void PrintWrapped(FILE *out, const char *text, size_t indent, size_t column)
{
    constexpr size_t kWidth = 79;
    std::string_view rest(text);
    while (!rest.empty()) {
        // A head that reaches the text column gets a line of its own: "  --jpeg-strip-height
        // LINES" is 27 wide and the column is 26. With column 0 nothing has been written yet, so
        // no blank line is wanted even when indent is 0.
        if (column > 0 && column >= indent) {
            std::fputc('\n', out);
            column = 0;
        }
        // Here column is either below indent or 0, so the unsigned subtraction cannot wrap.
        std::fprintf(out, "%*s", static_cast<int>(indent - column), "");
        size_t room = kWidth - indent, take = rest.size();
        if (take > room) {
            // Searching from index room also finds a space just behind a full line, so a word that
            // ends exactly at the edge stays whole. With indent 26 the room is 53 characters. A
            // word longer than the room is cut there; a take of 0 would loop forever.
            take = rest.rfind(' ', room);
            if (take == std::string_view::npos || take == 0) take = room;
        }
        // The precision is needed because the view does not end in a null byte at take.
        std::fprintf(out, "%.*s\n", static_cast<int>(take), rest.data());
        rest.remove_prefix(take);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        // Each further line starts at the left edge and is padded to indent in full.
        column = 0;
    }
}

}  // namespace

void PrintCompanionHelp(FILE *out)
{
    std::fprintf(out, "usage: kqsim_companion --home DIR [OPTION...]\n"
                      "\n"
                      "Offers a simulated scanner as a companion service on 127.0.0.1 until it is\n"
                      "interrupted (SIGINT or SIGTERM), so that an application can be tried without a\n"
                      "scanner. Its feeder holds test pages; faults make it fail on cue.\n"
                      "\n"
                      "Options:\n");
    constexpr size_t kHelpColumn = 26;
    for (const CompanionOption &o : kCompanionOptions) {
        std::string head = std::string("  ") + o.szName;
        if (o.szArgument != nullptr) head += std::string(" ") + o.szArgument;
        // The head is printed without a line end; its size tells PrintWrapped how much of the line
        // is used.
        std::fprintf(out, "%s", head.c_str());
        PrintWrapped(out, o.szHelp, kHelpColumn, head.size());
    }
    std::fprintf(out, "\nFaults (--fault FAULT):\n%s", FaultHelp());
    std::fprintf(out, "  Examples: --fault jam    --fault multi-feed,page=2    --fault skew,page=3:rear\n"
                      "            --fault drop,page=1:front:4096    --fault busy,command=5,times=3\n"
                      "            --fault delay=3000,type=0x00:read,times=5\n");
    std::string paper = "Paper sizes (--paper):";
    for (const PaperName &p : kPaperNames) paper += std::string(" ") + p.szName + " (" + p.szSize + "),";
    // Replaces the comma after the last paper with a full stop.
    paper.back() = '.';
    std::fprintf(out, "\n");
    PrintWrapped(out, paper.c_str(), 0, 0);
}

void PrintCompanionProfiles(FILE *out)
{
    for (uint32_t i = 0; i < kNamedProfileCount; ++i) {
        const NamedProfile &p = kNamedProfiles[i];
        std::fprintf(out, "  %-20s", p.szName);
        // Two spaces and a name padded to 20 make column 22, and the text starts one further on.
        // The count holds for names of up to 20 characters; a longer one would shift its first
        // line.
        PrintWrapped(out, p.szDescription, 23, 22);
    }
}

}  // namespace kqsim
