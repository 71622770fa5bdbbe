// The fixed resolution tables of the models: which requested horizontal
// resolutions the device scans as they are, and what it scans instead of the
// others. Only the requested XRes is looked at.
#pragma once

#include <cstdint>

// A request X in [lowest, highest] is scanned at x by y.
struct ResolutionStep {
    uint16_t lowest;
    uint16_t highest;
    uint16_t x;
    uint16_t y;
};

struct ResolutionTable {
    static constexpr uint32_t kMaxKept = 3;
    static constexpr uint32_t kMaxSteps = 4;
    uint32_t keptCount;
    uint16_t kept[kMaxKept];
    uint32_t stepCount;
    ResolutionStep steps[kMaxSteps];
};

// The device resolution for a request, and whether it differs from what the
// application asked for (every step counts as a change, even one that gives
// the requested values).
struct ResolutionChoice {
    uint16_t x;
    uint16_t y;
    bool changed;
};

ResolutionChoice ChooseFixedResolution(const ResolutionTable &table, uint16_t x, uint16_t y);

extern const ResolutionTable kResolutionTableA;  // kept 200, 300, 600
extern const ResolutionTable kResolutionTableB;  // kept 300, 600
extern const ResolutionTable kResolutionTableC;  // kept 300, 600, 1200; low requests at 300 x 200
extern const ResolutionTable kResolutionTableD;  // kept 300, 600, 1200
extern const ResolutionTable kResolutionTableE;  // kept 300, 600
extern const ResolutionTable kResolutionTableF;  // kept 200, 600
extern const ResolutionTable kResolutionTableG;  // kept 600, 1200; low requests at 300 x 200
