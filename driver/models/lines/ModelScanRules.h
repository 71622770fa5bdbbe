// How each model class derives the device scan parameter in the model form:
// its resolution table, whether it searches the device's resolution-pair
// list, which JPEG colour mode it chooses, and how it rounds and cuts the
// width. Classes that share their rules name the same data.
#pragma once

#include <cstdint>

#include "driver/models/lines/ResolutionTables.h"

// Where the pixels added by rounding the width up are cut off again.
enum class AddedWidthCut { Right, LeftInSheetFeeder };

// How a class derives the device scan parameter in the model form.
struct ModelScanRules {
    const ResolutionTable *table;  // the fixed table
    bool searchResolutionPairs;    // search the device's pair list before the table
    uint32_t jpegColorMode;        // colour mode of the JPEG step; 0: no JPEG step
    AddedWidthCut addedWidthCut;
    bool roundWidthDown;
};

extern const ModelScanRules kTableARules;            // CHolvek, CPerlit, CQuorel, CPellaro
extern const ModelScanRules kTableBRules;            // CSindra
extern const ModelScanRules kTableCRules;            // CHolvek_DPI200with300X200, CMiravo
extern const ModelScanRules kTableDRules;            // CHolvek_DPI200with300X300
extern const ModelScanRules kTableGRules;            // CHolvek_DPI300with300X200
extern const ModelScanRules kTableFRules;            // CPellaro_DPI300with200X200
extern const ModelScanRules kHolvekDynamicResRules;  // CHolvek_DynamicRes
extern const ModelScanRules kRavuskRules;            // CRavusk
extern const ModelScanRules kRavuskTableDRules;      // CRavusk_DPI200with300X300
extern const ModelScanRules kRavuskDynamicResRules;  // CRavusk_DynamicRes
extern const ModelScanRules kZandorRules;            // CZandor
extern const ModelScanRules kLutemaRules;            // CLutema
extern const ModelScanRules kGriselRules;            // CGrisel
extern const ModelScanRules kDovrinRules;            // CDovrin
