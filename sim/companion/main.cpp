// kqsim_companion: the simulated companion service as a program. It offers
// one simulated scanner on 127.0.0.1 and writes the device file under the
// given home directory, then serves until it is interrupted. The scanner's
// feeder holds a batch of test pages: --pages sheets (1 unless told),
// printed on both sides with --duplex (else the rear is blank paper), which
// a two-sided scan hands out in duplex transfer mode --duplex-mode (0 unless
// told: front and rear block by block); the interleaved modes 1 to 3 send
// both sides in chunks of --demux-lines lines (16 unless told). With
// --services the scanner offers every tagged setting of the general
// operation and every NVM service (its NVM lives as long as the program),
// and its internal storage. Each SIGUSR1 presses a panel button showing
// function number --button-function (1 unless told), which the next button
// read reports.
//
//   kqsim_companion --home DIR [--port N] [--serial TEXT] [--device-type N]
//                   [--greeting device|busy|busy_|nodevice|realdevice|wrongserial|silent]
//                   [--printer-first] [--no-interrupt]
//                   [--pages N] [--duplex] [--duplex-mode 0-7] [--demux-lines N] [--services]
//                   [--button-function N]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "sim/companion/companion_service.h"
#include "sim/companion/device_file_writer.h"
#include "sim/pages/page_source.h"
#include "sim/simulated_scanner.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: kqsim_companion --home DIR [--port N] [--serial TEXT] [--device-type N]\n"
                         "       [--greeting device|busy|busy_|nodevice|realdevice|wrongserial|silent]\n"
                         "       [--printer-first] [--no-interrupt]\n"
                         "       [--pages N] [--duplex] [--duplex-mode 0-7] [--demux-lines N] [--services]\n"
                         "       [--button-function N]\n");
    return 2;
}

bool ParseGreeting(const char *text, kqsim::GreetingMode *mode)
{
    static const std::map<std::string, kqsim::GreetingMode> modes = {
        {"device", kqsim::GreetingMode::Device},
        {"busy", kqsim::GreetingMode::Busy},
        {"busy_", kqsim::GreetingMode::BusyPrefix},
        {"nodevice", kqsim::GreetingMode::NoDevice},
        {"realdevice", kqsim::GreetingMode::RealDevicePlugin},
        {"wrongserial", kqsim::GreetingMode::WrongSerial},
        {"silent", kqsim::GreetingMode::Silent},
    };
    auto found = modes.find(text);
    if (found == modes.end()) return false;
    *mode = found->second;
    return true;
}

bool ParseNumber(const char *text, unsigned long max, unsigned long *value)
{
    char *end = nullptr;
    *value = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && *value <= max;
}

// The duplex transfer modes the page source offers.
}  // namespace

int main(int argc, char **argv)
{
    kqsim::CompanionOptions options;
    unsigned long sheets = 1;
    kqsim::PaperSheet sheet;
    sheet.blTwoSided = false;
    kqsim::PageSourceSettings pageSettings;
    pageSettings.wDeMuxUnit = 16;
    bool services = false;
    kqsim::ButtonPress press;
    press.bFuncNum = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long number = 0;
        if (arg == "--printer-first") {
            options.blPrinterInterfaceFirst = true;
        } else if (arg == "--no-interrupt") {
            options.blInterruptEndpoint = false;
        } else if (arg == "--duplex") {
            sheet.blTwoSided = true;
        } else if (arg == "--services") {
            services = true;
        } else if (value == nullptr) {
            return Usage();
        } else if (arg == "--home") {
            options.home = value;
            ++i;
        } else if (arg == "--serial") {
            options.serial = value;
            ++i;
        } else if (arg == "--port" && ParseNumber(value, 65535, &number)) {
            options.wPort = static_cast<uint16_t>(number);
            ++i;
        } else if (arg == "--device-type" && ParseNumber(value, 0xFFFFFFFFul, &number)) {
            options.dwDeviceType = static_cast<uint32_t>(number);
            ++i;
        } else if (arg == "--greeting" && ParseGreeting(value, &options.greeting)) {
            ++i;
        } else if (arg == "--pages" && ParseNumber(value, 100000, &sheets)) {
            ++i;
        } else if (arg == "--duplex-mode" && ParseNumber(value, 7, &number)) {
            pageSettings.bDuplexTransferMode = static_cast<uint8_t>(number);
            ++i;
        } else if (arg == "--button-function" && ParseNumber(value, 255, &number)) {
            press.bFuncNum = static_cast<uint8_t>(number);
            ++i;
        } else if (arg == "--demux-lines" && ParseNumber(value, 65535, &number) && number != 0) {
            pageSettings.wDeMuxUnit = static_cast<uint16_t>(number);
            ++i;
        } else {
            return Usage();
        }
    }
    if (options.home.empty()) return Usage();

    // Serve until told to stop: the signals are taken by sigwait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    kqsim::SimulatedScannerSetup setup;
    setup.profile = kqsim::DocumentScannerProfile();
    if (services) {
        kqsim::WithGeneralOperation(&setup.profile);
        setup.bNvmServices = kqsim::kNvmEveryService;
        setup.bStorageFunctions = 0x3F;  // the storage and all six of its functions
    }
    // The device's duplex information must tell the mode its pages come in.
    setup.bDuplexMode = pageSettings.bDuplexTransferMode;
    setup.wDeMuxUnit = pageSettings.wDeMuxUnit;
    kqsim::SimulatedScanner scanner(setup);
    kqsim::PageSource pages(scanner.Model(), pageSettings);
    pages.LoadBatch(static_cast<uint32_t>(sheets), sheet);
    kqsim::CompanionService service(scanner.Model(), options);
    if (!service.Start()) {
        std::fprintf(stderr, "kqsim_companion: %s\n", service.Error().c_str());
        return 1;
    }
    std::printf("kqsim_companion: serving %s on 127.0.0.1:%u, device file %s, %lu %s sheet(s), duplex mode %u\n",
                service.GreetingText(kqsim::GreetingMode::Device).c_str(), service.Port(),
                kqsim::DeviceFilePath(options.home).c_str(), sheets, sheet.blTwoSided ? "two-sided" : "one-sided",
                pageSettings.bDuplexTransferMode);
    std::fflush(stdout);
    int signal = 0;
    while (sigwait(&stop, &signal) == 0 && signal == SIGUSR1) {
        scanner.Model().PressButton(press);
        std::printf("kqsim_companion: button pressed, function %u\n", press.bFuncNum);
        std::fflush(stdout);
    }
    service.Stop();
    return 0;
}
