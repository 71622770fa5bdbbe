/*
 * Builds two models whose constructors run base first, so for a CDovrin the kDovrinRules call
 * comes last.
 */
#include "driver/models/lines/GriselModels.h"

CGrisel::CGrisel(const Device_Features *list) : CScannerModel(list, kKestovaLine) { UseScanRules(kGriselRules); }

CDovrin::CDovrin(const Device_Features *list) : CGrisel(list) { UseScanRules(kDovrinRules); }

CScanner *CGrisel::Create() { return CreateModel<CGrisel>(); }
CScanner *CDovrin::Create() { return CreateModel<CDovrin>(); }

bool CDovrin::SetInquiryData(uint8_t *data)
{
    // Clears one bit and keeps the others: 0x11 becomes 0x10.
    data[inquiry::kCompressionAbilities] &= static_cast<uint8_t>(~0x01);
    data[inquiry::kColorAbilities] &= static_cast<uint8_t>(~0x10);
    return StoreInquiry(data);
}
