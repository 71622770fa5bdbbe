// A per-device record with a model object and no device, for the scan
// engine's steps that work on the record alone, and pipeline thread bodies
// for the thread tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "driver/core/CScannerManager.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "driver/scan/job/JobThreads.h"
#include "driver/scan/job/job_state.h"
#include "tests/support/temp_dir.h"

// A connection that moves nothing: every command fails.
class NoDeviceIo : public IoObject {
public:
    bool DoIo(uint8_t *, uint8_t *, uint32_t, uint32_t) override { return FailTransport("no device"); }
    bool GetButtonStatus(uint8_t *) override { return false; }
};

class JobRecordTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Puts the bodies in place for the jobs of this test.
    void UseBodies(const JobThreadBodies &bodies);

    CScanner *scanner = nullptr;  // the record's model; features from features()
    NoDeviceIo io;
    CScannerManagerScannerItem item;
    TempDir dir;

    virtual const Device_Features *Features() const { return nullptr; }
    virtual CScanner *MakeModel() const { return new CScanner(Features()); }

private:
    JobThreadBodies bodies_{};
};

// Thread bodies that pass the packets of their input pipe on to their
// output pipe, as every pipeline thread does, and end after the job's
// finishing release-unit packet. Each counts the finishing packets it
// forwarded in ForwardedJobEnds().
std::atomic<int> &ForwardedJobEnds();
void *ForwardJpegDecode(void *record);
void *ForwardImageProcess(void *record);
void *ForwardJpegEncode(void *record);
void *ForwardDeDuplex(void *record);
