// A started companion service over a fresh simulated scanner, with a private
// home directory (where the service writes its device file) and a private
// log directory. The driver is stopped and the service with it at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/io/IoObject.h"
#include "sim/companion/companion_service.h"
#include "sim/scanner_model.h"
#include "tests/driver/core/log_fixture.h"

class CompanionTest : public LogDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the service with the options as the test left them.
    void StartService();
    // The IO object of the driver's first device, or null.
    IoObject *FirstDevice() const;
    // Lengths of the bulk-in transfers the service saw, in order.
    std::vector<uint32_t> BulkInLengths() const;

    std::string home;
    kqsim::ScannerModel model;
    kqsim::CompanionOptions options;
    std::unique_ptr<kqsim::CompanionService> service;
};
