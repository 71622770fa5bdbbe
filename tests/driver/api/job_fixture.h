// Jobs over a simulated scanner: a small scan request, pipeline thread
// bodies that stand in for the driver's own, and the job stopped before the
// driver stops.
#pragma once

#include <vector>

#include "driver/scan/job/JobThreads.h"
#include "driver/scan/pipe/PipePacket.h"
#include "tests/driver/api/api_fixture.h"
#include "tests/driver/api/capable_device.h"

// Gray, 8 bits, 100 dots per inch, one inch square, one-sided feeder.
SCANPARAMETER_UNION SmallRequest();

// What the stand-in IO thread writes into the front IO pipe, one packet
// after the other; with blAfterCancel it first waits for the job's cancel.
struct IOScript {
    std::vector<PipePacketHeader> packets;
    bool blAfterCancel = false;
};
// A release-unit packet with the ADF status and the job-finished flag.
PipePacketHeader ReleaseUnitPacket(uint8_t adf, bool jobFinished, int32_t status = 0, int32_t message = 0);

// The job helpers over any front; JobApiTest picks the front from its
// parameter, suites with a table of cases pick it themselves.
class JobApiBase : public DeviceApiTest {
protected:
    void TearDown() override;

    // Stores the request; the test fails unless it gives 0.
    void SetRequest(const SCANPARAMETER_UNION &p);
    // Jobs run an IO thread that writes `script` and a read thread that
    // returns at once.
    void RunStandInThreads(const IOScript &script);
    // Jobs have no thread bodies at all: a job start runs every step up to
    // the creation of its first pipeline thread, fails there with -2023 and
    // ends the job.
    void StopAtThreadCreation();
    long StartScan(unsigned long blockSize = 0);
    // Every pipe, buffer, chain and thread of the job is gone.
    bool NothingLeftOfTheJob() const;

private:
    JobThreadBodies bodies_{};
};

class JobApiTest : public JobApiBase, public ::testing::WithParamInterface<FrontChoice> {
protected:
    void SetUp() override
    {
        SelectFront(GetParam());
        JobApiBase::SetUp();
    }
};
