/*
 * Holds the state of one scanner object and orders the per-job derivation. Both constructors go
 * through InitObject, which sets the base defaults that derived classes then adjust. Inquiry and
 * NVM data are copied in from raw buffers, while TransformScanParameter turns the application's
 * record into the device record and then into the stage plans the getters hand out.
 */
#include "driver/models/CScanner.h"

#include <algorithm>
#include <cstring>

#include "driver/core/log/dbg.h"

CScanner::CScanner() { InitObject(nullptr); }

CScanner::CScanner(const Device_Features *list) { InitObject(list); }

CScanner::~CScanner() = default;

void CScanner::InitObject(const Device_Features *list)
{
    inquiry.Clear();
    inquiryExtension = {};
    bNVMKind = 0;
    std::memset(bNVMData1, 0, sizeof bNVMData1);
    std::memset(bNVMData2, 0, sizeof bNVMData2);
    apScanParameter = {};
    newScanParameter = {};
    blHWProcessGiven = false;
    blHWProcessMayDeform = false;
    // The rear record is cleared too, so it never holds stale values before
    // the first KQSetHWProcess or KQStartJob writes it.
    frontHWParameter = {};
    rearHWParameter = {};
    // CScannerModel replaces this and the duplex mode in its own constructor, so a later
    // InitObject call brings the base values back until InitializeVariables runs again.
    dwTransferSize = kBaseTransferSize;
    blQualityMode = true;
    blEOPFlag = false;
    dwDuplexMode = DuplexTwoBuffers;
    dwMultiFeedStyle = DuplexMultiFeedDefault;
    jobValues = {};
    stageRecords = {};
    imagePlan.Clear();
    backgroundPlan.Clear();
    irUvPlan.Clear();
    // While this is false, the base GetFeature answers false for any id.
    blHasFeatures = list != nullptr;
    features = list != nullptr ? DeviceFeatureSet(list) : DeviceFeatureSet();
}

bool CScanner::StoreInquiry(const uint8_t *data)
{
    if (inquiry.Store(data)) return true;
    DbgPrintf(1, "Error , not support inquiry version: %d", data[inquiry::kVersion]);
    return false;
}

bool CScanner::SetInquiryData(const uint8_t *data, const uint8_t *ext)
{
    // The version check comes first, so a refused record also leaves the old extension in place.
    if (!StoreInquiry(data)) return false;
    std::memcpy(inquiryExtension.bytes, ext, sizeof inquiryExtension.bytes);
    return true;
}

void CScanner::GetInquiryData(KQ_InquiryData_UNION *out) const { *out = inquiry.Data(); }

void CScanner::GetInquiryDataEAT(KQ_InquiryData_VER2_EAT *out) const { *out = inquiryExtension; }

bool CScanner::SetNVMData(const uint8_t *data, uint8_t type, uint16_t length)
{
    // Integer division: type 130 gives kind 1, types 200 to 255 give kind 2, and a type below 100
    // gives 0, which is refused below.
    bNVMKind = type / 100;
    uint8_t *record;
    size_t size;
    if (bNVMKind == 1) {
        record = bNVMData1;
        size = sizeof bNVMData1;
    } else if (bNVMKind == 2) {
        record = bNVMData2;
        size = sizeof bNVMData2;
    } else {
        return false;
    }
    // A shorter record than the last one leaves no stale tail behind.
    std::memset(record, 0, size);
    // The copy is clamped to the record: 40 bytes of kind 1 leave 92 zeros behind them, and 300
    // bytes of kind 2 keep the first 261.
    std::memcpy(record, data, std::min<size_t>(length, size));
    return true;
}

void CScanner::SetAPHWImageProcParm(const HWIMAGEPROCPARAMETER_UNION *p, int side)
{
    // Sides are numbered unlike the getter's indexes: what side 1 writes is read back with index
    // 0, and side 2 with index 1.
    if (side == 0 || side == 1) frontHWParameter = *p;
    if (side == 0 || side == 2) rearHWParameter = *p;
}

void CScanner::GetAPHWImageProcParm(HWIMAGEPROCPARAMETER_UNION *out, int index) const
{
    // Any other index leaves *out untouched.
    if (index == 0) *out = frontHWParameter;
    if (index == 1) *out = rearHWParameter;
}

void CScanner::GetImageProcessVariable(uint32_t plan, uint32_t *count, CImageProcess_InitializeParameter **entries)
{
    // Stays null for a plan above 3, so the caller gets a count of 0 and null entries.
    ImageProcessPlan *chosen = nullptr;
    if (plan == 0 || plan == 1) chosen = &imagePlan;
    if (plan == 2 || plan == 3) chosen = &backgroundPlan;
    *count = chosen != nullptr ? chosen->Count() : 0;
    *entries = chosen != nullptr ? chosen->Entries() : nullptr;
}

void CScanner::GetIRUVImageProcessVariable(uint32_t *count, CImageProcess_InitializeParameter **entries)
{
    *count = irUvPlan.Count();
    *entries = irUvPlan.Entries();
}

bool CScanner::IsQ7EOPStyle() const
{
    // Feature 22 decides alone; blEOPFlag counts only when it is absent and feature 23 is present.
    if (GetFeature(kFeature22_Q7PageEnds)) return true;
    if (GetFeature(kFeature23_Q7PageEndsByEOPFlag)) return blEOPFlag;
    return false;
}

void CScanner::GetDeMuxDuplexInformation(uint8_t *on, uint32_t *value) const
{
    *on = 0;
    *value = 0;
}

void CScanner::AdjustSendingGammaTable(uint8_t *, uint8_t, uint32_t, const SCANPARAMETER_UNION *) {}

void CScanner::TransformScanParameter(CScannerManagerScannerItem *item)
{
    // Must run first: the plans work from the device record and job values set here.
    InitializeNewScanParameter();
    InitializeImageVariables(item);
    InitializeBackgroundVariables(item);
}
