/*
 * Maps driver codes to texts and picks which of an item's two stored codes to report.
 */
#include "driver/core/kqobj.h"

#include "driver/core/CScannerManagerScannerItem.h"

// Lookup takes the first match, so code 172 yields "Read data time out" and its second row is not
// reached. The row with 0xFFFF must stay last.
const KQObj::ErrorRow KQObj::ErrorTable[32] = {
    {0, "OK"},
    {-2000, "Driver Busy"},
    {-2001, "Scanner Busy"},
    {-2003, "HandShake Time Out"},
    {-2005, "Parameter Check Error"},
    {-2006, "Allocate Memory Failed"},
    {-2008, "Scanner locked"},
    {-2009, "Scanner Warm up"},
    {-2010, "Read Abort"},
    {-2013, "Paper Jam"},
    {-2044, "Staple detected"},
    {-2014, "ADF Cover Open"},
    {-2033, "Occur skew"},
    {-3101, "Multiple feed"},
    {-2018, "not find winaspi"},
    {-2019, "not find scanner"},
    {-2021, "Back to Home Position Failed"},
    {-2022, "end of page"},
    {-2023, "System error"},
    {-2024, "Write NVRAM error"},
    {-2999, "unknow error"},
    {-3003, "Flatbed DRAM Error"},
    {-3004, "ADF DRAM Error"},
    {-3005, "Flatbed Lamp Error"},
    {-3006, "ADF Lamp Error"},
    {172, "Read data time out"},
    {172, "Send data time out"},
    {-3007, "Flatbed cover open"},
    {-2015, "No paper in ADF"},
    {-60000, "EOP+Multifeed"},
    {-60001, "EOP+Blank peper"},
    {0xFFFF, ""},
};

const char *KqErrorText(long code)
{
    for (const KQObj::ErrorRow &row : KQObj::ErrorTable) {
        // The end row is tested before the match, so asking for 0xFFFF gives null and not its
        // empty text.
        if (row.code == 0xFFFF) break;
        if (row.code == code) return row.text;
    }
    return nullptr;
}

bool GetLastStatusCode(CScannerManagerScannerItem *item, bool *isMessage, long *code)
{
    // A nonzero status hides any message; with both zero the code is 0 and the flag says message.
    if (item->lLastStatus != 0) {
        *code = item->lLastStatus;
        if (isMessage != nullptr) *isMessage = false;
    } else {
        *code = item->lLastMessage;
        if (isMessage != nullptr) *isMessage = true;
    }
    return true;
}
