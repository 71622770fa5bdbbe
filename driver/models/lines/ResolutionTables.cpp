/*
 * Holds the fixed tables and the lookup over them. Kept values are tried first, then the steps in
 * order, and the first match wins.
 */
#include "driver/models/lines/ResolutionTables.h"

namespace {
// Open upper end: no 16-bit request lies above it.
constexpr uint16_t kTop = 0xFFFF;
}

// The steps leave out 200 and 300 because the kept list answers those first.
const ResolutionTable kResolutionTableA = {
    3, {200, 300, 600}, 3, {{301, kTop, 600, 600}, {201, 299, 300, 300}, {0, 199, 200, 200}}};
const ResolutionTable kResolutionTableB = {
    2, {300, 600}, 3, {{301, kTop, 600, 600}, {201, 299, 300, 300}, {0, 200, 200, 200}}};
const ResolutionTable kResolutionTableC = {
    3, {300, 600, 1200}, 4, {{601, kTop, 1200, 1200}, {301, 599, 600, 600}, {201, 299, 300, 300}, {0, 200, 300, 200}}};
const ResolutionTable kResolutionTableD = {
    3, {300, 600, 1200}, 3, {{601, kTop, 1200, 1200}, {301, 599, 600, 600}, {0, 299, 300, 300}}};
const ResolutionTable kResolutionTableE = {2, {300, 600}, 2, {{301, kTop, 600, 600}, {0, 299, 300, 300}}};
const ResolutionTable kResolutionTableF = {2, {200, 600}, 2, {{301, kTop, 600, 600}, {0, 300, 200, 200}}};
const ResolutionTable kResolutionTableG = {
    2, {600, 1200}, 3, {{601, kTop, 1200, 1200}, {301, 599, 600, 600}, {0, 300, 300, 200}}};

ResolutionChoice ChooseFixedResolution(const ResolutionTable &table, uint16_t x, uint16_t y)
{
    // A kept x passes y through unchecked: 300 x 150 stays 300 x 150 and counts as unchanged.
    for (uint32_t i = 0; i < table.keptCount; ++i) {
        if (table.kept[i] == x) return {x, y, false};
    }
    for (uint32_t i = 0; i < table.stepCount; ++i) {
        const ResolutionStep &step = table.steps[i];
        if (x >= step.lowest && x <= step.highest) return {step.x, step.y, true};
    }
    // In the tables above, kept values and steps together cover every x, so only a table with a
    // gap gets here.
    return {x, y, false};
}
