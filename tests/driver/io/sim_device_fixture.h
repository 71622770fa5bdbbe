// An IO object over a fresh simulated scanner, with a private log directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/core/CScannerManager.h"
#include "driver/core/log/dbg.h"
#include "sim/scanner_model.h"
#include "sim/sim_io_object.h"
#include "tests/driver/core/log_fixture.h"

// Names parameterised cases by their name field.
struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param> &p) const
    {
        return p.param.name;
    }
};

class SimDeviceTest : public LogDirTest {
protected:
    static constexpr uint16_t kCtrlId = 0x1234;

    void SetUp() override
    {
        LogDirTest::SetUp();
        // The IO object takes the driver's control id when it is made.
        CScannerManager::CtrlID = kCtrlId;
        io = std::make_unique<kqsim::SimIoObject>(model);
        ASSERT_TRUE(io->InitializeDevice(nullptr));
    }
    void TearDown() override
    {
        io.reset();
        CScannerManager::CtrlID = 0;
        LogDirTest::TearDown();
    }

    // Starts the driver log, unbuffered, at the given level.
    void StartLogAt(int level)
    {
        WriteConfig("DebugLevel " + std::to_string(level) + "\nBufferedLog 0\n");
        StartLog();
    }
    std::vector<kqsim::TranscriptEntry> Transcript() const { return model.Transcript(); }
    size_t CommandCount() const { return model.CommandCount(); }
    // Opcodes of the commands the device received, in order.
    std::vector<uint8_t> Opcodes() const
    {
        std::vector<uint8_t> ops;
        for (const kqsim::TranscriptEntry &e : model.Transcript()) ops.push_back(e.bCommand[0]);
        return ops;
    }

    kqsim::ScannerModel model;
    std::unique_ptr<kqsim::SimIoObject> io;
};
