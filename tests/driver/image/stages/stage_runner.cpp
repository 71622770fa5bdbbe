/*
 * Pushes a page block by block through a CImageProcess chain and joins the output, and makes
 * repeatable pages to feed it. RunChain stops at the first call that fails, leaving blOk false,
 * the chain's error code set and the output gathered so far.
 */
#include "tests/driver/image/stages/stage_runner.h"

#include <algorithm>

StageRun RunChain(const std::vector<CImageProcess_InitializeParameter> &entries, const Bytes &page, uint32_t lineBytes,
                  uint32_t blockLines)
{
    StageRun run;
    CImageProcess chain;
    if (!chain.Initialize(static_cast<uint32_t>(entries.size()), entries.data()) || !chain.Reset()) {
        run.lError = chain.ErrorCode();
        return run;
    }
    // At least 1, so that the loop always moves on. An empty page still gets one Process call with
    // zero bytes.
    const size_t block = blockLines == 0 || lineBytes == 0 ? std::max<size_t>(page.size(), 1)
                                                           : size_t{blockLines} * lineBytes;
    for (size_t at = 0; at < page.size() || (at == 0 && page.empty()); at += block) {
        const size_t n = std::min(block, page.size() - at);
        const uint8_t *out = nullptr;
        uint32_t size = 0;
        if (!chain.Process(page.data() + at, static_cast<uint32_t>(n), &out, &size)) {
            run.lError = chain.ErrorCode();
            return run;
        }
        run.out.insert(run.out.end(), out, out + size);
        if (page.empty()) break;
    }
    run.blOk = true;
    return run;
}

Bytes NoisePage(size_t bytes, uint32_t seed)
{
    Bytes page(bytes);
    // The added 1 gives seed 0 a nonzero start, as the xorshift below would stay at 0 for ever.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t &b : page) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return page;
}

Bytes RampPage(uint32_t lineBytes, uint32_t lines, uint32_t seed)
{
    Bytes page = NoisePage(size_t{lineBytes} * lines, seed);
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < lineBytes; ++x) {
            uint8_t &b = page[size_t{y} * lineBytes + x];
            // The inner max avoids a division by zero for lines of one byte.
            b = static_cast<uint8_t>((x * 255 / std::max(lineBytes - 1, 1u) + y * 3 + (b & 15)) & 0xFF);
        }
    return page;
}
