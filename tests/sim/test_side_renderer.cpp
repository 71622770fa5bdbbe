// The simulator's renderer of sides ahead of their reads: what it hands out
// is what RenderSide gives for the recipe, however the side got rendered (on
// a worker ahead of time, on the asking thread, or kept from before); a side
// whose recipe comes again (blank paper) is rendered once; a recipe that
// changed (another window, other tables) renders anew.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "sim/pages/side_renderer.h"

using namespace kqsim;

namespace {

SideRecipe Recipe(uint32_t page, SheetSide side, JpegForm jpeg = JpegForm::None)
{
    SideRecipe r;
    ScanWindow &w = r.window;
    w.dwWidth = 600;
    w.dwLength = 450;
    w.wXRes = w.wYRes = 100;
    w.dwPixels = 200;
    w.dwLines = 150;
    w.wScanMethod = 4;
    w.format = PixelFormat::Rgb24;
    w.dwBytesPerLine = 600;
    w.jpeg = jpeg;
    r.dwPage = page;
    r.side = side;
    return r;
}

// What the device sends of a side, as RenderSide makes it.
std::vector<uint8_t> Reference(const SideRecipe &r)
{
    std::optional<SideImage> side = RenderSide(r);
    EXPECT_TRUE(side.has_value());
    return side ? side->bytes : std::vector<uint8_t>{};
}

struct Way {
    const char *name;
    unsigned workers;
    bool blAhead;  // asked for ahead of the take
};

// clang-format off
const Way kWays[] = {
    {"AheadOnWorkers",   3, true},
    {"AheadOneWorker",   1, true},
    {"TakenWithoutAhead", 3, false},
    {"NoWorkers",        0, true},
};
// clang-format on

class SideRendererWays : public ::testing::TestWithParam<Way> {};

TEST_P(SideRendererWays, HandsOutWhatRenderSideGivesForEveryRecipe)
{
    SideRenderer renderer(GetParam().workers);
    std::vector<SideRecipe> recipes;
    for (uint32_t page = 1; page <= 4; ++page)
        for (SheetSide side : {SheetSide::Front, SheetSide::Rear})
            recipes.push_back(Recipe(page, side, page % 2 == 0 ? JpegForm::Colour420 : JpegForm::None));
    if (GetParam().blAhead)
        for (const SideRecipe &r : recipes) renderer.Ahead(r);
    for (const SideRecipe &r : recipes) {
        std::shared_ptr<const SideImage> side = renderer.Take(r);
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(side->bytes, Reference(r)) << "page " << r.dwPage;
        EXPECT_TRUE(side->source.empty());  // only what goes out is kept
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, SideRendererWays, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<Way> &row) { return std::string(row.param.name); });

TEST(SideRenderer, BlankSidesOfAWindowAreOneSideRenderedOnce)
{
    SideRenderer renderer(2);
    SideRecipe rear3 = Recipe(3, SheetSide::Rear);
    rear3.sheet.blTwoSided = false;
    SideRecipe rear8 = Recipe(8, SheetSide::Rear);
    rear8.sheet.blTwoSided = false;
    SideRecipe blank5 = Recipe(5, SheetSide::Front);
    blank5.sheet.blBlank = true;
    renderer.Ahead(rear3);
    const std::shared_ptr<const SideImage> first = renderer.Take(rear3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(renderer.Take(rear8), first);
    EXPECT_EQ(renderer.Take(blank5), first);
    EXPECT_EQ(first->bytes, Reference(rear8));
    // A printed side is not blank paper.
    EXPECT_NE(renderer.Take(Recipe(8, SheetSide::Rear))->bytes, first->bytes);
}

TEST(SideRenderer, AChangedWindowOrTablesRenderWhatTheyAskFor)
{
    SideRenderer renderer(2);
    const SideRecipe before = Recipe(1, SheetSide::Front, JpegForm::Colour444);
    renderer.Ahead(before);
    SideRecipe wider = before;
    wider.window.dwPixels = 240;
    wider.window.dwBytesPerLine = 720;
    wider.window.dwWidth = 720;
    SideRecipe otherTables = before;
    otherTables.tables.luminance[0] = 3;
    for (const SideRecipe &r : {wider, otherTables, before}) {
        std::shared_ptr<const SideImage> side = renderer.Take(r);
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(side->bytes, Reference(r));
    }
}

TEST(SideRenderer, SidesTakenFromSeveralThreadsAtOnceAreEachTheirOwn)
{
    SideRenderer renderer(2);
    std::vector<SideRecipe> recipes;
    for (uint32_t page = 1; page <= 24; ++page) recipes.push_back(Recipe(page, SheetSide::Front));
    for (const SideRecipe &r : recipes) renderer.Ahead(r);  // more than it keeps: the oldest go
    std::vector<std::shared_ptr<const SideImage>> got(recipes.size());
    std::vector<std::thread> takers;
    for (size_t t = 0; t < 3; ++t)
        takers.emplace_back([&, t] {
            for (size_t i = t; i < recipes.size(); i += 3) got[i] = renderer.Take(recipes[i]);
        });
    for (std::thread &t : takers) t.join();
    for (size_t i = 0; i < recipes.size(); ++i) {
        ASSERT_NE(got[i], nullptr);
        EXPECT_EQ(got[i]->bytes, Reference(recipes[i])) << "page " << recipes[i].dwPage;
    }
}

TEST(SideRenderer, ASideTheWindowCannotHoldIsNone)
{
    SideRenderer renderer(1);
    SideRecipe huge = Recipe(1, SheetSide::Front);
    huge.window.dwLines = 0x7FFFFFFF;
    renderer.Ahead(huge);
    EXPECT_EQ(renderer.Take(huge), nullptr);
}

}  // namespace
