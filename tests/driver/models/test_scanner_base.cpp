/*
 * Exercises what the CScanner base class does without a specific model: storing inquiry, NVM and
 * hardware image-processing records, looking up features, and answering with defaults. The tests
 * follow a store-then-read-back pattern on a fresh object, often with a second store that is
 * shorter or refused, to show what remains of the first. Outputs are commonly preset to a value
 * the call should replace. The list tests go one level lower and use InquiryRecord directly, since
 * the limits for reading a list come from the stored length.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "driver/models/CScanner.h"
#include "tests/driver/core/log_fixture.h"
#include "tests/driver/models/case_name.h"
#include "tests/driver/models/inquiry_builder.h"

namespace {

// Reads the record back through the public getter as a full-size vector, so bytes beyond the
// stored length can be inspected too.
std::vector<uint8_t> StoredInquiry(const CScanner &model)
{
    KQ_InquiryData_UNION out;
    model.GetInquiryData(&out);
    return {out.bytes, out.bytes + sizeof out.bytes};
}

}  // namespace

// Only the refusal test needs this log fixture; the other inquiry tests run without a log.
class InquiryStoreTest : public LogDirTest {};

TEST_F(InquiryStoreTest, OnlyVersionTwoIsStored)
{
    WriteConfig("DebugLevel 1\nBufferedLog 0\n");
    StartLog();
    CScanner model;
    InquiryBuilder good;
    // Byte 200 is the marker: 0x5A in the accepted record, 0x33 in the refused one.
    good.Byte(200, 0x5A);
    good.StoreIn(model);

    InquiryBuilder other;
    other.Byte(inquiry::kVersion, 3).Byte(200, 0x33);
    // SetInquiryData is called directly here because its return value is what is being tested.
    EXPECT_FALSE(model.SetInquiryData(other.data(), other.ext()));
    EXPECT_EQ(StoredInquiry(model)[200], 0x5A) << "a refused record leaves the stored one";

    bool logged = false;
    for (const std::string &line : StopLogAndReadLines())
        logged |= line.find("Error , not support inquiry version: 3") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(InquiryStore, LengthFieldIsBoundedByTheRecordAndTheTailIsCleared)
{
    CScanner model;
    InquiryBuilder full;
    // 0xFFFF is far more than the record can hold. The marker in the last byte shows that the
    // bounded length still reaches the end.
    full.Length(0xFFFF).Byte(kInquirySize - 1, 0x77);
    full.StoreIn(model);
    EXPECT_EQ(model.Inquiry().StoredLength(), kInquirySize);
    EXPECT_EQ(StoredInquiry(model), std::vector<uint8_t>(full.data(), full.data() + kInquirySize));

    // A later, shorter record shows nothing of the longer one.
    InquiryBuilder shorter;
    // Length 100 covers bytes 0 to 99. Byte 99 must survive, while byte 100 must read as 0
    // although the source holds 0x22 there.
    shorter.Length(100).Byte(99, 0x11).Byte(100, 0x22);
    shorter.StoreIn(model);
    std::vector<uint8_t> stored = StoredInquiry(model);
    EXPECT_EQ(model.Inquiry().StoredLength(), 100u);
    EXPECT_EQ(stored[99], 0x11);
    EXPECT_EQ(stored[100], 0);
    // The longer record left 0x77 here, so a zero proves that the tail was cleared to the very
    // end.
    EXPECT_EQ(stored[kInquirySize - 1], 0);
}

TEST(InquiryStore, ExtensionIsKeptAsRead)
{
    CScanner model;
    InquiryBuilder inquiry;
    inquiry.FlatbedPairs(300, {{300, 300}});
    inquiry.StoreIn(model);
    KQ_InquiryData_VER2_EAT ext;
    model.GetInquiryDataEAT(&ext);
    EXPECT_EQ(0, std::memcmp(ext.bytes, inquiry.ext(), sizeof ext.bytes));
}

// One list lookup: `count` is written at `offset`, and `found` says whether count byte and entries
// all lie within `storedLength`.
struct ListCase {
    const char *name;
    friend void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }
    uint16_t storedLength;
    uint16_t offset;
    uint8_t count;
    bool found;
};

class InquiryListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(InquiryListTest, ListIsReadOnlyInsideTheStoredRecord)
{
    const ListCase &c = GetParam();
    InquiryBuilder builder;
    builder.Length(c.storedLength);
    // An offset such as 5000 lies outside the builder's buffer, so only the lookup gets to see it.
    if (c.offset < kInquirySize) builder.Byte(c.offset, c.count);
    InquiryRecord record;
    ASSERT_TRUE(record.Store(builder.data()));
    InquiryList list;
    EXPECT_EQ(record.ListAt(c.offset, inquiry::kResolutionPairSize, &list), c.found);
    // A failed lookup must leave a count of 0. An empty list has the same count, so callers can
    // tell the two apart only by the return value.
    EXPECT_EQ(list.count, c.found ? c.count : 0u);
}

// A list takes one count byte plus 4 bytes for each pair. Three pairs at offset 200 end at 200 + 1
// + 12 = 213, so 213 fits and 212 does not. An empty list needs just its count byte, hence 201 is
// enough, while with 200 stored the count byte itself is outside. Offset 0 means no list, whatever
// byte 0 holds. In the last case 1150 + 1 + 1020 = 2171 runs far past 1157.
INSTANTIATE_TEST_SUITE_P(Bounds, InquiryListTest,
                         ::testing::Values(ListCase{"NoList", 1157, 0, 3, false},
                                           ListCase{"FitsExactly", 213, 200, 3, true},
                                           ListCase{"OneByteShort", 212, 200, 3, false},
                                           ListCase{"EmptyList", 201, 200, 0, true},
                                           ListCase{"CountBeyondStored", 200, 200, 0, false},
                                           ListCase{"OffsetBeyondRecord", 1157, 5000, 1, false},
                                           ListCase{"CountRunsPastRecord", 1157, 1150, 255, false}),
                         CaseName());

TEST(Features, ListWithOnlyItsEndAnswersFalseLikeNoList)
{
    // Feature lists end with 0, so this one has no entries.
    const Device_Features onlyEnd[] = {0};
    CScanner empty(onlyEnd);
    CScanner none;
    // The range goes past 71, the highest id accepted in the next test, so lookups outside the
    // table are covered as well.
    for (Device_Features id = 0; id <= 80; ++id) {
        EXPECT_FALSE(empty.GetFeature(id)) << id;
        EXPECT_FALSE(none.GetFeature(id)) << id;
    }
}

TEST(Features, RepeatedAndOutOfRangeIdsAreHarmless)
{
    // 71 is the last id that is kept; 72 and 1000 are dropped without disturbing their neighbours.
    // The repeated 64 must stay set, which would fail if a repeat toggled it.
    const Device_Features list[] = {64, 1, 64, 71, 72, 1000, 0};
    CScanner model(list);
    EXPECT_TRUE(model.GetFeature(1));
    EXPECT_TRUE(model.GetFeature(64));
    EXPECT_TRUE(model.GetFeature(71));
    EXPECT_FALSE(model.GetFeature(72));
    EXPECT_FALSE(model.GetFeature(1000));
    EXPECT_FALSE(model.GetFeature(63));
}

TEST(Features, Q7PageEndsNeedFeature22OrFeature23WithTheFlag)
{
    const Device_Features q7[] = {22, 0};
    const Device_Features flagOnly[] = {23, 0};
    // Feature 22 is enough by itself, whereas 23 also depends on a flag that a new object has
    // switched off.
    EXPECT_TRUE(CScanner(q7).IsQ7EOPStyle());
    EXPECT_FALSE(CScanner(flagOnly).IsQ7EOPStyle()) << "the EOP flag starts false";
    EXPECT_FALSE(CScanner().IsQ7EOPStyle());
}

TEST(Plans, ImageAndBackgroundPlansAnswerByNumberAndOthersAreNone)
{
    CScanner model;
    // A null argument is accepted here, and the plans are queried only after this call.
    model.TransformScanParameter(nullptr);
    for (uint32_t plan : {0u, 1u, 2u, 3u}) {
        // The preset 99 makes sure that the zero comes from the call.
        uint32_t count = 99;
        CImageProcess_InitializeParameter *entries = nullptr;
        model.GetImageProcessVariable(plan, &count, &entries);
        EXPECT_EQ(count, 0u) << plan;
        // Plans 0 to 3 exist even when empty, so they give a non-null pointer with count 0. Plan 4
        // does not exist and gives null.
        EXPECT_NE(entries, nullptr) << plan;
    }
    uint32_t count = 99;
    CImageProcess_InitializeParameter *entries = nullptr;
    model.GetImageProcessVariable(4, &count, &entries);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(entries, nullptr);
    model.GetIRUVImageProcessVariable(&count, &entries);
    EXPECT_EQ(count, 0u);
}

// `kind` is what the model reports afterwards; it stays 0 when the data was not stored.
struct NvmCase {
    uint8_t type;
    bool stored;
    uint8_t kind;
    friend void PrintTo(const NvmCase &c, std::ostream *os) { *os << "type " << int(c.type); }
};

class NvmTest : public ::testing::TestWithParam<NvmCase> {};

TEST_P(NvmTest, KindIsTypeInHundreds)
{
    const NvmCase &c = GetParam();
    CScanner model;
    std::vector<uint8_t> data(512, 0xEE);
    EXPECT_EQ(model.SetNVMData(data.data(), c.type, 512), c.stored);
    EXPECT_EQ(model.GetNVMKind(), c.kind);
}

// The kind is the type divided by 100 without remainder: 150 gives 1, 255 gives 2, and 99 gives 0,
// which is refused. A uint8_t type ends at 255, so no kind above 2 can be reached.
INSTANTIATE_TEST_SUITE_P(Types, NvmTest,
                         ::testing::Values(NvmCase{150, true, 1}, NvmCase{100, true, 1}, NvmCase{250, true, 2},
                                           NvmCase{99, false, 0}, NvmCase{30, false, 0}, NvmCase{255, true, 2}));

TEST(Nvm, RecordsKeepAtMostTheirSizeAndNoStaleTail)
{
    CScanner model;
    std::vector<uint8_t> data(512, 0xEE);
    ASSERT_TRUE(model.SetNVMData(data.data(), 200, 512));
    // The last byte of the kind 2 record is filled, so the 512 bytes offered reach its end.
    EXPECT_EQ(model.GetNVMKind2Data()[CScanner::kNVMKind2Size - 1], 0xEE);
    std::vector<uint8_t> shorter(10, 0x11);
    // Ten bytes replace the 0xEE data: index 9 is the last new one and index 10 must be 0, not the
    // old 0xEE.
    ASSERT_TRUE(model.SetNVMData(shorter.data(), 200, 10));
    EXPECT_EQ(model.GetNVMKind2Data()[9], 0x11);
    EXPECT_EQ(model.GetNVMKind2Data()[10], 0);
}

TEST(HardwareRecords, SideZeroWritesBothAndSidesOneAndTwoOne)
{
    CScanner model;
    HWIMAGEPROCPARAMETER_UNION both{};
    both.Version = 200;
    both.AutoColor = 1;
    // The setter and the getter number the sides differently. Setting 0 writes both records and 2
    // writes the rear, while the getter uses 0 for the front and 1 for the rear.
    model.SetAPHWImageProcParm(&both, 0);
    HWIMAGEPROCPARAMETER_UNION front, rear;
    model.GetAPHWImageProcParm(&front, 0);
    model.GetAPHWImageProcParm(&rear, 1);
    EXPECT_EQ(0, std::memcmp(&front, &both, sizeof both));
    EXPECT_EQ(0, std::memcmp(&rear, &both, sizeof both));

    HWIMAGEPROCPARAMETER_UNION rearOnly = both;
    // Only Rotate differs from the earlier record, so it alone tells which side was written.
    rearOnly.Rotate = 2;
    model.SetAPHWImageProcParm(&rearOnly, 2);
    model.GetAPHWImageProcParm(&front, 0);
    model.GetAPHWImageProcParm(&rear, 1);
    EXPECT_EQ(front.Rotate, 0);
    EXPECT_EQ(rear.Rotate, 2);
}

TEST(BaseDefaults, BaseAnswersBeforeAnyModelChoice)
{
    CScanner model;
    EXPECT_EQ(model.GetJPEGSizeBoundary(), 16u);
    EXPECT_TRUE(model.GetQualityMode());
    EXPECT_EQ(model.GetDuplexMode(), DuplexTwoBuffers);
    EXPECT_EQ(model.GetFlashRAMCCDType(), 0);
    // The base does not keep this value: both outputs below must become 0, and their preset 7
    // shows that they are really written.
    model.SetDeMuxDuplex(9);
    uint8_t on = 7;
    uint32_t value = 7;
    model.GetDeMuxDuplexInformation(&on, &value);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(value, 0u);
}
