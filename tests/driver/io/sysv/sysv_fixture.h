// The System V front over a fresh simulated scanner, with a private home
// (its device file keys the queues), private channel names and lock files,
// and a private log. The driver's IO object is made through the transport's
// own device list and create functions.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/io/sysv/BXIOLinux.h"
#include "sim/scanner_model.h"
#include "sim/sysv/sysv_front.h"
#include "tests/driver/core/log_fixture.h"
#include "tests/support/temp_dir.h"

class SysvTest : public LogDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the front; the test fails when it cannot.
    void StartFront();
    // The records the transport lists.
    std::vector<KqDrvDeviceInformation> List() const;
    // The listed device's IO object, made by the create function; null
    // when the list is empty or the create fails.
    std::unique_ptr<IoObject> Open() const;
    // What is left on the machine of the queues, segments and lock files
    // (names of each, empty when nothing).
    std::vector<std::string> Leftovers() const;

    TempDir home;
    TempDir locks;
    kqsim::PrivateChannelNames names{locks.path()};
    kqsim::ScannerModel model;
    kqsim::SysvFrontOptions options;
    std::unique_ptr<kqsim::SysvFront> front;

private:
    std::string savedHome_;
    bool hadHome_ = false;
};

std::vector<uint8_t> Pattern(size_t n);
