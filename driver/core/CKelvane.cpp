#include "driver/core/CKelvane.h"

#include "driver/core/dbg.h"
#include "driver/core/test_seams.h"

bool CKelvane::Initialize()
{
    DbgPrintf(1, "*** Use Kelvane static library.");
    long lRet = kq::seams::bridgeStartFailure.load();
    if (lRet != 0) {
        DbgPrintf(1, "*** Kelvane initialize fail lRet = %d", static_cast<int>(lRet));
        return false;
    }
    return true;
}

long CKelvane::Terminate() { return 0; }
