// kqsim_companion: the simulated companion service as a program. It offers
// one simulated scanner on 127.0.0.1 and writes the device file under the
// given home directory, then serves until it is interrupted. Its options,
// the faults it injects on command and the feeder it holds are in
// companion_options.cpp (kqsim_companion --help lists them). Each SIGUSR1
// presses the panel button.
#include <signal.h>

#include <cstdio>
#include <string>

#include "sim/companion/companion_options.h"
#include "sim/companion/companion_program.h"

int main(int argc, char **argv)
{
    kqsim::CompanionProgramSettings settings;
    std::string error;
    switch (kqsim::ParseCompanionArguments(argc, argv, &settings, &error)) {
    case kqsim::CompanionCommand::Help: kqsim::PrintCompanionHelp(stdout); return 0;
    case kqsim::CompanionCommand::ListProfiles: kqsim::PrintCompanionProfiles(stdout); return 0;
    case kqsim::CompanionCommand::UsageError:
        std::fprintf(stderr, "kqsim_companion: %s\nTry 'kqsim_companion --help'.\n", error.c_str());
        return 2;
    case kqsim::CompanionCommand::Serve: break;
    }

    // Serve until told to stop: the signals are taken by sigwait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    kqsim::CompanionProgram program(settings);
    if (!program.Start(&error)) {
        std::fprintf(stderr, "kqsim_companion: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", program.Banner().c_str());
    std::fflush(stdout);
    int signal = 0;
    while (sigwait(&stop, &signal) == 0 && signal == SIGUSR1) {
        program.PressButton();
        std::printf("kqsim_companion: button pressed, function %u\n", settings.bButtonFunction);
        std::fflush(stdout);
    }
    program.Stop();
    return 0;
}
