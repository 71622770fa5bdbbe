// The model object of a device: made at discovery by the factory of the
// matching device configuration entry and owned by the per-device record.
// It keeps what the driver knows about the device (inquiry and NVM data,
// features) and about the current scan (the application's records, the
// device scan parameter derived from them, the job values and the software
// stage plans). Models differ by their feature set and by overriding the
// virtual operations.
#pragma once

#include <cstdint>

#include "driver/core/kqobj.h"
#include "driver/models/DeviceFeatures.h"
#include "driver/models/ImageProcessPlan.h"
#include "driver/models/InquiryData.h"
#include "driver/models/ScanParameterLayout.h"
#include "driver/models/StageParameterArea.h"
#include "driver/models/WindowDescriptor.h"

struct CScannerManagerScannerItem;

// How the device delivers the two sides of a duplex scan.
enum DeviceDuplexMode : uint32_t {
    DuplexTwoBuffers = 0,            // front and rear in separate buffers
    DuplexInterleaved = 1,           // alternating chunks in one stream
    DuplexInterleavedBlocks = 2,     // interleaved, whole blocks at a page end
    DuplexInterleavedBlocksGap = 3,  // as 2, with a gap after a short last chunk
    DuplexPageStepRelease = 4,       // page step, the unit released each page
    DuplexPageStep = 5,
    DuplexEndOfFile = 6,
    DuplexTrelix = 7,
};

// What a multi-feed found on a duplex sheet is reported against.
enum DeviceDuplexMultiFeedStyle : uint32_t {
    DuplexMultiFeedDefault = 0,
    DuplexMultiFeedToRearPage = 1,
    DuplexMultiFeedBothPages = 2,
};

// Values derived for the current job by InitializeNewScanParameter.
struct ScanJobValues {
    uint32_t dwLineCount = 0;   // device lines, a multiple of the line boundary
    uint32_t dwPageLength = 0;  // the application's Length
    uint32_t dwPadLines = 0;    // lines the rounding added
    bool blScale = false;       // device resolution or width differs: the plans scale
    uint32_t dwCutLeft = 0;     // pixels cut from the left of each line
    uint32_t dwCutRight = 0;    // pixels cut from the right
    uint32_t dwCutTop = 0;      // lines cut from the top; always 0
};

class CScanner : public KQObj {
public:
    static constexpr uint32_t kNVMKind1Size = 132;
    static constexpr uint32_t kNVMKind2Size = 261;
    static constexpr uint32_t kBaseTransferSize = 0x10000;

    CScanner();
    // One feature per id of `list`, which ends at the first 0; a null list
    // leaves the object without features.
    explicit CScanner(const Device_Features *list);
    virtual ~CScanner();
    CScanner(const CScanner &) = delete;
    CScanner &operator=(const CScanner &) = delete;

    // Slot 0. `data` holds the 1157-byte inquiry buffer and `ext` the 8-byte
    // extension. False, storing nothing, when the record is not version 2.
    virtual bool SetInquiryData(const uint8_t *data, const uint8_t *ext);
    // Plan 0 or 1: the image plan; 2 or 3: the background plan; other: none.
    virtual void GetImageProcessVariable(uint32_t plan, uint32_t *count, CImageProcess_InitializeParameter **entries);
    virtual void GetIRUVImageProcessVariable(uint32_t *count, CImageProcess_InitializeParameter **entries);
    virtual void SetQualityMode(bool on) { blQualityMode = on; }
    virtual uint32_t GetJPEGSizeBoundary() const { return 16; }
    virtual uint32_t GetTransferSize() const;
    virtual bool GetFeature(Device_Features id) const { return blHasFeatures && features.Has(id); }
    virtual bool GetQualityMode() const { return blQualityMode; }
    virtual bool IsQ7EOPStyle() const;
    virtual uint32_t GetLineBoundary() const;
    virtual DeviceDuplexMultiFeedStyle GetDuplexMultiFeedStyle() const { return dwMultiFeedStyle; }
    virtual void SetDuplexMultiFeedStyle(DeviceDuplexMultiFeedStyle style) { dwMultiFeedStyle = style; }
    virtual void SetDeMuxDuplex(uint16_t value) { wDeMuxValue = value; }
    virtual void GetDeMuxDuplexInformation(uint8_t *on, uint32_t *value) const;
    virtual void SetDuplexMode(DeviceDuplexMode mode) { dwDuplexMode = mode; }
    virtual DeviceDuplexMode GetDuplexMode() const { return dwDuplexMode; }
    virtual int GetFlashRAMCCDType() const { return 0; }
    // Reshapes a gamma table of `size` bytes before it is sent; the base
    // leaves it as it is.
    virtual void AdjustSendingGammaTable(uint8_t *table, uint8_t channel, uint32_t size,
                                         const SCANPARAMETER_UNION *param);
    // Derives the device scan parameter and the job values from the
    // application record.
    virtual void InitializeNewScanParameter();
    // Build the image plan (the stages that bring a page from the device
    // scan back to the application's request) and the background plan (the
    // same for the backing-plate image), with their records.
    virtual void InitializeImageVariables(CScannerManagerScannerItem *item);
    virtual void InitializeBackgroundVariables(CScannerManagerScannerItem *item);

    void InitObject(const Device_Features *list);
    // Once per job, after the application's record has been checked.
    void TransformScanParameter(CScannerManagerScannerItem *item);

    void GetInquiryData(KQ_InquiryData_UNION *out) const;
    void GetInquiryDataEAT(KQ_InquiryData_VER2_EAT *out) const;
    const InquiryRecord &Inquiry() const { return inquiry; }

    // Kind = type / 100; kind 1 keeps up to 132 bytes, kind 2 up to 261.
    // False for any other kind, which is kept all the same.
    bool SetNVMData(const uint8_t *data, uint8_t type, uint16_t length);
    uint8_t GetNVMKind() const { return bNVMKind; }
    const uint8_t *GetNVMKind1Data() const { return bNVMData1; }
    const uint8_t *GetNVMKind2Data() const { return bNVMData2; }

    void SetAPScanParameter(const SCANPARAMETER_UNION *p) { apScanParameter = *p; }
    void GetAPScanParameter(SCANPARAMETER_UNION *out) const { *out = apScanParameter; }
    void GetNewScanParameter(SCANPARAMETER_UNION *out) const { *out = newScanParameter; }
    // Side 0 both records, 1 the front, 2 the rear; index 0 the front, 1 the rear.
    void SetAPHWImageProcParm(const HWIMAGEPROCPARAMETER_UNION *p, int side);
    void GetAPHWImageProcParm(HWIMAGEPROCPARAMETER_UNION *out, int index) const;
    void SetHWProcessGiven(bool given) { blHWProcessGiven = given; }
    bool GetHWProcessGiven() const { return blHWProcessGiven; }
    void SetHWProcessMayDeform(bool mayDeform) { blHWProcessMayDeform = mayDeform; }
    bool GetHWProcessMayDeform() const { return blHWProcessMayDeform; }
    // The application's calibration steps sent their start record.
    uint8_t blCalibrationStarted = 0;

    const ScanJobValues &GetJobValues() const { return jobValues; }
    const StageParameterArea &StageRecords() const { return stageRecords; }

    // The device's pixel boundary for p's mode (16 for a combined mode code),
    // and the boundary the application side must keep. At least 1.
    uint8_t GetPixelBoundaryFWSide(const SCANPARAMETER_UNION &p) const;
    uint8_t GetPixelBoundaryAPSide(const SCANPARAMETER_UNION &p) const;

    // The window descriptor of `p`, and of the device scan parameter.
    static void GetWindowDescriptor(KQ_WindowDataSet_VER2 *out, const SCANPARAMETER_UNION *p);
    void GetWindowDescriptor(KQ_WindowDataSet_VER2 *out) const;

protected:
    // Stores the inquiry record, logging a refused version.
    bool StoreInquiry(const uint8_t *data);
    // The device's pixel boundary of a base mode at a depth, at least 1.
    uint8_t PixelBoundaryOfBaseMode(uint32_t baseMode, uint8_t bitsPerPixel) const;
    // Steps shared by every form of InitializeNewScanParameter.
    void StartNewScanParameter();
    void ResetBackgroundLines();
    // P = b x ceil(XRes x Width / 300 / b), or rounded down; saturated at 32 bits.
    uint32_t PixelsForWidth(uint32_t boundary, bool roundDown) const;
    // PixelNum and the packed BytesPerLine of the device record.
    void SetDevicePixelNum(uint32_t pixels);
    // Line count = YRes x page length / 300, for a page of known length.
    void SetLineCountFromLength();
    // Pads the line count up to the line boundary.
    void AlignLineCount();
    void FinishNewScanParameter();
    bool IsUnknownLength() const;
    // The plans' conversion to gray line art or halftone.
    void AppendGrayBinarisation(ImageProcessPlan &plan, CImageProcess_Parameter_G8ToLineart &lineart,
                                CImageProcess_Parameter_G8ToHalftone &halftone,
                                CImageProcess_Parameter_Pixel *diffusion, uint32_t mode);
    // The pattern of the application's halftone request.
    uint8_t HalftoneTableIndex() const;

    InquiryRecord inquiry;
    KQ_InquiryData_VER2_EAT inquiryExtension{};
    uint8_t bNVMKind = 0;
    uint8_t bNVMData1[kNVMKind1Size] = {};
    uint8_t bNVMData2[kNVMKind2Size] = {};
    SCANPARAMETER_UNION apScanParameter{};
    SCANPARAMETER_UNION newScanParameter{};
    bool blHWProcessGiven = false;
    bool blHWProcessMayDeform = false;
    HWIMAGEPROCPARAMETER_UNION frontHWParameter{};
    HWIMAGEPROCPARAMETER_UNION rearHWParameter{};
    bool blQualityMode = true;
    bool blEOPFlag = false;
    uint32_t dwTransferSize = kBaseTransferSize;
    ScanJobValues jobValues;
    DeviceDuplexMode dwDuplexMode = DuplexTwoBuffers;
    uint16_t wDeMuxValue = 0;
    DeviceDuplexMultiFeedStyle dwMultiFeedStyle = DuplexMultiFeedDefault;
    StageParameterArea stageRecords{};
    ImageProcessPlan imagePlan;
    ImageProcessPlan backgroundPlan;
    ImageProcessPlan irUvPlan;  // no operation fills it
    bool blHasFeatures = false;
    DeviceFeatureSet features;
};
