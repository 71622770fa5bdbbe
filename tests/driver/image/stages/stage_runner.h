// Runs one stage, or a short chain, over a page given as one block or as
// blocks of a few lines, and gathers what came out.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/image/CImageProcess.h"
#include "driver/image/stages/StageRecords.h"

using Bytes = std::vector<uint8_t>;

struct StageRun {
    bool blOk = false;
    long lError = 0;
    Bytes out;
};

// The page through a chain built from `entries`, reset first, in blocks of
// `blockLines` lines of `lineBytes` (0: the page as one block).
StageRun RunChain(const std::vector<CImageProcess_InitializeParameter> &entries, const Bytes &page, uint32_t lineBytes,
                  uint32_t blockLines = 0);

template <class Record>
StageRun RunStage(uint32_t id, const Record &record, const Bytes &page, uint32_t lineBytes = 0, uint32_t blockLines = 0)
{
    Record copy = record;
    return RunChain({{id, &copy}}, page, lineBytes, blockLines);
}

// A page of pseudo-random bytes (the same for the same seed).
Bytes NoisePage(size_t bytes, uint32_t seed);
// A page whose lines are smooth ramps with some noise: gray levels that
// make error diffusion and halftone choose both bits.
Bytes RampPage(uint32_t lineBytes, uint32_t lines, uint32_t seed);
