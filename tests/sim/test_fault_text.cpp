// Faults in words, as the companion program's --fault takes them.
#include <gtest/gtest.h>

#include <string>

#include "sim/fault_text.h"

namespace {

using kqsim::Fault;
using kqsim::FaultKind;
using kqsim::FaultTrigger;
using kqsim::SheetSide;
using Kind = FaultTrigger::Kind;

// One fault text and what it must parse to. The trigger kind decides which of the numbers the test
// compares; rows that leave out the last two fields expect the front side and a single occurrence.
struct FaultCase {
    const char *text;
    FaultKind what;
    Kind when;
    uint32_t dwNumber;  // command index, data type, or sheet
    uint64_t qwAt;      // page point; or the opcode of an AfterSide / DataType trigger
    SheetSide side = SheetSide::Front;
    uint32_t dwTimes = 1;
};

// The rows mix decimal and hexadecimal numbers on purpose: 0x10 in a page point must come out as
// 16. A data type without ":read" or ":send" expects opcode 0.
const FaultCase kFaults[] = {
    // The shortest form: the middle of the first sheet's front.
    {"jam", FaultKind::Sense, Kind::PageData, 1, kqsim::kSideMiddle},
    // A blank page comes with a side's last data.
    {"blank-page", FaultKind::Sense, Kind::PageData, 1, kqsim::kSideEnd},
    {"multi-feed,page=2", FaultKind::Sense, Kind::PageData, 2, kqsim::kSideMiddle},
    {"skew,page=3:rear:4096", FaultKind::Sense, Kind::PageData, 3, 4096, SheetSide::Rear},
    {"cover-open,page=1:front:0x10", FaultKind::Sense, Kind::PageData, 1, 16},
    {"no-paper,page-end=2:rear", FaultKind::Sense, Kind::PageData, 2, kqsim::kSideEnd, SheetSide::Rear},
    {"hardware-cancel,page=1:front:end", FaultKind::Sense, Kind::PageData, 1, kqsim::kSideEnd},
    {"busy,command=3", FaultKind::Sense, Kind::CommandIndex, 3, 0},
    {"warm-up,command=0,times=4", FaultKind::Sense, Kind::CommandIndex, 0, 0, SheetSide::Front, 4},
    {"wrong-id,type=0x69", FaultKind::WrongControlIdInStatus, Kind::DataType, 0x69, 0},
    {"wrong-data-id,type=0x69:read", FaultKind::WrongControlIdInData, Kind::DataType, 0x69, kOpRead},
    {"status=0x08,type=0x81:send", FaultKind::UndefinedStatus, Kind::DataType, 0x81, kOpSend},
    {"delay=2500,times=3", FaultKind::Delay, Kind::PageData, 1, kqsim::kSideMiddle, SheetSide::Front, 3},
    {"drop,release=1", FaultKind::DropConnection, Kind::AfterSide, 1, kOpReleaseUnit},
    {"jam,media-check=2:rear", FaultKind::Sense, Kind::AfterSide, 2, kOpMediaCheck, SheetSide::Rear},
};

// Parses each row and checks kind, trigger and repeat count first, then the fields that belong to
// the trigger.
TEST(FaultText, ParsesEveryKindAndTrigger)
{
    for (const FaultCase &c : kFaults) {
        SCOPED_TRACE(c.text);
        std::string error;
        std::optional<Fault> fault = kqsim::ParseFault(c.text, &error);
        ASSERT_TRUE(fault.has_value()) << error;
        EXPECT_EQ(fault->what.kind, c.what);
        EXPECT_EQ(fault->when.kind, c.when);
        EXPECT_EQ(fault->dwTimes, c.dwTimes);
        // Only the fields of the expected trigger are compared, because dwNumber and qwAt mean
        // something different for each kind.
        switch (c.when) {
        case Kind::CommandIndex: EXPECT_EQ(fault->when.dwCommandIndex, c.dwNumber); break;
        case Kind::DataType:
            EXPECT_EQ(fault->when.wDataType, c.dwNumber);
            // qwAt holds an opcode here, not a place on the page: "type=0x81:send" must yield
            // kOpSend.
            EXPECT_EQ(fault->when.bOpcode, c.qwAt);
            break;
        case Kind::PageData:
            EXPECT_EQ(fault->when.dwPage, c.dwNumber);
            EXPECT_EQ(fault->when.side, c.side);
            EXPECT_EQ(fault->when.qwAfterBytes, c.qwAt);
            break;
        case Kind::AfterSide:
            EXPECT_EQ(fault->when.dwPage, c.dwNumber);
            EXPECT_EQ(fault->when.side, c.side);
            // The opcode comes from the key word itself: "release=1" gives kOpReleaseUnit and
            // "media-check=2:rear" gives kOpMediaCheck.
            EXPECT_EQ(fault->when.bOpcode, c.qwAt);
            break;
        // Listed so that a table row with this kind fails loudly instead of passing without its
        // trigger being compared.
        case Kind::Opcode: FAIL() << "no fault text makes an operation trigger"; break;
        }
    }
}

// Ties each condition word to the sense record of the same condition by comparing key, ASC and
// ASCQ. The words are given bare, so the default trigger applies.
TEST(FaultText, TheConditionsAreTheirSenseRecords)
{
    const std::pair<const char *, kqsim::SenseCondition> kConditions[] = {
        {"jam", kqsim::PaperJam()}, {"cover-open", kqsim::CoverOpen()}, {"multi-feed", kqsim::MultiFeed()},
        {"skew", kqsim::Skew()},    {"no-paper", kqsim::NoPaper()},     {"hardware-cancel", kqsim::HardwareCancel()},
        {"busy", kqsim::Busy()},    {"warm-up", kqsim::WarmUp()},       {"blank-page", kqsim::BlankPage()},
    };
    for (const auto &[text, sense] : kConditions) {
        SCOPED_TRACE(text);
        // The error pointer may be null when the caller doesn't want the reason.
        std::optional<Fault> fault = kqsim::ParseFault(text, nullptr);
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->what.sense.bSenseKey, sense.bSenseKey);
        EXPECT_EQ(fault->what.sense.bAsc, sense.bAsc);
        EXPECT_EQ(fault->what.sense.bAscq, sense.bAscq);
    }
    // These two faults carry a number of their own instead of a sense record, one written in
    // hexadecimal and one in decimal.
    EXPECT_EQ(kqsim::ParseFault("status=0x44", nullptr)->what.bStatus, 0x44);
    EXPECT_EQ(kqsim::ParseFault("delay=750", nullptr)->what.dwDelayMs, 750u);
}

TEST(FaultText, RefusesWhatItCannotDoWithAReason)
{
    // Many entries sit just past a limit: 256 is one more than a byte holds, 0x10000 one more than
    // a 16-bit data type, and 0 is too low for a sheet or a repeat count. Others repeat a key,
    // name two triggers or add a part too many.
    const char *kBad[] = {
        "",                    // nothing
        "fire",                // no such fault
        "status=0",            // good is no fault
        "status=2",            // nor is a check condition
        "status=256",          // not a byte
        "delay=",              // no time
        "delay=600001",        // longer than any device would wait
        "jam,page=0",          // sheets count from 1
        "jam,page=1:left",     // no such side
        "jam,page=1:front:x",  // no such place
        "jam,page=1:front:1:2",
        "jam,command=-1",
        "jam,type=0x10000",
        "jam,type=0x00:write",
        "jam,times=0",
        "jam,times=2,times=3",
        "jam,page=1,command=2",  // one trigger per fault
        "jam,when=3",
    };
    for (const char *text : kBad) {
        SCOPED_TRACE(text);
        // The string is new for each text, so a reason found in it must come from this parse.
        std::string error;
        EXPECT_FALSE(kqsim::ParseFault(text, &error).has_value());
        EXPECT_FALSE(error.empty());
    }
}

TEST(FaultText, TheHelpTextFitsAndNamesEveryFault)
{
    const std::string help = kqsim::FaultHelp();
    // Measures each line without its newline. A last line left open would make find return npos,
    // and end + 1 would wrap to 0 and restart the walk, so the assertion has to stop it.
    for (size_t from = 0, end; from < help.size(); from = end + 1) {
        end = help.find('\n', from);
        ASSERT_NE(end, std::string::npos) << "each line ends in a newline";
        EXPECT_LE(end - from, 80u) << help.substr(from, end - from);
    }
    // Words ending in "=" are those that take a value; searching with the sign keeps a plain
    // mention of, say, "page" in a sentence from counting as the key.
    for (const char *word :
         {"jam",      "cover-open", "multi-feed", "skew",          "hardware-cancel", "no-paper",     "busy",
          "warm-up",  "blank-page", "wrong-id",   "wrong-data-id", "status=",         "delay=",       "drop",
          "command=", "type=",      "page=",      "page-end=",     "release=",        "media-check=", "times="})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
