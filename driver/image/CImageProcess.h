// The software image-process chain: an ordered list of stages, each a small
// image operation, run one after the other over a block of whole lines.
#pragma once

#include <cstdint>

#include "driver/models/ImageProcessPlan.h"

// One stage of a chain. All fields are zero before the stage's Init runs.
struct CImageProcess_StageInformation {
    void *pParameter;  // the stage's record, inside the chain's copy
    void *pPrivate;    // made by Init, freed by the chain
    uint32_t dwInputSize;
    const uint8_t *pInput;
    uint32_t dwOutputCapacity;
    uint32_t dwOutputSize;
    uint8_t *pOutput;  // inside the output buffer, 16-byte aligned
    uint8_t *pOutputBuffer;
    int32_t lErrorCode;  // 0: no error
};

using StageOperation = void (*)(CImageProcess_StageInformation *stage);

// One row of the stage table.
struct CImageProcess_FunctionTable {
    uint32_t dwStageId;
    uint32_t dwParameterSize;
    StageOperation Init;
    StageOperation Reset;
    StageOperation Do;
    StageOperation Terminate;  // may be null
};

constexpr uint32_t kStageTableEnd = 0xFFFF;

// The stages that can be run, ended by a row with id kStageTableEnd.
extern const CImageProcess_FunctionTable kImageProcessStageTable[];
// The name of a stage id in the stage-list log, or nullptr.
const char *ImageProcessStageName(uint32_t stageId);

class CImageProcess {
public:
    CImageProcess() = default;
    ~CImageProcess();
    CImageProcess(const CImageProcess &) = delete;
    CImageProcess &operator=(const CImageProcess &) = delete;

    // Builds the chain; the entries' records are copied, so the caller may
    // release them afterwards. -2005 for a stage that cannot be run, -2006
    // when memory runs out, or the error a stage's Init reported.
    bool Initialize(uint32_t count, const CImageProcess_InitializeParameter *entries);
    // Starts every stage afresh (at each page).
    bool Reset();
    // Runs one block through every stage. The output belongs to the chain's
    // last stage and stays valid until the next Process, Initialize or the
    // chain's end. A stage error sticks to the chain.
    bool Process(const uint8_t *input, uint32_t inputSize, const uint8_t **output, uint32_t *outputSize);
    bool GetStageResult(uint32_t index, uint32_t *size, const uint8_t **data) const;

    long ErrorCode() const { return lErrorCode; }
    uint32_t StageCount() const { return dwStageCount; }

    // The one way a stage's Do obtains room for its output.
    static bool ResizeStageBuffer(CImageProcess_StageInformation *stage, uint32_t size);

private:
    void Release();

    uint32_t dwStageCount = 0;
    uint32_t dwInitializedCount = 0;
    CImageProcess_StageInformation *pStages = nullptr;
    uint8_t *pParameterCopy = nullptr;
    const CImageProcess_FunctionTable **pRows = nullptr;
    long lErrorCode = 0;
};
