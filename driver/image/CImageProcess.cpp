/*
 * Runs a block of image data through a list of stages, each stage's output being the next one's
 * input without a copy. Initialize looks up every stage id in kImageProcessStageTable, copies the
 * parameters and calls each Init; Reset and Process then walk the same list. The first stage error
 * is kept in lErrorCode and blocks both until Initialize is called again. ResizeStageBuffer gives
 * a stage's Do its output memory, which Release frees with the rest of the chain.
 */
#include "driver/image/CImageProcess.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/core/test_seams.h"
#include "kqdriver.h"

namespace {

const CImageProcess_FunctionTable *FindRow(uint32_t stageId)
{
    for (const CImageProcess_FunctionTable *row = kImageProcessStageTable; row->dwStageId != kStageTableEnd; ++row)
        if (row->dwStageId == stageId) return row;
    return nullptr;
}

}  // namespace

CImageProcess::~CImageProcess() { Release(); }

void CImageProcess::Release()
{
    // Only stages whose Init has run are ended, and Terminate comes before the frees so that it
    // gets the stage with its private data still in place.
    for (uint32_t i = 0; i < dwInitializedCount; ++i) {
        CImageProcess_StageInformation &stage = pStages[i];
        if (pRows[i]->Terminate != nullptr) pRows[i]->Terminate(&stage);
        std::free(stage.pPrivate);
        std::free(stage.pOutputBuffer);
    }
    std::free(pStages);
    std::free(pParameterCopy);
    std::free(pRows);
    pStages = nullptr;
    pParameterCopy = nullptr;
    pRows = nullptr;
    dwStageCount = dwInitializedCount = 0;
}

bool CImageProcess::Initialize(uint32_t count, const CImageProcess_InitializeParameter *entries)
{
    Release();
    lErrorCode = 0;
    if (count == 0) return true;
    pStages = static_cast<CImageProcess_StageInformation *>(std::calloc(count, sizeof *pStages));
    pRows = static_cast<const CImageProcess_FunctionTable **>(
        std::calloc(count, sizeof *pRows));  // NOLINT(bugprone-sizeof-expression): an array of pointers
    if (pStages == nullptr || pRows == nullptr) {
        lErrorCode = KQ_ERR_NO_MEMORY;
        return false;
    }
    dwStageCount = count;
    size_t total = 0;
    // All ids are checked and the sizes summed before any Init runs, so an unknown stage is
    // refused with nothing to terminate.
    for (uint32_t i = 0; i < count; ++i) {
        pRows[i] = FindRow(entries[i].dwStageId);
        if (pRows[i] == nullptr) {
            lErrorCode = KQ_ERR_PARAMETER;
            return false;
        }
        total += pRows[i]->dwParameterSize;
    }
    pParameterCopy = static_cast<uint8_t *>(std::calloc(total != 0 ? total : 1, 1));
    if (pParameterCopy == nullptr) {
        lErrorCode = KQ_ERR_NO_MEMORY;
        return false;
    }
    uint8_t *next = pParameterCopy;
    for (uint32_t i = 0; i < count; ++i) {
        CImageProcess_StageInformation &stage = pStages[i];
        std::memset(&stage, 0, sizeof stage);
        stage.pParameter = next;
        if (entries[i].pParameter != nullptr) std::memcpy(next, entries[i].pParameter, pRows[i]->dwParameterSize);
        next += pRows[i]->dwParameterSize;
        pRows[i]->Init(&stage);
        // Counted before the error check, so that a stage whose Init failed halfway is still
        // terminated and its memory freed by Release.
        dwInitializedCount = i + 1;
        if (stage.lErrorCode != 0) {
            lErrorCode = stage.lErrorCode;
            return false;
        }
    }
    return true;
}

bool CImageProcess::Reset()
{
    if (lErrorCode != 0) return false;
    for (uint32_t i = 0; i < dwStageCount; ++i) {
        pRows[i]->Reset(&pStages[i]);
        if (pStages[i].lErrorCode != 0) {
            lErrorCode = pStages[i].lErrorCode;
            return false;
        }
    }
    return true;
}

bool CImageProcess::Process(const uint8_t *input, uint32_t inputSize, const uint8_t **output, uint32_t *outputSize)
{
    if (lErrorCode != 0 || dwInitializedCount != dwStageCount) {
        *output = nullptr;
        *outputSize = 0;
        return false;
    }
    // With no stages the loop does not run and the caller's own input comes back as the output.
    const uint8_t *data = input;
    uint32_t size = inputSize;
    for (uint32_t i = 0; i < dwStageCount; ++i) {
        CImageProcess_StageInformation &stage = pStages[i];
        stage.pInput = data;
        stage.dwInputSize = size;
        pRows[i]->Do(&stage);
        if (stage.lErrorCode != 0) {
            lErrorCode = stage.lErrorCode;
            *output = nullptr;
            *outputSize = 0;
            return false;
        }
        data = stage.pOutput;
        size = stage.dwOutputSize;
    }
    *output = data;
    *outputSize = size;
    return true;
}

bool CImageProcess::GetStageResult(uint32_t index, uint32_t *size, const uint8_t **data) const
{
    if (index < dwStageCount && pStages[index].lErrorCode == 0) {
        *size = pStages[index].dwOutputSize;
        *data = pStages[index].pOutput;
        return true;
    }
    *size = 0;
    *data = nullptr;
    return false;
}

bool CImageProcess::ResizeStageBuffer(CImageProcess_StageInformation *stage, uint32_t size)
{
    // The 32 spare bytes cover the alignment loss of at most 15 and leave at least 17 behind the
    // output. The sum is 64-bit because a size above 4294967263 would wrap in 32 bits and pass for
    // a small one.
    const uint64_t needed = static_cast<uint64_t>(size) + 32;
    if (kq::seams::NextStageBufferFails()) {
        stage->lErrorCode = KQ_ERR_NO_MEMORY;
        return false;
    }
    if (stage->pOutputBuffer != nullptr && stage->dwOutputCapacity >= needed) return true;
    // Old contents are not carried over when the buffer grows. Clearing the fields first leaves no
    // stale pointer if the allocation fails.
    std::free(stage->pOutputBuffer);
    stage->pOutputBuffer = nullptr;
    stage->pOutput = nullptr;
    stage->dwOutputCapacity = 0;
    if (needed > UINT32_MAX) {
        stage->lErrorCode = KQ_ERR_NO_MEMORY;
        return false;
    }
    auto *buffer = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(needed)));
    if (buffer == nullptr) {
        stage->lErrorCode = KQ_ERR_NO_MEMORY;
        return false;
    }
    stage->pOutputBuffer = buffer;
    stage->dwOutputCapacity = static_cast<uint32_t>(needed);
    // Rounds up to a multiple of 16: an address ending in hex 8 moves up by 8 bytes, one ending in
    // 0 stays.
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(buffer) + 15) & ~static_cast<uintptr_t>(15);
    stage->pOutput = reinterpret_cast<uint8_t *>(aligned);
    return true;
}
