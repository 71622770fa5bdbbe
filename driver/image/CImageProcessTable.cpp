// The stage table and the names of the stage-id space.
#include "driver/image/CImageProcess.h"
#include "driver/image/stages/NoProcessing.h"

// Only stages whose operations exist have a row: a plan naming another stage
// is refused when its chain is built.
const CImageProcess_FunctionTable kImageProcessStageTable[] = {
    {kStageNoProcessing, sizeof(CImageProcess_Parameter_Pixel), NoProcessing_Init, NoProcessing_Reset, NoProcessing_Do,
     nullptr},
    {kStageTableEnd, 0, nullptr, nullptr, nullptr, nullptr},
};

const char *ImageProcessStageName(uint32_t stageId)
{
    static const struct {
        uint32_t id;
        const char *name;
    } kNames[] = {
        {1, "Color 48 to Color 24"},
        {2, "Color 48 to Gray 16"},
        {3, "Color 48 to Gray 8"},
        {4, "Color 24 to Color 48"},
        {5, "Color 24 to Gray 16"},
        {6, "Color 24 to Gray 8"},
        {7, "Gray 16 to Color 48"},
        {8, "Gray 16 to Color 24"},
        {9, "Gray 16 to Gray 8"},
        {10, "Gray 8 to Color 48"},
        {11, "Gray 8 to Color 24"},
        {12, "Gray 8 to Gray 16"},
        {13, "Gray 8 to Lineart"},
        {14, "Gray 8 to Halftone"},
        {15, "Gray 8 to Error Diffusion"},
        {16, "Q7 YCC to Color 24"},
        {17, "Color 24 to Q7 YCC"},
        {18, "Sorvo Color Pack"},
        {19, "Bilinear Scale"},
        {20, "Nearest Scale"},
        {21, "High Quality Scale up"},
        {22, "Cut Image"},
        {23, "Line Difference"},
        {24, "Fennic Duplex to Face Down"},
        {25, "Fennic Duplex to Face Up"},
        {26, "Background Color Unpack"},
        {27, "Q7 Shift bug"},
        {28, "Software gamma"},
        {29, "Tolva YCC422 to C24"},
        {30, "Tolva YCC422 to TrueGray"},
        {31, "Tolva Cis Pack"},
        {32, "Dremla RGB Cis Pack"},
        {33, "Horizontal Mirror"},
        {34, "Left Right Padding"},
        {35, "Modify Width"},
        {0xFFFE, "No Processing"},
    };
    for (const auto &entry : kNames)
        if (entry.id == stageId) return entry.name;
    return nullptr;
}
