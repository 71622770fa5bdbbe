// A private log directory with its own Debug.conf for one test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

class LogDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes Debug.conf with the given lines (mode 0600 unless told).
    void WriteConfig(const std::string &text, unsigned mode = 0600);
    // Starts the log from the configuration file.
    void StartLog();
    // Stops the log (draining it) and returns the log file's lines, CR LF cut.
    std::vector<std::string> StopLogAndReadLines();
    // The log file with every line logged so far: a running buffered log
    // keeps lines in its ring until its writer thread gets round to them,
    // which on a busy machine can be well after the step that logged them,
    // so the ring is drained first.
    std::string LogText() const;

    TempDir dir;
};

std::vector<std::string> SplitCrLf(const std::string &text);
