// A batch of 200 sheets through pipes small enough to spill into a file:
// every page is delivered whole and in order, and memory stays flat.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/e2e/scan_fixture.h"

namespace {

// Open files of this process under a directory.
size_t OpenFilesUnder(const std::string &dir)
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) {
            char target[512];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
            if (len <= 0) continue;
            target[len] = '\0';
            if (std::string(target).rfind(dir, 0) == 0) ++n;
        }
        closedir(d);
    }
    return n;
}

class LongBatchTest : public ScanTest {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        setenv("TMPDIR", spill_.path().c_str(), 1);
    }
    void TearDown() override
    {
        ScanTest::TearDown();
        unsetenv("TMPDIR");
    }
    TempDir spill_;
};

TEST_F(LongBatchTest, TwoHundredPagesThroughDiskPipesAllArriveWithFlatMemory)
{
    constexpr uint32_t kSheets = 200;
    constexpr uint32_t kWarmPages = 20;
    FeederSetup feeder;
    feeder.transfer = Transfer::RawByConfig;
    feeder.dwSheets = kSheets;
    StartScanner(feeder);
    PageRequest request;
    request.dwPixels = 640;
    request.dwLines = 800;
    request.dwCacheSize = 64 * 1024;  // far below one page: the pipes go to disk
    SetRequest(request);
    const uint64_t pageBytes = uint64_t{request.dwPixels} * request.dwLines;

    [[maybe_unused]] uint64_t residentWarm = 0;
    uint32_t delivered = 0;
    size_t spilled = 0;
    for (;;) {
        ScannedPage page;
        if (!ScanPage(65536, &page)) break;
        ++delivered;
        EXPECT_EQ(page.lStopResult, 0) << "page " << delivered;
        EXPECT_EQ(page.data.size(), pageBytes) << "page " << delivered;
        EXPECT_TRUE(!page.calls.empty() && page.calls.back().Has(KQ_ERR_END_OF_PAGE)) << "page " << delivered;
        if (delivered % 50 == 1) {
            std::optional<kqsim::SideImage> side = Reference(delivered);
            ASSERT_TRUE(side.has_value());
            EXPECT_TRUE(page.data == side->bytes) << "page " << delivered << " is not the device's";
        }
        if (delivered == 1) spilled = OpenFilesUnder(spill_.path());
        if (delivered == kWarmPages) residentWarm = ResidentBytes();
        if (!JobRunning()) break;
    }
    EXPECT_EQ(delivered, kSheets);
    EXPECT_GT(spilled, 0u) << "no pipe went to disk";
#if !defined(__SANITIZE_ADDRESS__)
    const uint64_t residentEnd = ResidentBytes();
    // 180 more pages of 512 KiB: holding on to even a tenth of them shows.
    // (AddressSanitizer keeps freed blocks in quarantine, and finds leaks
    // itself.)
    EXPECT_LT(residentEnd, residentWarm + 8 * 1024 * 1024)
        << "resident memory grew from " << residentWarm << " to " << residentEnd;
#endif
    EXPECT_EQ(OpenFilesUnder(spill_.path()), 0u) << "the job end closes the pipes' files";
}

}  // namespace
