/*
 * Runs image processing chains built from stages that only copy, so the output bytes equal the
 * input and the tests see the chain's own behaviour. A chain is built by Initialize from an array
 * of stage entries, fed through Process, and read back through the returned pointer and size or
 * through GetStageResult. A failure in Initialize or in a stage stays with the chain and makes
 * later Process calls fail, until Initialize is called again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/image/CImageProcess.h"
#include "driver/image/stages/convert/NoProcessing.h"

namespace {

CImageProcess_Parameter_Pixel gPixel{100};

// The entry holds the address of the one shared record, which has static storage and so outlives
// the chains built here.
CImageProcess_InitializeParameter Stage(uint32_t id) { return {id, &gPixel}; }

}  // namespace

TEST(ImageProcessChain, NoStagesPassTheBlockThrough)
{
    CImageProcess chain;
    ASSERT_TRUE(chain.Initialize(0, nullptr));
    uint8_t block[10] = {1, 2, 3};
    const uint8_t *out = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(chain.Process(block, sizeof block, &out, &size));
    EXPECT_EQ(out, block);
    EXPECT_EQ(size, sizeof block);
    EXPECT_TRUE(chain.Reset());
}

TEST(ImageProcessChain, StagesWithoutARowAreRefused)
{
    // A valid copying stage stands in front of the refused id, so one bad entry anywhere in the
    // list must fail the whole chain.
    for (uint32_t id : {1u, 24u, 27u, 36u, 0xFFFFu}) {
        CImageProcess chain;
        CImageProcess_InitializeParameter entries[] = {Stage(kStageNoProcessing), Stage(id)};
        EXPECT_FALSE(chain.Initialize(2, entries)) << id;
        EXPECT_EQ(chain.ErrorCode(), -2005) << id;
        const uint8_t *out = nullptr;
        // The size starts at 7 so that the check for 0 proves a failed Process writes its outputs.
        uint32_t size = 7;
        uint8_t byte = 0;
        EXPECT_FALSE(chain.Process(&byte, 1, &out, &size));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 0u);
    }
}

TEST(ImageProcessChain, StagesCopyIntoAlignedBuffersThatOnlyGrow)
{
    CImageProcess chain;
    CImageProcess_InitializeParameter entries[] = {Stage(kStageNoProcessing), Stage(kStageNoProcessing)};
    ASSERT_TRUE(chain.Initialize(2, entries));
    std::vector<uint8_t> big(5000), small(100);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 3);
    const uint8_t *out = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(chain.Process(big.data(), static_cast<uint32_t>(big.size()), &out, &size));
    ASSERT_EQ(size, big.size());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(out) % 16, 0u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + size), big);
    const uint8_t *firstOut = out;

    ASSERT_TRUE(chain.Process(small.data(), static_cast<uint32_t>(small.size()), &out, &size));
    EXPECT_EQ(out, firstOut);  // the larger buffer is reused
    EXPECT_EQ(size, small.size());

    uint32_t stageSize = 0;
    const uint8_t *stageData = nullptr;
    EXPECT_TRUE(chain.GetStageResult(0, &stageSize, &stageData));
    EXPECT_EQ(stageSize, small.size());
    // With two stages the valid indexes are 0 and 1; index 2 must also clear what the successful
    // call before it stored.
    EXPECT_FALSE(chain.GetStageResult(2, &stageSize, &stageData));
    EXPECT_EQ(stageSize, 0u);
    EXPECT_EQ(stageData, nullptr);
}

TEST(ImageProcessChain, AStageErrorSticksToTheChain)
{
    CImageProcess chain;
    CImageProcess_InitializeParameter entries[] = {Stage(kStageNoProcessing)};
    ASSERT_TRUE(chain.Initialize(1, entries));
    uint8_t byte = 9;
    const uint8_t *out = nullptr;
    uint32_t size = 0;
    // A block whose output cannot be sized fails the stage with -2006.
    EXPECT_FALSE(chain.Process(&byte, 0xFFFFFFF0u, &out, &size));
    EXPECT_EQ(chain.ErrorCode(), -2006);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(chain.Process(&byte, 1, &out, &size));
    EXPECT_EQ(out, nullptr);
    // Reset does not clear a stage error, so the code is still -2006 afterwards.
    EXPECT_FALSE(chain.Reset());
    EXPECT_EQ(chain.ErrorCode(), -2006);

    ASSERT_TRUE(chain.Initialize(1, entries));  // a rebuilt chain works again
    EXPECT_TRUE(chain.Process(&byte, 1, &out, &size));
    EXPECT_EQ(size, 1u);
}

TEST(ImageProcessChain, StageNames)
{
    EXPECT_STREQ(ImageProcessStageName(19), "Bilinear Scale");
    EXPECT_STREQ(ImageProcessStageName(0xFFFE), "No Processing");
    EXPECT_EQ(ImageProcessStageName(40), nullptr);
}
