/*
 * Checks what freshly created scanner models answer about themselves against expectations written
 * out by hand. A row of kModels ties a class's factory to the feature set and fixed values that
 * class must report, and one parameterized test puts the same questions to every row through the
 * CScanner interface. Classes with equal features share a set, so editing a set can change the
 * expectation for several classes. The stand-alone tests at the end cover a second feature list, a
 * failing allocation in a factory and the reset of changed settings.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <ostream>
#include <set>
#include <string>

#include "driver/core/test_seams.h"
#include "driver/models/lines/ModelClasses.h"
#include "tests/driver/models/case_name.h"

namespace {

// Order does not matter in these sets, only membership. Relative to this one, kBrumel adds 9, 61
// and 62, kTarnic adds 9 and 61 but lacks 59, and kOsprav adds 68.
const std::set<Device_Features> kKestova = {8, 10, 12, 19, 36, 37, 48, 59, 60};
const std::set<Device_Features> kBrumel = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 61, 62};
const std::set<Device_Features> kTarnic = {8, 9, 10, 12, 19, 36, 37, 48, 60, 61};
const std::set<Device_Features> kColorDrop = {8, 9, 10, 12, 19, 36, 37, 48, 27, 59, 60};
const std::set<Device_Features> kOsprav = {8, 10, 12, 19, 36, 37, 48, 59, 60, 68};
const std::set<Device_Features> kGrisel = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 66, 67, 61};
// kSindra is this set plus 30 and 59, kPerlit is this set plus 30, and kMiravo is this set without
// 64.
const std::set<Device_Features> kHolvek = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28};
const std::set<Device_Features> kSindra = {9, 8, 19, 12, 60, 10, 25, 29, 15, 30, 61, 59, 66, 63, 64, 28};
const std::set<Device_Features> kPerlit = {9, 8, 19, 12, 60, 10, 25, 29, 15, 30, 61, 66, 63, 64, 28};
const std::set<Device_Features> kMiravo = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 28};

struct ModelCase {
    const char *name;
    // GoogleTest finds this friend by argument-dependent lookup, so a failed case prints the class
    // name instead of a dump of the struct's bytes.
    friend void PrintTo(const ModelCase &c, std::ostream *os) { *os << c.name; }
    CScannerFactory create;
    const std::set<Device_Features> *features;
    uint32_t duplexMode;
    uint32_t jpegBoundary;
    int flashType;
};

const ModelCase kModels[] = {
    {"CKestova", CKestova::Create, &kKestova, 0, 16, 3},
    {"CBrumel", CBrumel::Create, &kBrumel, 0, 16, 3},
    {"CTarnic", CTarnic::Create, &kTarnic, 0, 16, 3},
    {"CKestova_CorvaneColorDrop", CKestova_CorvaneColorDrop::Create, &kColorDrop, 0, 16, 3},
    {"COsprav_OneStackOfPaperPerJob", COsprav_OneStackOfPaperPerJob::Create, &kOsprav, 0, 16, 3},
    {"CGrisel", CGrisel::Create, &kGrisel, 0, 16, 3},
    {"CDovrin", CDovrin::Create, &kGrisel, 0, 16, 3},
    {"CHolvek", CHolvek::Create, &kHolvek, 7, 32, 0},
    {"CSindra", CSindra::Create, &kSindra, 7, 32, 0},
    {"CPerlit", CPerlit::Create, &kPerlit, 7, 32, 0},
    {"CMiravo", CMiravo::Create, &kMiravo, 7, 32, 0},
    {"CHolvek_DPI200with300X200", CHolvek_DPI200with300X200::Create, &kHolvek, 7, 32, 0},
    {"CHolvek_DPI300with300X200", CHolvek_DPI300with300X200::Create, &kHolvek, 7, 32, 0},
    {"CHolvek_DPI200with300X300", CHolvek_DPI200with300X300::Create, &kHolvek, 7, 32, 0},
    {"CHolvek_DynamicRes", CHolvek_DynamicRes::Create, &kHolvek, 7, 32, 0},
    {"CQuorel", CQuorel::Create, &kHolvek, 7, 32, 0},
    {"CPellaro", CPellaro::Create, &kHolvek, 7, 32, 0},
    {"CPellaro_DPI300with200X200", CPellaro_DPI300with200X200::Create, &kHolvek, 7, 32, 0},
    {"CZandor", CZandor::Create, &kHolvek, 7, 32, 0},
    {"CLutema", CLutema::Create, &kHolvek, 7, 32, 0},
    {"CRavusk", CRavusk::Create, &kHolvek, 7, 32, 0},
    {"CRavusk_DPI200with300X300", CRavusk_DPI200with300X300::Create, &kHolvek, 7, 32, 0},
    {"CRavusk_DynamicRes", CRavusk_DynamicRes::Create, &kHolvek, 7, 32, 0},
};

}  // namespace

class ModelAnswersTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelAnswersTest, FeaturesAndFixedAnswersOfTheClass)
{
    const ModelCase &c = GetParam();
    std::unique_ptr<CScanner> model(c.create());
    // Ids 0 and 69 to 72 are in none of the sets, so the false answer is checked at both ends too.
    // Id 64, for example, must be true for CHolvek and false for CMiravo.
    for (Device_Features id = 0; id <= 72; ++id)
        EXPECT_EQ(model->GetFeature(id), c.features->count(id) == 1) << "feature " << id;
    EXPECT_EQ(model->GetDuplexMode(), c.duplexMode);
    EXPECT_EQ(model->GetJPEGSizeBoundary(), c.jpegBoundary);
    EXPECT_EQ(model->GetFlashRAMCCDType(), c.flashType);
    EXPECT_TRUE(model->GetQualityMode());
    EXPECT_FALSE(model->IsQ7EOPStyle());

    // Every model reports the de-multiplex value it was given.
    model->SetDeMuxDuplex(0x1234);
    // Both variables start at 0, so the checks below pass only if the call really writes them.
    uint8_t on = 0;
    uint32_t value = 0;
    model->GetDeMuxDuplexInformation(&on, &value);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(value, 0x1234u);
}

INSTANTIATE_TEST_SUITE_P(Classes, ModelAnswersTest, ::testing::ValuesIn(kModels), CaseName());

TEST(LiveModel, AnswersExactlyItsFeatures)
{
    std::unique_ptr<CScanner> model(CRavusk_DynamicRes::Create());
    // Written out separately from kHolvek, which holds the same ids, so a mistaken edit to the
    // shared set does not change this expectation.
    const std::set<Device_Features> on = {8, 9, 10, 12, 15, 19, 25, 28, 29, 60, 61, 63, 64, 66};
    for (Device_Features id = 1; id <= 71; ++id) EXPECT_EQ(model->GetFeature(id), on.count(id) == 1) << id;
    for (Device_Features id : {11u, 20u, 22u, 23u, 30u, 31u, 38u, 68u}) EXPECT_FALSE(model->GetFeature(id));
}

TEST(LiveModel, FactoryRaisesTheAllocationFailure)
{
    kq::seams::FailNthAllocation(1);
    EXPECT_THROW(CRavusk_DynamicRes::Create(), std::bad_alloc);
    // This has to come before the second Create(), which must succeed and so show that the failure
    // left the factory usable.
    kq::seams::FailNthAllocation(0);
    std::unique_ptr<CScanner> model(CRavusk_DynamicRes::Create());
    EXPECT_NE(model, nullptr);
}

TEST(ModelDefaults, InitializeVariablesRestoresTheModelDefaults)
{
    CHolvek model;
    // Both settings are moved away from their defaults first; otherwise a reset that did nothing
    // would pass as well.
    model.SetQualityMode(false);
    model.SetDuplexMode(DuplexInterleaved);
    model.InitializeVariables();
    EXPECT_TRUE(model.GetQualityMode());
    EXPECT_EQ(model.GetDuplexMode(), DuplexTrelix);
}
