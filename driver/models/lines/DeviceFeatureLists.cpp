/*
 * Holds the feature codes as constant arrays that a reader walks until kFeatureListEnd, so that
 * mark must stay last. The codes are not sorted, so a search has to go entry by entry. Including
 * the header gives these const arrays external linkage.
 */
#include "driver/models/lines/DeviceFeatureLists.h"

const Device_Features KestovaFeatures[] = {8, 10, 12, 19, 36, 37, 48, 59, 60, kFeatureListEnd};
const Device_Features BrumelFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 61, 62, kFeatureListEnd};
const Device_Features TarnicFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 60, 61, kFeatureListEnd};
// The KestovaFeatures codes plus 9 and 27.
const Device_Features Kestova_CorvaneColorDropFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 27, 59, 60, kFeatureListEnd};
const Device_Features Osprav_OneStackOfPaperPerJobFeatures[] = {8, 10, 12, 19, 36, 37, 48, 59, 60, 68, kFeatureListEnd};
const Device_Features GriselFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 66, 67, 61, kFeatureListEnd};
const Device_Features HolvekLFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, kFeatureListEnd};
const Device_Features SindraFeatures[] = {
    9, 8, 19, 12, 60, 10, 25, 29, 15, 30, 61, 59, 66, 63, 64, 28, kFeatureListEnd};
// The HolvekLFeatures codes plus 30.
const Device_Features PerlitFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 30, 61, 66, 63, 64, 28, kFeatureListEnd};
const Device_Features MiravoFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 28, kFeatureListEnd};
