// The driver started over one simulated scanner attached through a front,
// driven through the exported functions, with a private log directory and
// HOME. Suites pick the front from their parameter (SelectFront) before
// SetUp.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "driver/core/CScannerManagerScannerItem.h"
#include "driver/models/DeviceFeatures.h"

class CScanner;
#include "kqdriver.h"
#include "sim/simulated_scanner.h"
#include "tests/driver/api/device_front.h"
#include "tests/driver/core/log_fixture.h"
#include "tests/support/temp_dir.h"

// The identity of the simulated scanner in every API test.
inline constexpr SimDeviceIds kApiDeviceIds = {0x1234, 0x5678, "SIM0001"};

class DeviceApiTest : public LogDirTest {
public:
    using ModelFactory = CScanner *(*)(const Device_Features *features);

protected:
    static constexpr unsigned kControlWord = 0x1234;
    static constexpr SimDeviceIds kIds = kApiDeviceIds;

    void SelectFront(const FrontChoice &choice) { front_ = &choice; }
    void SetUp() override;
    void TearDown() override;

    // The model object the driver makes for the next attached scanner, from
    // its feature list; a plain CScanner without a factory.
    void UseModel(ModelFactory make);
    // Attaches a scanner built from `setup`; the model object the driver makes
    // for it has the features of `features` (ended by 0; null for none).
    void Attach(const kqsim::SimulatedScannerSetup &setup = {}, const Device_Features *features = nullptr);
    // Attach, and the driver started.
    void Start(const kqsim::SimulatedScannerSetup &setup = {}, const Device_Features *features = nullptr);
    // Opens the device by its target; the test fails unless it gives 0.
    void Open();
    // Start, Open, and an empty transcript.
    void StartOpen(const kqsim::SimulatedScannerSetup &setup = {}, const Device_Features *features = nullptr);

    std::string Target() const { return front_device_->Target(kIds); }
    kqsim::ScannerModel &Model() { return scanner->Model(); }
    CScannerManagerScannerItem *Item() const;
    // The commands the device received, one text each: "inquiry 5",
    // "sense 1", "media 0 5", "read 69 261", "send A8 32", "op E6".
    std::vector<std::string> Commands() const;
    // The payload of the last send of a data type.
    std::vector<uint8_t> LastSent(uint16_t type) const;
    bool LogHas(const std::string &text) const { return LogText().find(text) != std::string::npos; }

    std::unique_ptr<kqsim::SimulatedScanner> scanner;
    unsigned int handle = 0;

private:
    const FrontChoice *front_ = nullptr;
    std::unique_ptr<DeviceFront> front_device_;
    TempDir home_;
    std::string savedHome_;
    bool hadHome_ = false;
};

// A suite over the fronts only, and one over the fronts and a table.
class FrontTest : public DeviceApiTest, public ::testing::WithParamInterface<FrontChoice> {
protected:
    void SetUp() override
    {
        SelectFront(GetParam());
        DeviceApiTest::SetUp();
    }
};

template <class Case>
class FrontCaseTest : public DeviceApiTest, public ::testing::WithParamInterface<std::tuple<FrontChoice, Case>> {
protected:
    void SetUp() override
    {
        SelectFront(std::get<0>(this->GetParam()));
        DeviceApiTest::SetUp();
    }
    const Case &TheCase() const { return std::get<1>(this->GetParam()); }
};

struct FrontName {
    std::string operator()(const ::testing::TestParamInfo<FrontChoice> &p) const { return p.param.name; }
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<std::tuple<FrontChoice, Case>> &p) const
    {
        return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
    }
};

#define KQ_FRONTS ::testing::ValuesIn(DeviceFronts())
#define KQ_FRONTS_AND(cases) ::testing::Combine(::testing::ValuesIn(DeviceFronts()), ::testing::ValuesIn(cases))
