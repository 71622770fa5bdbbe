// Template bodies of ScaleLines.h.
#pragma once

#include <cstring>

namespace scale {

template <class Source, class Make>
uint64_t PickBlock(PickedLines &p, const CImageProcess_Parameter_Scale &r, const Geometry &g, const uint8_t *block,
                   uint32_t lines, Source source, Make make)
{
    const uint64_t start = p.count.qwSeen;
    const uint64_t seen = start + lines;
    const uint64_t target = LinesFor(r, seen);
    uint64_t k = p.count.qwMade;
    for (; k < target; ++k) {
        uint64_t f = source(k);
        if (f >= seen) f = seen - 1;
        const uint8_t *line;
        if (f >= start)
            line = block + (f - start) * g.dwSrcLineBytes;
        else if (p.blSaved && p.qwSavedIndex == f)
            line = p.pSaved;
        else
            break;  // never: the line an output needs is kept for it
        make(k - p.count.qwMade, line);
    }
    const uint64_t made = k - p.count.qwMade;
    p.count.qwMade = k;
    p.count.qwSeen = seen;
    // The next output's line, when this block holds it.
    const uint64_t next = source(k);
    if (next >= start && next < seen) {
        std::memcpy(p.pSaved, block + (next - start) * g.dwSrcLineBytes, g.dwSrcLineBytes);
        p.qwSavedIndex = next;
        p.blSaved = true;
    }
    return made;
}

}  // namespace scale
