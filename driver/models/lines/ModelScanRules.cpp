/*
 * Holds the rule sets that model constructors hand to UseScanRules. Each row is complete in
 * itself, so a derived model's row must repeat what it shares with its base. The header's extern
 * declarations give these constants external linkage; without them a namespace-scope const would
 * be local to this source.
 */
#include "driver/models/lines/ModelScanRules.h"

#include "driver/models/ScanMode.h"

namespace {
using scanmode::kColorJpeg2;
using scanmode::kColorJpeg3;
constexpr AddedWidthCut kRight = AddedWidthCut::Right;
constexpr AddedWidthCut kLeft = AddedWidthCut::LeftInSheetFeeder;
}  // namespace

// table, pair search, JPEG colour, added width cut, round down
const ModelScanRules kTableARules{&kResolutionTableA, false, kColorJpeg2, kRight, false};
const ModelScanRules kTableBRules{&kResolutionTableB, false, kColorJpeg2, kRight, false};
const ModelScanRules kTableCRules{&kResolutionTableC, false, kColorJpeg2, kRight, false};
const ModelScanRules kTableDRules{&kResolutionTableD, false, kColorJpeg2, kRight, false};
const ModelScanRules kTableGRules{&kResolutionTableG, false, kColorJpeg2, kRight, false};
const ModelScanRules kTableFRules{&kResolutionTableF, false, kColorJpeg2, kRight, false};
// With the pair search on, table C is only the second choice.
const ModelScanRules kHolvekDynamicResRules{&kResolutionTableC, true, kColorJpeg2, kRight, false};
const ModelScanRules kRavuskRules{&kResolutionTableC, false, kColorJpeg3, kRight, false};
const ModelScanRules kRavuskTableDRules{&kResolutionTableD, false, kColorJpeg3, kRight, false};
const ModelScanRules kRavuskDynamicResRules{&kResolutionTableC, true, kColorJpeg3, kRight, false};
// Equals kTableDRules but for the side of the cut.
const ModelScanRules kZandorRules{&kResolutionTableD, false, kColorJpeg2, kLeft, false};
// Repeats the left cut of kZandorRules and swaps table D for C, so 200 gives 300 x 200.
const ModelScanRules kLutemaRules{&kResolutionTableC, false, kColorJpeg2, kLeft, false};
// The CGrisel line never chooses JPEG transfer.
const ModelScanRules kGriselRules{&kResolutionTableE, false, 0, kRight, true};
// Differs from kGriselRules only in not rounding the width down.
const ModelScanRules kDovrinRules{&kResolutionTableE, false, 0, kRight, false};
