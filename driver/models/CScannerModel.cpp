/*
 * Sets a model object up over the base defaults and picks the scan parameter form by whether a
 * class has named its rules.
 */
#include "driver/models/CScannerModel.h"

namespace {
constexpr uint32_t kModelTransferSize = 0x40000;
}

CScannerModel::CScannerModel(const Device_Features *list, const ModelLine &line) : CScanner(list), line_(line)
{
    // Must follow the base constructor, whose InitObject sets the base transfer size and duplex
    // mode.
    InitializeVariables();
}

void CScannerModel::InitializeVariables()
{
    dwTransferSize = kModelTransferSize;
    blQualityMode = true;
    blEOPFlag = false;
    dwDuplexMode = line_.duplexMode;
}

void CScannerModel::GetDeMuxDuplexInformation(uint8_t *on, uint32_t *value) const
{
    *on = 1;
    *value = wDeMuxValue;
}

void CScannerModel::InitializeNewScanParameter()
{
    if (rules_ == nullptr) {
        CScanner::InitializeNewScanParameter();
    } else {
        InitializeModelScanParameter(*rules_);
    }
}
