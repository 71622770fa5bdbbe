#include "driver/io/CImprinter.h"

void CImprinter::ClearAllData()
{
    for (DataBlock *block : {&MultiPageBlock, &GlyphBlock, &PrintImageBlock, &DateTimeBlock}) {
        block->pData.reset();
        block->dwSize = 0;
    }
}
