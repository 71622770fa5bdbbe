// The feature list of every scanner model class, each ended by 0. Models that
// share a list name the same data.
#pragma once

#include "driver/models/DeviceFeatures.h"

// The arrays are declared without a bound, so sizeof cannot give their length here; code that
// reads one has to stop at the end mark.
extern const Device_Features KestovaFeatures[];
extern const Device_Features BrumelFeatures[];
extern const Device_Features TarnicFeatures[];
extern const Device_Features Kestova_CorvaneColorDropFeatures[];
extern const Device_Features Osprav_OneStackOfPaperPerJobFeatures[];
extern const Device_Features GriselFeatures[];
extern const Device_Features HolvekLFeatures[];
extern const Device_Features SindraFeatures[];
extern const Device_Features PerlitFeatures[];
extern const Device_Features MiravoFeatures[];

// A second name for the same array, not a copy: a code added to GriselFeatures reaches CDovrin
// too. The pointer is a compile-time constant, so it can serve as a default constructor argument
// even during static initialization.
inline constexpr const Device_Features *DovrinFeatures = GriselFeatures;
// This name and the eleven after it point at HolvekLFeatures. To change one model's features
// alone, give it an array of its own first.
inline constexpr const Device_Features *Holvek_DPI200with300X200Features = HolvekLFeatures;
inline constexpr const Device_Features *Holvek_DPI300with300X200Features = HolvekLFeatures;
inline constexpr const Device_Features *Holvek_DPI200with300X300Features = HolvekLFeatures;
inline constexpr const Device_Features *Holvek_DynamicResFeatures = HolvekLFeatures;
inline constexpr const Device_Features *QuorelLFeatures = HolvekLFeatures;
inline constexpr const Device_Features *PellaroLFeatures = HolvekLFeatures;
inline constexpr const Device_Features *Pellaro_DPI300with200X200LFeatures = HolvekLFeatures;
inline constexpr const Device_Features *ZandorLFeatures = HolvekLFeatures;
inline constexpr const Device_Features *LutemaFeatures = HolvekLFeatures;
inline constexpr const Device_Features *RavuskFeatures = HolvekLFeatures;
inline constexpr const Device_Features *Ravusk_DPI200with300X300Features = HolvekLFeatures;
inline constexpr const Device_Features *Ravusk_DynamicResFeatures = HolvekLFeatures;
