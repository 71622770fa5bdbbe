/*
 * Turns the sense key and ASC/ASCQ of a check condition into one driver error code. The more
 * specific ASC/ASCQ table decides, and the key table serves only the two values that carry no
 * detail of their own.
 */
#include "driver/io/sense.h"

#include "kqdriver.h"

const SenseKeyRow kSenseKeyTable[] = {
    {2, -2009}, {3, -2003}, {4, -2003}, {5, -2005}, {6, -2003}, {9, -2003}, {11, -2010},
};
// Counted here because the header declares the array without a size.
const unsigned kSenseKeyTableRows = sizeof kSenseKeyTable / sizeof kSenseKeyTable[0];

const SenseAscRow kSenseAscTable[] = {
    {0x1502, -3001}, {0x1504, -2008}, {0x1505, -2036}, {0x1A00, -2005}, {0x2000, -2005},  {0x2600, -2005},
    {0x2601, -2005}, {0x2602, -2005}, {0x2C02, -2005}, {0x4401, -3003}, {0x4402, -3004},  {0x4403, -2024},
    {0x6001, -3005}, {0x6002, -3006}, {0x6003, -3010}, {0x6200, -2021}, {0x8001, -2013},  {0x8002, -2014},
    {0x8003, -2015}, {0x8004, -2022}, {0x8005, -3101}, {0x8007, -3007}, {0x8009, -2025},  {0x800D, -3201},
    {0x800E, -3202}, {0x800F, -3203}, {0x8010, -3204}, {0x8015, -3208}, {0x8016, -60000}, {0x801C, -2033},
    {0x801D, -3211}, {0x8021, -2039}, {0x8022, -2038}, {0x8023, -2040}, {0x8024, -2042},  {0x8025, -2044},
    {0x8026, -2045}, {0x9000, -2001}, {0xA001, -2001},
};
const unsigned kSenseAscTableRows = sizeof kSenseAscTable / sizeof kSenseAscTable[0];

int32_t SenseKeyCode(uint8_t key)
{
    for (const SenseKeyRow &row : kSenseKeyTable)
        if (row.bKey == key) return row.lCode;
    return 0;
}

int32_t SenseCode(uint8_t key, uint16_t ascAscq)
{
    // With key 3, 0x0006 gives -2003 by the key, while 0x8005 gives -3101 whatever the key is.
    if (ascAscq == 0x0000 || ascAscq == 0x0006) return SenseKeyCode(key);
    for (const SenseAscRow &row : kSenseAscTable)
        if (row.wAscAscq == ascAscq) return row.lCode;
    // A value in no row does not fall back to the key.
    return KQ_ERR_UNKNOWN;
}
