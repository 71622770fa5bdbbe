// The common base of the scanner model classes: the model defaults, the
// answers that set the two model lines apart, and the model form of the
// device scan parameter, driven by each class's rules.
#pragma once

#include <new>

#include "driver/core/kq_new.h"
#include "driver/models/CScanner.h"
#include "driver/models/lines/ModelScanRules.h"

// What one line of models answers differently from the base.
struct ModelLine {
    DeviceDuplexMode duplexMode;
    uint32_t jpegSizeBoundary;
    int flashRamCcdType;
};
inline constexpr ModelLine kKestovaLine{DuplexTwoBuffers, 16, 3};  // the CKestova and CGrisel lines
inline constexpr ModelLine kHolvekLine{DuplexTrelix, 32, 0};       // every other class

class CScannerModel : public CScanner {
public:
    CScannerModel(const Device_Features *list, const ModelLine &line);

    uint32_t GetJPEGSizeBoundary() const override { return line_.jpegSizeBoundary; }
    int GetFlashRAMCCDType() const override { return line_.flashRamCcdType; }
    // Every model reports the de-multiplex value set at job start.
    void GetDeMuxDuplexInformation(uint8_t *on, uint32_t *value) const override;
    // The base form without rules, the model form with them.
    void InitializeNewScanParameter() override;

    // The model defaults: transfer size 0x40000, quality mode on, EOP flag
    // off and the line's duplex mode.
    void InitializeVariables();

protected:
    // Classes using the model form name their rules; the most derived wins.
    void UseScanRules(const ModelScanRules &rules) { rules_ = &rules; }

    // The factory of a class: an allocation that yields nothing raises the
    // allocation failure for the caller to report.
    template <class Model>
    static CScanner *CreateModel()
    {
        CScanner *model = KqNew<Model>();
        if (model == nullptr) throw std::bad_alloc();
        return model;
    }

private:
    void InitializeModelScanParameter(const ModelScanRules &rules);
    ResolutionChoice ChooseResolution(const ModelScanRules &rules) const;
    bool SearchDeviceResolutionPairs(ResolutionChoice *choice) const;
    bool SubstituteSoftwareModes();
    bool ChooseJpegTransfer(uint32_t jpegColorMode);

    ModelLine line_;
    const ModelScanRules *rules_ = nullptr;
};
