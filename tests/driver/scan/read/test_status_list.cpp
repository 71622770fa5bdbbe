/*
 * Checks how one status value, one message value and three end flags expand into an ordered,
 * six-entry STATUSLIST. Each StatusCase row feeds AnalyzeStatusToList once, and the test compares
 * version, size, codes and reserved bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/scan/read/StatusList.h"

struct StatusCase {
    const char *name;
    long status, message;
    int eop, eof, eos;
    std::vector<long> codes;
};

class StatusListTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusListTest, ExpandsInOrder)
{
    const StatusCase &c = GetParam();
    STATUSLIST list;
    // The non-zero filler makes an entry or reserved byte that the call leaves unwritten fail the
    // zero checks below.
    std::memset(&list, 0xAB, sizeof list);
    AnalyzeStatusToList(c.status, c.message, c.eop, c.eof, c.eos, &list);
    EXPECT_EQ(list.wVersion, 200);
    EXPECT_EQ(list.wSize, 88);
    std::vector<long> codes(c.codes);
    codes.resize(6, 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list.lCode[i], codes[i]) << "entry " << i;
    for (uint8_t b : list.Reserved56) EXPECT_EQ(b, 0);
}

// Status codes come first, then message codes, then eos, eof and eop. Repeats stay: -2013 with
// -60001 and eop gives -2013, -2022, -2039, -2022.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusListTest,
    ::testing::Values(StatusCase{"Nothing", 0, 0, 0, 0, 0, {}},
                      StatusCase{"AbortAtEndOfPage", -2010, 0, 1, 0, 0, {-2010, -2022}},
                      StatusCase{"CombinedMessage", 0, -60000, 0, 0, 0, {-2022, -3101}},
                      StatusCase{"StatusCombinedMessageAndEnd", -2013, -60001, 1, 0, 0, {-2013, -2022, -2039, -2022}},
                      StatusCase{"UnknownCombinedStatus", -60005, 0, 0, 1, 0, {-2038}},
                      StatusCase{"AllEnds", 0, -3101, 1, 1, 1, {-3101, -2045, -2038, -2022}},
                      StatusCase{"CombinedStatus", -60000, -2033, 1, 0, 0, {-2022, -3101, -2033, -2022}}),
    [](const auto &p) { return std::string(p.param.name); });
