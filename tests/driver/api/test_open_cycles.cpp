// Starting the driver, opening, re-opening and closing the device and
// stopping the driver again and again leaves no thread and (under
// LeakSanitizer) no block behind.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "driver/core/driver_state.h"
#include "tests/driver/api/api_fixture.h"

using namespace kqsim;

namespace {

int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// The thread count once it has come down to `expected`, or after a few
// seconds whatever it is then: the in-process companion service ends the
// thread that served a connection a moment after the driver has hung up.
int SettledThreadCount(int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int count = ThreadCount();
    while (count > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = ThreadCount();
    }
    return count;
}

class CycleTest : public FrontTest {
protected:
    // `idleThreads`: the threads while the driver is stopped (0 when not
    // known yet); the started driver runs more.
    void RunCycle(int cycle, int idleThreads = 0)
    {
        ASSERT_EQ(KQInitializeDriver(kControlWord), 0) << cycle;
        ASSERT_GT(ThreadCount(), idleThreads) << cycle;
        ASSERT_EQ(KQInitializeDevice(0, Target().c_str(), &handle), 0) << cycle;
        void *ability = nullptr;
        ASSERT_EQ(KQGetDeviceAbility(0, &handle, &ability), 0) << cycle;
        IMAGEINFORMATION_UNION *info = nullptr;
        ASSERT_EQ(KQRequestImageInfo(0, &handle, &info), 0) << cycle;
        IMPRINTERABILITY_UNION *imprinter = nullptr;
        ASSERT_EQ(KQGetImprinterAbility(0, &handle, &imprinter), 0) << cycle;
        // Every other cycle opens twice: the re-initialisation path.
        if (cycle % 2 == 1) {
            ASSERT_EQ(KQInitializeDevice(0, Target().c_str(), &handle), 0) << cycle;
        }
        ASSERT_EQ(KQTerminateDevice(0, &handle), 0) << cycle;
        // The blocks handed out are freed by the stop.
        ASSERT_EQ(KQTerminateDriver(0), 0) << cycle;
        ASSERT_EQ(pManager, nullptr);
    }
};

}  // namespace

TEST_P(CycleTest, HundredCyclesLeaveNoThreadAndNoBlock)
{
    // A front whose client pauses at each disconnect runs a few cycles only:
    // each costs seconds there.
    const int cycles = GetParam().blSlowDisconnect ? 6 : 100;
    // The buffered log runs a writer thread while the driver is started.
    WriteConfig("DebugLevel 1\nBufferedLog 1\n");
    SimulatedScannerSetup setup;
    setup.imprinter = ImprinterFitting::Fitted;
    Attach(setup);
    // One cycle first: threads the tools under test start once (a
    // sanitizer's own) are then in the baseline.
    RunCycle(0);
    const int threads = ThreadCount();
    ASSERT_GT(threads, 0);
    for (int cycle = 1; cycle <= cycles && !HasFatalFailure(); ++cycle) RunCycle(cycle, threads);
    ASSERT_FALSE(HasFatalFailure());
    // At most the baseline: a served connection that had not ended yet when
    // the baseline was taken may be gone by now.
    EXPECT_LE(SettledThreadCount(threads), threads);
    EXPECT_EQ(Model().ResetCount(), static_cast<uint32_t>(cycles / 2));
}

INSTANTIATE_TEST_SUITE_P(Fronts, CycleTest, KQ_FRONTS, FrontName());
