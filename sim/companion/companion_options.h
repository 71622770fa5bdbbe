// The command line of the kqsim_companion program: one table of options,
// each with its argument, its help text and what it sets, from which the
// parser and --help are both made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/companion/companion_service.h"
#include "sim/fault_script.h"
#include "sim/pages/page_source.h"
#include "sim/pages/side_image.h"

namespace kqsim {

// Everything the program is told.
struct CompanionProgramSettings {
    CompanionOptions service;
    std::string profile = "document";
    bool blServices = false;  // every tagged setting and NVM service
    uint32_t dwSheets = 1;
    bool blTwoSided = false;
    // Sheet lengths in 1/300 inch, taken in turn for the sheets of the
    // batch; empty: as long as the window asks.
    std::vector<uint32_t> paperLengths;
    PageSourceSettings pages;
    std::vector<Fault> faults;
    std::string transcriptPath;   // empty: no transcript
    uint8_t bButtonFunction = 1;  // the function number a SIGUSR1 press shows

    CompanionProgramSettings();
    // The sheets of the feeder.
    std::vector<PaperSheet> Sheets() const;
};

struct CompanionOption {
    const char *szName;      // "--pages"
    const char *szArgument;  // "N"; null for an option without one
    const char *szHelp;      // one sentence or a few
    // Sets what the option says; false with the reason in `error`.
    bool (*apply)(CompanionProgramSettings *settings, const char *value, std::string *error);
};

extern const CompanionOption kCompanionOptions[];
extern const uint32_t kCompanionOptionCount;

enum class CompanionCommand : uint8_t {
    Serve,         // settings complete: serve
    Help,          // --help
    ListProfiles,  // --list-profiles
    UsageError,    // the reason in `error`
};

CompanionCommand ParseCompanionArguments(int argc, char **argv, CompanionProgramSettings *settings, std::string *error);

// --help: what the program does, every option of the table with its
// help text, the fault and paper forms.
void PrintCompanionHelp(FILE *out);
// --list-profiles: every device profile with what sets it apart.
void PrintCompanionProfiles(FILE *out);

}  // namespace kqsim
