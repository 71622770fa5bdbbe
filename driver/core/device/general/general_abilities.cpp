/*
 * Tests one ability bit, either directly in the inquiry record or in a local copy of the extension
 * table, fetched only once the inquiry announces it.
 */
#include "driver/core/device/general/general_abilities.h"

#include "driver/models/CScanner.h"

bool HasAbility(const CScanner &scanner, GeneralAbility ability)
{
    const InquiryRecord &inquiry = scanner.Inquiry();
    if (!ability.blExtended) return (inquiry.Byte(ability.dwByte) & ability.bMask) != 0;
    if ((inquiry.Byte(inquiry::kExtendedAbilities) & inquiry::kHasExtension) == 0) return false;
    KQ_InquiryData_VER2_EAT extension;
    scanner.GetInquiryDataEAT(&extension);
    return (extension.bytes[ability.dwByte] & ability.bMask) != 0;
}
