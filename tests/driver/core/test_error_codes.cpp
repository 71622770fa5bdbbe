/*
 * Pins down how driver failures turn into result codes and texts. The first tests check the error
 * table, both through KqErrorText and by row position. The later ones run small bodies through
 * KqRunBody and KqDeviceFunction and check which code comes out when an explicit failure, an old
 * device status and an old message compete.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "driver/api/api_frame.h"
#include "driver/core/kqobj.h"

struct CodeText {
    long code;
    const char *text;
};

class ErrorTableTest : public ::testing::TestWithParam<CodeText> {};

TEST_P(ErrorTableTest, CodeHasItsText)
{
    // The null check must stop the test before the comparison, because null is how a code without
    // a text is reported.
    const char *text = KqErrorText(GetParam().code);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, GetParam().text);
}

// Texts are compared byte for byte, odd spellings such as "unknow error" included, so changing one
// in the table alone breaks its row here.
INSTANTIATE_TEST_SUITE_P(
    AllRows, ErrorTableTest,
    ::testing::Values(
        CodeText{0, "OK"}, CodeText{-2000, "Driver Busy"}, CodeText{-2001, "Scanner Busy"},
        CodeText{-2003, "HandShake Time Out"}, CodeText{-2005, "Parameter Check Error"},
        CodeText{-2006, "Allocate Memory Failed"}, CodeText{-2008, "Scanner locked"},
        CodeText{-2009, "Scanner Warm up"}, CodeText{-2010, "Read Abort"}, CodeText{-2013, "Paper Jam"},
        CodeText{-2044, "Staple detected"}, CodeText{-2014, "ADF Cover Open"}, CodeText{-2033, "Occur skew"},
        CodeText{-3101, "Multiple feed"}, CodeText{-2018, "not find winaspi"}, CodeText{-2019, "not find scanner"},
        CodeText{-2021, "Back to Home Position Failed"}, CodeText{-2022, "end of page"},
        CodeText{-2023, "System error"}, CodeText{-2024, "Write NVRAM error"}, CodeText{-2999, "unknow error"},
        CodeText{-3003, "Flatbed DRAM Error"}, CodeText{-3004, "ADF DRAM Error"}, CodeText{-3005, "Flatbed Lamp Error"},
        CodeText{-3006, "ADF Lamp Error"}, CodeText{172, "Read data time out"}, CodeText{-3007, "Flatbed cover open"},
        CodeText{-2015, "No paper in ADF"}, CodeText{-60000, "EOP+Multifeed"}, CodeText{-60001, "EOP+Blank peper"}));

TEST(ErrorTable, HasThirtyTwoRowsInOrderEndingInTheEndRow)
{
    EXPECT_EQ(KQObj::ErrorTable[25].code, 172);
    // This text is not among the thirty pairs above. With it and the end row at index 31, the
    // table comes to 32 rows.
    EXPECT_STREQ(KQObj::ErrorTable[26].text, "Send data time out");
    EXPECT_EQ(KQObj::ErrorTable[31].code, 0xFFFF);
    EXPECT_STREQ(KQObj::ErrorTable[31].text, "");
    EXPECT_EQ(KqErrorText(-2020), nullptr);  // codes without a text
    EXPECT_EQ(KqErrorText(-2045), nullptr);
}

TEST(KQObj, StartsWithBothWordsClear)
{
    KQObj object;
    EXPECT_EQ(object.lErrorCode, 0);
    EXPECT_EQ(object.lReserved, 0);
}

TEST(GetLastStatusCode, PrefersTheStatusOverTheMessage)
{
    CScannerManagerScannerItem item;
    long code = 1;
    // Preset to true so that the false expected below must have been written by the call.
    bool isMessage = true;
    item.lLastStatus = -2013;
    item.lLastMessage = -3101;
    GetLastStatusCode(&item, &isMessage, &code);
    EXPECT_EQ(code, -2013);
    EXPECT_FALSE(isMessage);
    item.lLastStatus = 0;
    // The flag pointer is optional; the code must still arrive without it.
    GetLastStatusCode(&item, nullptr, &code);
    EXPECT_EQ(code, -3101);
    GetLastStatusCode(&item, &isMessage, &code);
    EXPECT_TRUE(isMessage);
}

// How a failure inside a body becomes the result of an exported function.
struct Precedence {
    const char *name;
    int32_t lastStatus;
    int32_t lastMessage;
    int how;  // 0 explicit -2019, 1 plain throw, 2 bad_alloc, 3 success 0
    long expected;
};

class ResultPrecedenceTest : public ::testing::TestWithParam<Precedence> {};

// An explicit code comes first, then the old status, then the old message. With a plain throw,
// -2013 and -3101 give -2013; 0 and -3101 give -3101; 0 and 0 give -2999, so a failure never
// returns 0. A bad_alloc gives -2006 despite the old status, and a normal return keeps its 0.
TEST_P(ResultPrecedenceTest, PicksTheRightCode)
{
    const Precedence &p = GetParam();
    CScannerManagerScannerItem item;
    // These stand for values left on the item by earlier work, set before the body runs.
    item.lLastStatus = p.lastStatus;
    item.lLastMessage = p.lastMessage;
    KqCall call;
    call.item = &item;
    long ret = KqRunBody(call, [&](KqCall &c) -> long {
        switch (p.how) {
        case 0: c.Fail(KQ_ERR_NO_SCANNER);
        case 1: KqThrow();
        case 2: throw std::bad_alloc();
        default: return 0;
        }
    });
    EXPECT_EQ(ret, p.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultPrecedenceTest,
                         ::testing::Values(Precedence{"ExplicitBeatsOldStatus", -2013, 0, 0, -2019},
                                           Precedence{"StatusWhenNoExplicit", -2013, -3101, 1, -2013},
                                           Precedence{"MessageWhenNoStatus", 0, -3101, 1, -3101},
                                           Precedence{"FailureNeverReadsAsSuccess", 0, 0, 1, -2999},
                                           Precedence{"AllocationFailure", -2013, 0, 2, -2006},
                                           Precedence{"SuccessIgnoresOldStatus", -2013, -3101, 3, 0}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(DeviceFunctionFrame, UnknownHandleGivesNotFindScanner)
{
    // Nothing here has opened a device, so the number 1 matches none. The frame must refuse it
    // before the body runs, while a null handle pointer is a parameter error instead.
    unsigned int handle = 1;
    bool ran = false;
    long ret = KqDeviceFunction("KQTest", &handle, [&](KqCall &) -> long {
        ran = true;
        return 0;
    });
    EXPECT_EQ(ret, KQ_ERR_NO_SCANNER);
    EXPECT_FALSE(ran);
    EXPECT_EQ(KqDeviceFunction("KQTest", nullptr, [](KqCall &) -> long { return 0; }), KQ_ERR_PARAMETER);
}
