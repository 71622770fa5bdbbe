/*
 * Builds the models of the line and, for one of them, rewrites the gamma table on its way to the
 * device so that binary and gray scans drop a colour. The table is loaded into channel values,
 * stretched there and stored back into the same buffer.
 */
#include "driver/models/lines/KestovaModels.h"

#include "driver/models/ScanMode.h"
#include "driver/models/SpecialGamma.h"

CScanner *CKestova::Create() { return CreateModel<CKestova>(); }
CScanner *CBrumel::Create() { return CreateModel<CBrumel>(); }
CScanner *CTarnic::Create() { return CreateModel<CTarnic>(); }
CScanner *CKestova_CorvaneColorDrop::Create() { return CreateModel<CKestova_CorvaneColorDrop>(); }
CScanner *COsprav_OneStackOfPaperPerJob::Create() { return CreateModel<COsprav_OneStackOfPaperPerJob>(); }

void CKestova_CorvaneColorDrop::AdjustSendingGammaTable(uint8_t *table, uint8_t, uint32_t size,
                                                        const SCANPARAMETER_UNION *param)
{
    uint8_t filter = param->ColorFilter;
    if (filter < 1 || filter > 3) return;
    bool binary = param->ScanMode == scanmode::kLineart || param->ScanMode == scanmode::kHalftone ||
                  param->ScanMode == scanmode::kDynamicLineart || param->ScanMode == scanmode::kErrorDiffusion;
    bool gray = param->ScanMode == scanmode::kGray || param->ScanMode == scanmode::kGrayJpeg;
    // Colour scans leave here, as do filters outside 1 to 3 above, with the table untouched.
    if (!binary && !gray) return;

    GammaChannelValues q;
    // Nothing has been stored yet, so a table that does not load is sent as it came.
    if (!q.Load(table, size, GammaChannelValues::EntryByte::First)) return;
    // Starting from a copy lets filter 1 store the loaded values again without a case of its own.
    GammaChannelValues r = q;
    // Filter 1 keeps the table; filters 2 and 3 stretch the range below their
    // limit, binary scans also lifted by 30.
    if (filter == 2) MakeSpecialGamma(q.values, r.values, 1.0, binary ? 30 : 0, 0, binary ? 160 : 220, 0);
    // For filter 3 a gray scan uses limit 232 and no lift, a binary scan 168 and a lift of 30.
    if (filter == 3) MakeSpecialGamma(q.values, r.values, 1.0, binary ? 30 : 0, 0, binary ? 168 : 232, 0);
    r.Store(table);
}
