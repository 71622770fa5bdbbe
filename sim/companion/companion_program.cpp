#include "sim/companion/companion_program.h"

#include <cerrno>
#include <cstring>

#include "sim/companion/device_file_writer.h"
#include "sim/scanner_profile.h"
#include "sim/transcript.h"

namespace kqsim {

namespace {

SimulatedScannerSetup SetupOf(const CompanionProgramSettings &settings)
{
    SimulatedScannerSetup setup;
    const NamedProfile *profile = FindNamedProfile(settings.profile.c_str());
    setup.profile = profile != nullptr ? profile->make() : DocumentScannerProfile();
    if (settings.blServices) {
        WithGeneralOperation(&setup.profile);
        setup.bNvmServices = kNvmEveryService;
        setup.bStorageFunctions = 0x3F;  // the storage and all six of its functions
    }
    // The device's duplex information must tell the mode its pages come in.
    setup.bDuplexMode = settings.pages.bDuplexTransferMode;
    setup.wDeMuxUnit = settings.pages.wDeMuxUnit;
    return setup;
}

}  // namespace

CompanionProgram::CompanionProgram(const CompanionProgramSettings &settings) : settings_(settings)
{
    scanner_ = std::make_unique<SimulatedScanner>(SetupOf(settings_));
    pages_ = std::make_unique<PageSource>(scanner_->Model(), settings_.pages);
    pages_->LoadSheets(settings_.Sheets());
    // The model hands page faults to the page source plugged into it.
    for (const Fault &fault : settings_.faults) scanner_->Model().AddFault(fault);
    // Nothing is kept per command: the program may serve for long.
    scanner_->Model().SetTranscriptEnabled(false);
    service_ = std::make_unique<CompanionService>(scanner_->Model(), settings_.service);
}

CompanionProgram::~CompanionProgram() { Stop(); }

bool CompanionProgram::Start(std::string *error)
{
    if (!settings_.transcriptPath.empty()) {
        transcript_ = std::fopen(settings_.transcriptPath.c_str(), "we");
        if (transcript_ == nullptr) {
            *error = settings_.transcriptPath + ": " + std::strerror(errno);
            return false;
        }
        FILE *file = transcript_;
        // Line by line as the commands are answered, so that the file says
        // what happened up to a crash or a kill.
        scanner_->Model().SetTranscriptObserver([file](const TranscriptEntry &entry) {
            std::fprintf(file, "%s\n", DescribeTranscriptEntry(entry).c_str());
            std::fflush(file);
        });
    }
    if (!service_->Start()) {
        *error = service_->Error();
        Stop();
        return false;
    }
    return true;
}

void CompanionProgram::Stop()
{
    service_->Stop();
    if (transcript_ == nullptr) return;
    scanner_->Model().SetTranscriptObserver({});
    std::fclose(transcript_);
    transcript_ = nullptr;
}

void CompanionProgram::PressButton()
{
    ButtonPress press;
    press.bFuncNum = settings_.bButtonFunction;
    scanner_->Model().PressButton(press);
}

std::string CompanionProgram::Banner() const
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "kqsim_companion: serving %s on 127.0.0.1:%u, device file %s, %u %s sheet(s), duplex mode %u",
                  service_->GreetingText(GreetingMode::Device).c_str(), service_->Port(),
                  DeviceFilePath(settings_.service.home).c_str(), settings_.dwSheets,
                  settings_.blTwoSided ? "two-sided" : "one-sided", settings_.pages.bDuplexTransferMode);
    std::string banner = line;
    if (settings_.profile != "document") banner += ", profile " + settings_.profile;
    if (!settings_.faults.empty()) banner += ", " + std::to_string(settings_.faults.size()) + " fault(s)";
    return banner;
}

}  // namespace kqsim
