/*
 * Gives each test a private home, quick disconnects and a known log setup, and undoes the driver
 * side afterwards. SetUp leaves the service unbuilt, so a test can still change the options;
 * StartService then builds it from them and has to come before BulkInLengths, which reads the
 * service's record.
 */
#include "tests/driver/io/tcp/companion_fixture.h"

#include <sys/stat.h>

#include <cstdlib>

#include "driver/core/CScannerManager.h"
#include "driver/core/driver_state.h"
#include "driver/core/test_seams.h"
#include "driver/io/tcp/BXClient_DirectLink.h"
#include "kqdriver.h"

void CompanionTest::SetUp()
{
    LogDirTest::SetUp();
    // The driver's 1 s pause after each disconnect is pinned in the client's
    // own test; here it would only add up.
    kq::seams::disconnectPauseMs.store(0);
    WriteConfig("DebugLevel 1\nBufferedLog 0\n");
    home = dir.File("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    setenv("HOME", home.c_str(), 1);
    options.home = home;
}

void CompanionTest::TearDown()
{
    // The driver goes first, while its peer is still running and the pause is still 0, so closing
    // its connections costs no extra second.
    KQTerminateDriver(0);
    if (service != nullptr) service->Stop();
    kq::seams::disconnectPauseMs.store(CBXClient_DIRECTLINK::kDisconnectPauseMs);
    LogDirTest::TearDown();
}

void CompanionTest::StartService()
{
    service = std::make_unique<kqsim::CompanionService>(model, options);
    ASSERT_TRUE(service->Start()) << service->Error();
}

IoObject *CompanionTest::FirstDevice() const
{
    CScannerManagerScannerItem *item = pManager != nullptr ? pManager->GetTargetScannerItem(1) : nullptr;
    return item != nullptr ? item->pIoObject : nullptr;
}

std::vector<uint32_t> CompanionTest::BulkInLengths() const
{
    std::vector<uint32_t> lengths;
    for (const kqsim::SeenTransfer &t : service->Transfers())
        if (t.wCode == kqsim::kTransferBulk && t.dwDirection == 1) lengths.push_back(t.dwLength);
    return lengths;
}
