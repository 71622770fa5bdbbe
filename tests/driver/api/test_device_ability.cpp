// The device ability record through KQGetDeviceAbility: field by field
// against the simulator's profile, refilled records, and texts bounded by
// what the device sent and by the blocks they go into.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "driver/core/CLLDMemoryManager.h"
#include "driver/core/KQDrvByteOrder.h"
#include "driver/core/driver_state.h"
#include "driver/core/test_seams.h"
#include "driver/io/IoObject.h"
#include "driver/models/CScanner.h"
#include "tests/driver/api/api_fixture.h"

using namespace kqsim;

namespace {

// A profile, the features of its model object, and what its record shows
// beyond the plain copies of inquiry bytes.
struct AbilityProfile {
    const char *name;
    std::function<void(SimulatedScannerSetup &)> build;
    std::vector<Device_Features> features;  // ended by 0 when handed over
};

// Sets the first and last element of each run so that a wrong stride shows: the six 3-byte
// dimensions start at 18 and end at 18 + 3 * 5 = 33, the six 2-byte ones start at 36 and end at 36
// + 2 * 5 = 46.
SimulatedScannerSetup DuplexAdf(SimulatedScannerSetup s)
{
    ScannerProfile &p = s.profile;
    uint8_t *h = p.head;
    WriteBE24(h + 18, 0x010203);
    WriteBE24(h + 33, 0x0A0B0C);
    WriteBE16(h + 36, 1111);
    WriteBE16(h + 46, 2222);
    h[51] = 0x01;
    h[52] = 0x11;
    h[53] = 0xBF;
    WriteBE16(h + 56, 0x1000);
    h[76] = 3;
    h[77] = 4;
    h[78] = 0;  // falls back to byte 71
    h[79] = 5;
    h[88] = 0x84;
    h[93] = 0xC0;
    h[97] = 0x10;
    h[98] = 0x40;
    // Each of the nine bytes holds its own offset, so a copy shifted by one cannot match.
    for (int i = 103; i <= 111; ++i) h[i] = static_cast<uint8_t>(i);
    WriteBE16(h + 121, 0x1234);
    WriteBE16(h + 123, 0x5678);
    p.bHalftoneCount = 3;
    p.bHalftones[0] = 1;
    p.bHalftones[1] = 2;
    p.bHalftones[2] = 3;
    p.bSecondListCount = 2;
    p.bSecondList[0] = 9;
    p.bSecondList[1] = 8;
    WriteBE16(p.ext + 2, 1200);
    p.ext[6] = 0x81;
    p.ext[7] = 0x5A;
    // The list at the position of bytes 48-49: its count byte.
    PatchInquiryBE16(&p, 48, 1000);
    // With 1000 stored at bytes 48-49, the 7 placed at position 1000 is what bListCount must show.
    PatchInquiry(&p, 1000, 7);
    return s;
}

SimulatedScannerSetup FlatbedFixedBoundaries(SimulatedScannerSetup s)
{
    ScannerProfile &p = s.profile;
    WriteBE16(p.head + 54, 0x00A0);
    // 0x80 marks the extended table as present, which is why the 2400 written to it below is
    // expected in the record.
    p.head[125] = 0x80 | 0x02;
    std::strcpy(p.szVendor, "FLAT");
    std::strcpy(p.szModel, "Flatbed One");
    std::strcpy(p.szRevision, "");
    WriteBE16(p.ext + 2, 2400);
    return s;
}

SimulatedScannerSetup WideGammaJpeg(SimulatedScannerSetup s)
{
    ScannerProfile &p = s.profile;
    p.head[51] = 0xFF;
    p.head[52] = 0x11;
    p.head[53] = 0x11;
    p.head[120] = 0x1F;
    // The table still gets 999 and 0x77 below, so a driver that ignored the cleared 0x80 flag
    // would show them instead of 0.
    p.head[125] = 0x00;  // no extended table: its fields read 0
    WriteBE16(p.ext + 2, 999);
    p.ext[7] = 0x77;
    p.bSecondListCount = 8;
    for (uint8_t i = 0; i < 8; ++i) p.bSecondList[i] = static_cast<uint8_t>(0x40 + i);
    s.blClock = false;
    return s;
}

// The feature numbers change what the record must show: 28 replaces the pixel boundary bytes with
// fixed values, 30 lets a list position of 0 be read, 66 makes the minimum resolution 75, and 64
// takes the bits 0x11000 out of the image abilities.
const AbilityProfile kProfiles[] = {
    {"DuplexAdf", [](SimulatedScannerSetup &s) { s = DuplexAdf(s); }, {}},
    {"FlatbedFixedBoundaries", [](SimulatedScannerSetup &s) { s = FlatbedFixedBoundaries(s); }, {28, 30, 66}},
    {"WideGammaJpeg", [](SimulatedScannerSetup &s) { s = WideGammaJpeg(s); }, {64}},
};

bool Has(const std::vector<Device_Features> &features, Device_Features id)
{
    for (Device_Features f : features)
        if (f == id) return true;
    return false;
}

// Opens a scanner with the case's profile and keeps a second copy of its inquiry record, built
// from the profile and not taken from the driver, as the source of the expected values.
class AbilityProfileTest : public FrontCaseTest<AbilityProfile> {
protected:
    void SetUp() override
    {
        FrontCaseTest::SetUp();
        SimulatedScannerSetup setup;
        TheCase().build(setup);
        features_ = TheCase().features;
        // The terminator is added before data() is taken, since growing the vector could move its
        // storage; as a member the list also outlives SetUp.
        features_.push_back(0);
        StartOpen(setup, features_.data());
        BuildInquiryRecord(scanner->Profile(), record_);
        // Byte 0 of this word serves as a list count in the feature 30 branch of the test, so the
        // expected record needs the echo too.
        WriteBE16(record_, kControlWord);  // the device echoes the control id
    }
    uint8_t Byte(uint32_t at) const { return record_[at]; }
    uint16_t Word(uint32_t at) const { return ReadBE16(record_ + at); }
    std::string TextAt(uint32_t at) const { return reinterpret_cast<const char *>(record_ + at); }

    std::vector<Device_Features> features_;
    uint8_t record_[kInquiryRecordSize];
};

}  // namespace

TEST_P(AbilityProfileTest, FieldsMatchTheProfile)
{
    const ScannerProfile &p = scanner->Profile();
    const std::vector<Device_Features> &f = TheCase().features;
    void *block = nullptr;
    ASSERT_EQ(KQGetDeviceAbility(0, &handle, &block), 0);
    ASSERT_NE(block, nullptr);
    const auto &a = *static_cast<const SCANNERDEVICEABILITY_VER200 *>(block);
    EXPECT_TRUE(Commands().empty()) << "no device command";

    EXPECT_EQ(a.Version, 200);
    EXPECT_EQ(a.Size, 242);
    EXPECT_STREQ(a.pszInquiryText[0], p.szVendor);
    EXPECT_STREQ(a.pszInquiryText[1], p.szModel);
    EXPECT_STREQ(a.pszInquiryText[2], p.szRevision);
    EXPECT_STREQ(a.pszInterface, Item()->pIoObject->szLinkText);
    EXPECT_STREQ(a.pszBus, Item()->pIoObject->szBusText);

    EXPECT_EQ(a.wBaseResolution, Word(16));
    for (uint32_t i = 0; i < 6; ++i) {
        // Array elements of the packed record may be misaligned, and the comparison macros take
        // references, so the values are copied to locals first.
        uint32_t dimension = a.dwDimension[i];
        uint16_t shortDimension = a.wDimension[i];
        EXPECT_EQ(dimension, ReadBE24(record_ + 18 + 3 * i)) << i;
        EXPECT_EQ(shortDimension, Word(36 + 2 * i)) << i;
    }
    EXPECT_EQ(a.bListCount, Word(48) != 0 ? Byte(Word(48)) : 0);
    uint32_t images = ReadBE24(record_ + 51);
    // For WideGammaJpeg bytes 51-53 read 0xFF1111, and without these two bits 0xFE0111 is left.
    if (Has(f, 64)) images &= ~0x11000u;
    EXPECT_EQ(a.dwImageAbilities, images);
    EXPECT_EQ(a.dwScanSources, Word(54));
    EXPECT_EQ(a.dwSpecialModes, Word(56));
    EXPECT_EQ(a.wMaxXResolution, Word(58));
    EXPECT_EQ(a.wMaxYResolution, Word(60));
    EXPECT_EQ(a.wMaxYResolutionFlatbed, Word(62));

    // The counted lists.
    if (Word(66) != 0) {
        EXPECT_EQ(a.bHalftoneCount, p.bHalftoneCount);
        EXPECT_EQ(0, std::memcmp(a.bHalftones, p.bHalftones, p.bHalftoneCount));
    } else if (Has(f, 30)) {
        // Position 0 is read like any other with this model.
        EXPECT_EQ(a.bHalftoneCount, std::min<uint8_t>(8, Byte(0)));
        // The entries follow the count byte, hence position 1; the count is capped at the eight
        // entries the field holds.
        EXPECT_EQ(0, std::memcmp(a.bHalftones, record_ + 1, a.bHalftoneCount));
    } else {
        EXPECT_EQ(a.bHalftoneCount, 0);
    }
    EXPECT_EQ(a.bSecondListCount, p.bSecondListCount);
    EXPECT_EQ(0, std::memcmp(a.bSecondList, p.bSecondList, p.bSecondListCount));

    const uint8_t fixed[6] = {8, 1, 1, 8, 8, 2};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(a.bPixelBoundary[i], Has(f, 28) ? fixed[i] : Byte(70 + i)) << i;
    EXPECT_EQ(a.bInquiry76, Byte(76));
    EXPECT_EQ(a.bInquiry77, Byte(77));
    for (uint32_t i = 0; i < 2; ++i) {
        uint8_t own = Byte(78 + i);
        // The device's own byte wins unless it is 0, then byte 71 or 72 stands in. DuplexAdf has 0
        // at 78 and 5 at 79, so it expects byte 71 first and 5 second.
        EXPECT_EQ(a.bPixelBoundaryExtra[i], Has(f, 28) ? 1 : own != 0 ? own : Byte(71 + i)) << i;
    }
    EXPECT_EQ(a.bYCCAbilities, Byte(93));
    EXPECT_EQ(a.wMinResolution, Has(f, 66) ? 75 : Word(94));
    EXPECT_EQ(0, std::memcmp(a.bPaddingColours, record_ + 103, 9));
    EXPECT_EQ(a.bInquiry97Bit4, (Byte(97) & 0x10) ? 1 : 0);
    EXPECT_EQ(a.wInquiry121, Word(121));
    EXPECT_EQ(a.wInquiry123, Word(123));
    const bool ext = (Byte(125) & 0x80) != 0;
    EXPECT_EQ(a.wMaxXResolutionFlatbed, ext ? ReadBE16(p.ext + 2) : 0);
    EXPECT_EQ(a.bExtendedByte7, ext ? p.ext[7] : 0);

    // The reserved bytes stay 0.
    const auto *bytes = static_cast<const uint8_t *>(block);
    // These are offsets into the 242-byte record, so moving or adding a field means revising them
    // along with the size checked above.
    for (uint32_t at : {82u, 83u, 85u, 86u, 87u, 106u, 184u}) EXPECT_EQ(bytes[at], 0) << at;
    for (uint32_t at = 148; at < 158; ++at) EXPECT_EQ(bytes[at], 0) << at;
    for (uint32_t at = 174; at < 178; ++at) EXPECT_EQ(bytes[at], 0) << at;
    for (uint32_t at = 186; at < 242; ++at) EXPECT_EQ(bytes[at], 0) << at;
}

INSTANTIATE_TEST_SUITE_P(Profiles, AbilityProfileTest, KQ_FRONTS_AND(kProfiles), FrontName());

namespace {

class AbilityTest : public FrontTest {
protected:
    // Returns a value, so it cannot use a fatal assertion: after a failed call it still returns
    // whatever the block pointer holds.
    const SCANNERDEVICEABILITY_VER200 *Get(void **block)
    {
        EXPECT_EQ(KQGetDeviceAbility(0, &handle, block), 0);
        return static_cast<const SCANNERDEVICEABILITY_VER200 *>(*block);
    }
};

}  // namespace

TEST_P(AbilityTest, RefillKeepsTheBlocksAndWritesNoPastThem)
{
    StartOpen();
    void *block = nullptr;
    auto *a = const_cast<SCANNERDEVICEABILITY_VER200 *>(Get(&block));
    char *vendor = a->pszInquiryText[0];
    // Measured after the first fill, so a refill that took new blocks or dropped old ones would
    // change it.
    const uint32_t used = pMemManager->Used();

    // Handed back: the same record and text blocks, refilled.
    std::memset(vendor, '?', std::strlen(vendor));
    // A stale value that the refill has to overwrite with the profile's 600.
    a->wMaxXResolution = 1;
    ASSERT_EQ(Get(&block), a);
    char *text0 = a->pszInquiryText[0];  // packed: copied before comparing
    EXPECT_EQ(text0, vendor);
    EXPECT_STREQ(vendor, "KQSIM");
    EXPECT_EQ(a->wMaxXResolution, 600);
    EXPECT_EQ(pMemManager->Used(), used);

    // A block too small for its text gets the text cut; a block the driver
    // did not hand out is not written; a missing one is made.
    char *small = static_cast<char *>(pMemManager->NewMem(4));
    // Has no terminating zero and differs from any bus text, so even a one-byte write into it is
    // noticed.
    char foreign[2] = {'x', 'y'};
    // The driver's block is freed before its pointer is replaced, as nothing else in the record
    // refers to it.
    pMemManager->DeleteMem(a->pszInquiryText[1]);
    a->pszInquiryText[1] = small;
    pMemManager->DeleteMem(a->pszBus);
    a->pszBus = foreign;
    pMemManager->DeleteMem(a->pszInquiryText[2]);
    a->pszInquiryText[2] = nullptr;
    ASSERT_EQ(Get(&block), a);
    char *text1 = a->pszInquiryText[1];
    char *bus = a->pszBus;
    char *text2 = a->pszInquiryText[2];
    EXPECT_EQ(text1, small);
    // Four bytes hold three characters of the model text and the terminating zero.
    EXPECT_STREQ(small, "Sim");
    EXPECT_EQ(bus, foreign);
    EXPECT_EQ(foreign[0], 'x');
    EXPECT_EQ(foreign[1], 'y');
    ASSERT_NE(text2, nullptr);
    EXPECT_STREQ(text2, "1.00");
    // The array lives on this test's stack, so the record must not keep pointing at it once the
    // test returns.
    a->pszBus = nullptr;
}

TEST_P(AbilityTest, TextsAndCountedTextsStopAtTheBytesTheDeviceSent)
{
    SimulatedScannerSetup setup;
    // 150 bytes: the vendor text (128-133) whole, the model text (134-154)
    // cut after "Simulated Duplex", the revision (155) beyond them. A
    // counted list pointed at 146 reads the 'p' there as its count and has
    // three bytes left.
    PatchInquiryBE16(&setup.profile, 3, 150);
    // The model text starts at 134, so 146 is its thirteenth character. 'p' is 112 as a count, far
    // above both the eight entries and the bytes at 147 to 149, and the bytes left decide: 3.
    PatchInquiryBE16(&setup.profile, 66, 146);
    setup.profile.head[125] = 0;
    StartOpen(setup);
    void *block = nullptr;
    const SCANNERDEVICEABILITY_VER200 *a = Get(&block);
    EXPECT_STREQ(a->pszInquiryText[0], "KQSIM");
    EXPECT_STREQ(a->pszInquiryText[1], "Simulated Duplex");
    EXPECT_STREQ(a->pszInquiryText[2], "");
    EXPECT_EQ(a->bHalftoneCount, 3);
    EXPECT_EQ(0, std::memcmp(a->bHalftones, "lex", 3));
    // Entries past the cut count must read 0, not whatever lay behind the data.
    for (int i = 3; i < 8; ++i) EXPECT_EQ(a->bHalftones[i], 0);
}

// With feature 35 the link text decides both texts. Case does not matter and more text may follow,
// as "usb unlink" gives "USB"; a link that is neither kind is passed on as it is, together with
// the object's own bus text.
TEST_P(AbilityTest, LinkTextsOfUsbAndVirtualDevices)
{
    static const Device_Features kUsbTexts[] = {35, 0};
    struct LinkCase {
        const char *link;
        const char *interfaceText;
        const char *bus;
    };
    StartOpen({}, kUsbTexts);
    IoObject *io = Item()->pIoObject;
    // A bus text unlike "USB" tells a copied text from a replaced one.
    std::strcpy(io->szBusText, "Bus-7");
    for (const LinkCase &c : {LinkCase{"usb unlink", "USB", "USB"}, LinkCase{"VIRTUAL", "virtual", "USB"},
                              LinkCase{"Serial", "Serial", "Bus-7"}}) {
        SCOPED_TRACE(c.link);
        std::strcpy(io->szLinkText, c.link);
        // Starts as null for each link, so no record from an earlier case is handed back for
        // refilling.
        void *block = nullptr;
        const SCANNERDEVICEABILITY_VER200 *a = Get(&block);
        EXPECT_STREQ(a->pszInterface, c.interfaceText);
        EXPECT_STREQ(a->pszBus, c.bus);
    }
}

TEST_P(AbilityTest, NoMemoryLeavesNoBlockBehind)
{
    StartOpen();
    const uint32_t used = pMemManager->Used();
    // A new record with its five texts takes six blocks, so these fail the first, the second and
    // the last of them, when there is nothing, one block or nearly everything to give back.
    for (int nth : {1, 2, 6}) {
        SCOPED_TRACE(nth);
        kq::seams::FailNthAllocation(nth);
        void *block = nullptr;
        EXPECT_EQ(KQGetDeviceAbility(0, &handle, &block), KQ_ERR_NO_MEMORY);
        // The caller's pointer must stay null, or it would refer to a record already released.
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(pMemManager->Used(), used);
    }
    // Disarms the failure before the remaining calls, so that their codes come from the bad
    // arguments and not from memory.
    kq::seams::FailNthAllocation(0);
    EXPECT_EQ(KQGetDeviceAbility(0, &handle, nullptr), KQ_ERR_PARAMETER);
    unsigned int unknown = 5;
    void *block = nullptr;
    EXPECT_EQ(KQGetDeviceAbility(0, &unknown, &block), KQ_ERR_NO_SCANNER);
}

INSTANTIATE_TEST_SUITE_P(Fronts, AbilityTest, KQ_FRONTS, FrontName());
