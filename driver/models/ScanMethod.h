// Scan method codes of SCANPARAMETER_UNION::ScanMethod: where the paper is and
// which of its sides are scanned. Each name keeps the code it stands for.
#pragma once

#include <cstdint>

namespace scanmethod {

enum Method : uint16_t {
    kFlatbed = 0,
    kFeederFront = 1,   // sheet feeder, front side
    kFeederOther2 = 2,  // other sheet-feeder methods (scan-source bit 0x08)
    kFeederOther3 = 3,
    kFeederDuplex = 4,  // sheet feeder, both sides
    kFeederRear = 5,    // sheet feeder, rear side
    kRear12 = 12,       // a device method the IO thread reads from the rear, as 5
};

// The highest method the parameter check accepts.
inline constexpr uint16_t kLastApplicationMethod = kFeederRear;

// The methods that feed sheets through the feeder: the paper sensor, the
// imprinter and the no-paper padding concern them.
constexpr bool IsSheetFeeder(uint32_t method)
{
    return method == kFeederFront || method == kFeederDuplex || method == kFeederRear;
}

}  // namespace scanmethod
