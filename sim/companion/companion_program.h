// The kqsim_companion program as an object: the simulated scanner its
// settings describe, its feeder, its faults, the transcript file and the
// companion service over them. The program serves one until a signal;
// tests start one in-process.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "sim/companion/companion_options.h"
#include "sim/companion/companion_service.h"
#include "sim/pages/page_source.h"
#include "sim/simulated_scanner.h"

namespace kqsim {

class CompanionProgram {
public:
    explicit CompanionProgram(const CompanionProgramSettings &settings);
    ~CompanionProgram();
    CompanionProgram(const CompanionProgram &) = delete;
    CompanionProgram &operator=(const CompanionProgram &) = delete;

    // Opens the transcript file and starts serving; false with the reason
    // in `error`.
    bool Start(std::string *error);
    // Stops serving and closes the transcript.
    void Stop();
    // A press of the panel button, with the settings' function number.
    void PressButton();

    // The line the program prints once it serves.
    std::string Banner() const;
    ScannerModel &Model() { return scanner_->Model(); }
    PageSource &Pages() { return *pages_; }
    CompanionService &Service() { return *service_; }

private:
    CompanionProgramSettings settings_;
    std::unique_ptr<SimulatedScanner> scanner_;
    std::unique_ptr<PageSource> pages_;
    std::unique_ptr<CompanionService> service_;
    FILE *transcript_ = nullptr;
};

}  // namespace kqsim
