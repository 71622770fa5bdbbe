// What every stage of the chain shares: its record, its private state, its
// output room, and the codes it reports.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "driver/image/CImageProcess.h"
#include "driver/image/stages/StageRecords.h"
#include "kqdriver.h"

namespace stage {

// The code the YCC and sensor-packing Inits report when their state cannot
// be allocated.
inline constexpr int32_t kInitNoMemory = 123;

// Largest line a stage accepts, in bytes: a record past it is refused
// before it sizes anything (a full-width 1200 dpi colour line is ~60 KB).
inline constexpr uint64_t kMaxLineBytes = 64u * 1024 * 1024;

template <class Record>
const Record &RecordOf(const CImageProcess_StageInformation *s)
{
    return *static_cast<const Record *>(s->pParameter);
}

template <class State>
State *StateOf(CImageProcess_StageInformation *s)
{
    return static_cast<State *>(s->pPrivate);
}

// A record that cannot be run: the stage fails with -2005.
inline void Refuse(CImageProcess_StageInformation *s) { s->lErrorCode = KQ_ERR_PARAMETER; }

// Zeroed private state of `bytes` (freed by the chain); false, with
// `code` as the stage's error, when there is no memory.
inline bool MakeState(CImageProcess_StageInformation *s, uint64_t bytes, int32_t code = KQ_ERR_NO_MEMORY)
{
    void *p = bytes <= SIZE_MAX ? std::calloc(1, static_cast<size_t>(bytes != 0 ? bytes : 1)) : nullptr;
    if (p == nullptr) {
        s->lErrorCode = code;
        return false;
    }
    s->pPrivate = p;
    return true;
}

// Room for `bytes` of output, which become the output size; false (the
// stage's error is set) when it cannot be had or does not fit 32 bits.
inline bool TakeOutput(CImageProcess_StageInformation *s, uint64_t bytes)
{
    if (bytes > UINT32_MAX - 64) {
        s->lErrorCode = KQ_ERR_NO_MEMORY;
        return false;
    }
    if (!CImageProcess::ResizeStageBuffer(s, static_cast<uint32_t>(bytes))) return false;
    s->dwOutputSize = static_cast<uint32_t>(bytes);
    return true;
}

}  // namespace stage
