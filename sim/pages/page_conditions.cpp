/*
 * Sorts the conditions of the fault script by sense key and code, so that the page source knows
 * whether a side ends, a file ends, the data stays whole or the sheet is lost.
 */
#include "sim/pages/page_conditions.h"

namespace kqsim {

namespace {

constexpr uint8_t kPageAsc = 0x80;

bool IsMultiFeed(const SenseCondition &c) { return c.bAsc == kPageAsc && c.bAscq == 0x05; }
bool IsSkew(const SenseCondition &c) { return c.bAsc == kPageAsc && c.bAscq == 0x1C; }

}  // namespace

PageConditionClass ClassOf(const SenseCondition &c)
{
    if (c.bSenseKey == 0 && c.bAsc == kPageAsc) {
        switch (c.bAscq) {
        case 0x04:  // end of page
        case 0x16:  // end of page with a multi-feed
        case 0x21:  // blank page
        case 0x26:  // EOS mark
            return PageConditionClass::SideEnd;
        case 0x22: return PageConditionClass::FileMark;
        default: break;
        }
    }
    // Multi-feed and skew count here whatever their sense key, while the side ends and the file
    // mark above need key 0. A code not listed, even with key 0, falls through to Abort.
    bool none = c.bSenseKey == 0 && c.bAsc == 0;
    if (IsMultiFeed(c) || IsSkew(c) || none) return PageConditionClass::DataKept;
    return PageConditionClass::Abort;
}

bool IsNoPaper(const SenseCondition &c) { return c.bAsc == kPageAsc && c.bAscq == 0x03; }

bool FailsTheRead(const SenseCondition &c, bool deferMultifeed)
{
    return IsSkew(c) || (IsMultiFeed(c) && !deferMultifeed);
}

SenseCondition WithFacts(SenseCondition c, uint32_t validBytes, const ImageFacts &facts)
{
    c.dwInfo = validBytes;
    c.dwImageWidth = facts.dwWidth;
    c.dwImageHeight = facts.dwHeight;
    c.dwImageSize = facts.dwSize;
    c.wJpegDri = facts.wRestartInterval;
    c.dwExtra = facts.dwBytesPerLine;
    c.dwScanMode = facts.dwScanMode;
    return c;
}

}  // namespace kqsim
