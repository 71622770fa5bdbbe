/*
 * Checks the reader of the companion device file in three layers: the JSON parser, the device file
 * on disk, and the text of such a file. Parser cases load a text and compare the result and stop
 * position, or look up dotted paths in one loaded document. Disk cases point HOME at a temporary
 * directory, write Documents/Brox/Brox.json there and call ReadCompanionDeviceFile; text cases
 * hand a buffer and its length to ParseCompanionDeviceText. HOME belongs to the whole process, so
 * the fixture sets it again before each disk test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "driver/io/tcp/device_file.h"
#include "driver/io/tcp/mJSONParser.h"
#include "tests/support/temp_dir.h"

struct LoadCase {
    const char *name;
    const char *text;
    bool ok;
    long errorPosition;  // where parsing stopped, when it fails (-1: not checked)
};

class JsonLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(JsonLoadTest, LoadsOrStopsWhereTheTextGoesWrong)
{
    mJSONParser parser;
    // Starts at a value that no case expects, so a Load that leaves the position unwritten fails
    // the checks below instead of passing by luck.
    long position = -7;
    EXPECT_EQ(parser.Load(GetParam().text, &position), GetParam().ok);
    if (GetParam().ok) {
        // Success reports 0, not the length read: the five characters of " [ ] " give 0 as well.
        EXPECT_EQ(position, 0);
    } else if (GetParam().errorPosition >= 0) {
        EXPECT_EQ(position, GetParam().errorPosition);
    }
}

// Positions count characters from 0. In the TrailingText case the closing brace is at 6, the space
// at 7 and the stray x at 8; in the Tab case the tab follows the colon at 4, so parsing stops at
// 5. Spaces between tokens are accepted, a tab is not. A string alone is refused at 0 because the
// top level has to be an object or an array. The raw strings keep their backslashes, so the parser
// itself sees the bad escapes.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonLoadTest,
    ::testing::Values(LoadCase{"EmptyObject", "{}", true, 0}, LoadCase{"EmptyArray", " [ ] ", true, 0},
                      LoadCase{"Members", R"({"a": 1, "b" : "x", "c":[true,false,null], "d":{"e":-1.5e+3}})", true, 0},
                      LoadCase{"EmptyText", "", false, 0}, LoadCase{"TopLevelString", R"("x")", false, 0},
                      LoadCase{"TrailingText", R"({"a":1} x)", false, 8}, LoadCase{"Tab", "{\"a\":\t1}", false, 5},
                      LoadCase{"LeadingZero", R"({"a":01})", false, -1}, LoadCase{"NumberAtEnd", R"([1)", false, -1},
                      LoadCase{"BadEscape", R"({"a":"\q"})", false, -1},
                      LoadCase{"ShortUnicodeEscape", R"({"a":"\u12"})", false, -1},
                      LoadCase{"ControlCharInString", "{\"a\":\"\x01\"}", false, -1},
                      LoadCase{"UnterminatedString", R"({"a":"abc)", false, -1},
                      LoadCase{"MissingColon", R"({"a" 1})", false, -1}, LoadCase{"Tru", R"({"a":tru})", false, -1},
                      LoadCase{"TrailingComma", R"([1,])", false, -1}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(JsonLoad, DeepNestingIsRefusedNotRecursedWithoutBound)
{
    // The brackets are never closed, so the text has to fail in any case; the point is that Load
    // comes back with false instead of using up the stack.
    std::string deep(100000, '[');
    mJSONParser parser;
    long position = 0;
    EXPECT_FALSE(parser.Load(deep.c_str(), &position));
    // The limit is inclusive: exactly kMaxDepth nested arrays still load.
    std::string fine = std::string(mJSONParser::kMaxDepth, '[') + std::string(mJSONParser::kMaxDepth, ']');
    EXPECT_TRUE(parser.Load(fine.c_str(), &position));
}

// One lookup. The value is the text expected back, and the type is the parser's code for it: the
// cases show 1 for an array, 2 for an object, 3 for a string, 4 for true, 5 for a number and 6 for
// null.
struct QueryCase {
    const char *path;
    bool found;
    const char *value;
    int type;
};

class JsonQueryTest : public ::testing::TestWithParam<QueryCase> {
protected:
    void SetUp() override
    {
        // The list holds the numbers 0 to 11 and then a string at index 12, so a lookup has to
        // read both digits of the index. The key "a" stands before "ab" to show that keys are
        // compared whole. Passing nullptr shows that the position is optional.
        ASSERT_TRUE(parser.Load(R"({"a":{"b":"inner","c":[1,2]},"list":[0,1,2,3,4,5,6,7,8,9,10,11,"twelve"],)"
                                R"("q":"say \"hi\"","n":null,"t":true,"ab":"prefix"})",
                                nullptr));
    }
    mJSONParser parser;
};

TEST_P(JsonQueryTest, FindsByDottedPath)
{
    char *value = nullptr;
    int type = 0;
    ASSERT_EQ(parser.GetKeyValue(GetParam().path, &value, &type), GetParam().found) << GetParam().path;
    // A failed lookup has no value to compare; value would still be the null set above.
    if (!GetParam().found) return;
    EXPECT_STREQ(value, GetParam().value);
    EXPECT_EQ(type, GetParam().type);
}

// Values come back as their text in the document: an array or object with its brackets, and the
// string under "q" with its backslashes still in place, but without the outer quotes. An index one
// past the end, an unclosed or non-numeric index, a step into a string (a.b.c) and an empty path
// all count as not found.
INSTANTIATE_TEST_SUITE_P(Paths, JsonQueryTest,
                         ::testing::Values(QueryCase{"a.b", true, "inner", 3}, QueryCase{"list[12]", true, "twelve", 3},
                                           QueryCase{"list[0]", true, "0", 5}, QueryCase{"a.c", true, "[1,2]", 1},
                                           QueryCase{"a", true, R"({"b":"inner","c":[1,2]})", 2},
                                           QueryCase{"q", true, R"(say \"hi\")", 3}, QueryCase{"n", true, "null", 6},
                                           QueryCase{"t", true, "true", 4}, QueryCase{"ab", true, "prefix", 3},
                                           QueryCase{"list[13]", false, nullptr, 0},
                                           QueryCase{"list[1", false, nullptr, 0},
                                           QueryCase{"list[x]", false, nullptr, 0},
                                           QueryCase{"missing", false, nullptr, 0},
                                           QueryCase{"a.b.c", false, nullptr, 0}, QueryCase{"", false, nullptr, 0}));

// The device file reader, end to end under a private HOME.
class DeviceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument replaces an existing HOME. This also undoes the unsetenv of an earlier
        // test in the same process.
        setenv("HOME", home.path().c_str(), 1);
        // mkdir makes one level at a time, so the parent has to come first.
        mkdir((home.path() + "/Documents").c_str(), 0700);
        mkdir((home.path() + "/Documents/Brox").c_str(), 0700);
    }
    void Write(const std::string &text) { home.Write("Documents/Brox/Brox.json", text); }
    TempDir home;
};

// Mixes the two forms an id may take: VID is a quoted text and PID a bare number. The CR LF line
// ends and leading spaces check that the parser skips them between tokens.
const char kGoodFile[] =
    "{\r\n \"VendorName\": \"Acme\",\r\n \"ProductName\": \"Scan 9\",\r\n \"SerialNo\": \"SN123\",\r\n"
    " \"VID\": \"04f3\",\r\n \"PID\": 4,\r\n \"IpAddr\": \"127.0.0.1\",\r\n \"ScSiPort\": 20035,\r\n"
    " \"DeviceType\": 1\r\n}\r\n";

TEST_F(DeviceFileTest, ReadsEveryKeyAcrossCrLfLines)
{
    Write(kGoodFile);
    CompanionDeviceFile file{};
    ASSERT_TRUE(ReadCompanionDeviceFile(&file));
    EXPECT_STREQ(file.VendorName, "Acme");
    EXPECT_STREQ(file.ModelName, "Scan 9");
    EXPECT_STREQ(file.SerialNumber, "SN123");
    // The quoted id is read as hexadecimal without a 0x prefix.
    EXPECT_EQ(file.VID, 0x04F3);
    EXPECT_EQ(file.PID, 0x0004);
    EXPECT_STREQ(file.szServiceAddress, "127.0.0.1");
    EXPECT_EQ(file.wServicePort, 20035);
    EXPECT_EQ(file.dwDeviceType, 1u);
}

TEST_F(DeviceFileTest, MissingHomeFileOrEmptyFileListsNothing)
{
    CompanionDeviceFile file{};
    EXPECT_FALSE(ReadCompanionDeviceFile(&file));  // no file yet
    Write("");
    EXPECT_FALSE(ReadCompanionDeviceFile(&file));
    Write(kGoodFile);
    // The good file is still in place, so only the missing HOME can make this last read fail.
    unsetenv("HOME");
    EXPECT_FALSE(ReadCompanionDeviceFile(&file));
}

TEST_F(DeviceFileTest, OverLargeFileIsRefused)
{
    // The vendor text alone is as long as the limit; the key, quotes and braces around it put the
    // file 17 bytes over.
    Write("{\"VendorName\":\"" + std::string(kMaxCompanionDeviceFileBytes, 'v') + "\"}");
    CompanionDeviceFile file{};
    EXPECT_FALSE(ReadCompanionDeviceFile(&file));
}

TEST_F(DeviceFileTest, PipeInPlaceOfTheFileIsRefusedWithoutWaitingForAWriter)
{
    const std::string path = home.File("Documents/Brox/Brox.json");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer opens it. The read runs on its own
    // thread so that the test can give up waiting.
    auto read = std::async(std::launch::async, [] {
        CompanionDeviceFile file{};
        return ReadCompanionDeviceFile(&file);
    });
    // FAIL returns from the test, and the destructor of a future from std::async waits for its
    // thread. A reader still blocked would hang the test there, so a writer is opened first to
    // release it.
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the reader go, so that the test ends.
        int writer = open(path.c_str(), O_WRONLY);
        if (writer >= 0) close(writer);
        FAIL() << "the reader waits for a writer of the pipe";
    }
    EXPECT_FALSE(read.get());
}

struct FileCase {
    const char *name;
    // A std::string rather than a char pointer, because one case carries a NUL inside its text.
    std::string text;
    bool ok;
};

// Builds a device file on one line. vid and port are pasted in as they are, so the caller picks a
// JSON number (1) or a quoted text ("\"1a\""); extra has to bring its own leading comma. Nothing
// is escaped.
std::string Device(const std::string &vendor, const std::string &serial, const std::string &vid,
                   const std::string &address, const std::string &port, const std::string &extra = "")
{
    return "{\"VendorName\":\"" + vendor + "\",\"ProductName\":\"P\",\"SerialNo\":\"" + serial + "\",\"VID\":" + vid +
           ",\"PID\":\"1\",\"IpAddr\":\"" + address + "\",\"ScSiPort\":" + port + extra + "}";
}

class DeviceTextTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(DeviceTextTest, AcceptsOrRefuses)
{
    CompanionDeviceFile file{};
    EXPECT_EQ(ParseCompanionDeviceText(GetParam().text.data(), GetParam().text.size(), &file), GetParam().ok);
}

// Numbers are tried at their edges: port 65535 passes and 65536 fails, and the VID text 10000 is
// hexadecimal for 65536, one more than 16 bits hold. The overlong address has 17 characters where
// a dotted address needs at most 15. A long vendor name is shortened, but a long serial number
// refuses the file. The NUL case passes its length of 19, since a string built from the pointer
// alone would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Files, DeviceTextTest,
    ::testing::Values(FileCase{"Plain", Device("V", "S", "\"1a\"", "10.0.0.1", "1"), true},
                      FileCase{"NoDeviceTypeIsZero", Device("V", "S", "1", "10.0.0.1", "65535"), true},
                      FileCase{"MissingKey", R"({"VendorName":"V"})", false},
                      FileCase{"Tabs", "{\t\"VendorName\":\"V\"}", false},
                      FileCase{"PortTooLarge", Device("V", "S", "1", "10.0.0.1", "65536"), false},
                      FileCase{"NegativePort", Device("V", "S", "1", "10.0.0.1", "-1"), false},
                      FileCase{"VidTooLarge", Device("V", "S", "\"10000\"", "10.0.0.1", "1"), false},
                      FileCase{"VidNotHex", Device("V", "S", "\"zz\"", "10.0.0.1", "1"), false},
                      FileCase{"AddressNotIPv4", Device("V", "S", "1", "localhost", "1"), false},
                      FileCase{"AddressOctetTooLarge", Device("V", "S", "1", "10.0.0.256", "1"), false},
                      FileCase{"AddressTooLong", Device("V", "S", "1", "0010.0000.0000.01", "1"), false},
                      FileCase{"LongVendorIsCut", Device(std::string(200, 'v'), "S", "1", "10.0.0.1", "1"), true},
                      FileCase{"LongSerialIsRefused", Device("V", std::string(128, 's'), "1", "10.0.0.1", "1"), false},
                      FileCase{"EmbeddedNul", std::string("{\"VendorName\":\"V\0\"}", 19), false}),
    [](const auto &p) { return std::string(p.param.name); });

struct DeviceTypeCase {
    const char *name;
    const char *value;
    bool smallChunks;  // reads as 1: 64 KiB bulk-in chunks
};

class DeviceTypeTest : public ::testing::TestWithParam<DeviceTypeCase> {};

// The optional key only picks the chunk size: whatever it holds, the device
// is listed.
TEST_P(DeviceTypeTest, PicksTheChunkSizeAndNeverRefusesTheDevice)
{
    // The value goes in as raw JSON, so a case that means text brings its own quotes.
    std::string text = Device("V", "S", "1", "10.0.0.1", "1", std::string(",\"DeviceType\":") + GetParam().value);
    CompanionDeviceFile file{};
    ASSERT_TRUE(ParseCompanionDeviceText(text.data(), text.size(), &file));
    // Compares only whether the type is 1; what the other values are stored as is left open.
    EXPECT_EQ(file.dwDeviceType == 1, GetParam().smallChunks);
}

// 4294967297 is 2^32 + 1 and would turn into 1 if it were cut to 32 bits, which would wrongly pick
// the small chunks. The Huge value does not fit in 64 bits either.
INSTANTIATE_TEST_SUITE_P(Values, DeviceTypeTest,
                         ::testing::Values(DeviceTypeCase{"One", "1", true}, DeviceTypeCase{"OneAsText", "\"1\"", true},
                                           DeviceTypeCase{"Two", "2", false}, DeviceTypeCase{"Negative", "-1", false},
                                           DeviceTypeCase{"Fraction", "2.5", false},
                                           DeviceTypeCase{"Text", "\"usb\"", false},
                                           DeviceTypeCase{"Huge", "99999999999999999999", false},
                                           DeviceTypeCase{"OneAbove32Bits", "4294967297", false},
                                           DeviceTypeCase{"Null", "null", false}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(DeviceText, LongVendorFillsItsFieldAndEndsInNul)
{
    std::string text = Device(std::string(200, 'v'), "S", "1", "10.0.0.1", "1");
    CompanionDeviceFile file{};
    ASSERT_TRUE(ParseCompanionDeviceText(text.data(), text.size(), &file));
    // Of 200 characters 63 are kept, and the NUL after them ends the string.
    EXPECT_EQ(std::string(file.VendorName), std::string(63, 'v'));
}

// Exactly four numbers are needed, none of them empty, with no space before or after.
TEST(DottedIPv4, Forms)
{
    EXPECT_TRUE(IsDottedIPv4("0.0.0.0"));
    EXPECT_TRUE(IsDottedIPv4("255.255.255.255"));
    EXPECT_FALSE(IsDottedIPv4("1.2.3"));
    EXPECT_FALSE(IsDottedIPv4("1.2.3.4.5"));
    EXPECT_FALSE(IsDottedIPv4("1..3.4"));
    EXPECT_FALSE(IsDottedIPv4(" 1.2.3.4"));
    EXPECT_FALSE(IsDottedIPv4("1.2.3.4 "));
}
