// A software image-process plan: the stages, in run order, that bring a page
// scanned by the device back to what the application asked for, each with a
// pointer to its parameter record in the model object's stage-parameter area.
#pragma once

#include <cstdint>

struct CImageProcess_InitializeParameter {
    uint32_t dwStageId;
    void *pParameter;
};

class ImageProcessPlan {
public:
    static constexpr uint32_t kMaxStages = 8;

    void Clear() { dwCount = 0; }
    // False, adding nothing, when the plan is full.
    bool Append(uint32_t stageId, void *parameter)
    {
        if (dwCount >= kMaxStages) return false;
        entries[dwCount++] = {stageId, parameter};
        return true;
    }

    uint32_t Count() const { return dwCount; }
    CImageProcess_InitializeParameter *Entries() { return entries; }

private:
    uint32_t dwCount = 0;
    CImageProcess_InitializeParameter entries[kMaxStages] = {};
};
