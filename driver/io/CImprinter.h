// The imprinter of an opened device: whether it and its head are fitted, the
// last status and information the device gave, and the print settings and
// data blocks the application set. The record of its device owns it.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/core/kqobj.h"

class IoObject;

class CImprinter : public KQObj {
public:
    static constexpr uint32_t kAnswerSize = 71;

    explicit CImprinter(IoObject *io) : pIoObject(io) {}
    CImprinter(const CImprinter &) = delete;
    CImprinter &operator=(const CImprinter &) = delete;

    // Frees the four data blocks and zeroes their counts.
    void ClearAllData();

    // An owned data block and its byte count.
    struct DataBlock {
        std::unique_ptr<uint8_t[]> pData;
        uint32_t dwSize = 0;
    };

    uint8_t blPresent = 0;
    uint8_t blHeadPresent = 0;
    uint8_t blArmed = 0;
    uint8_t blMotorStarted = 0;
    uint8_t blEnablePrinting = 0;
    uint8_t blEnableCounter = 0;
    uint8_t blEnablePrintImage = 0;
    uint8_t blEnableDateTime = 0;
    uint8_t bDateTimeType = 0;  // the application's type minus 1
    uint8_t blMultiPage = 0;
    uint32_t dwCounterStartValue = 0;
    uint32_t dwCounterLength = 0;
    uint32_t dwCounterYPosition = 0;
    uint8_t bCounterControl = 0;
    uint32_t dwPrintImageYPosition = 0;
    uint32_t dwDateTimeYPosition = 0;
    DataBlock MultiPageBlock;
    DataBlock GlyphBlock;
    DataBlock PrintImageBlock;
    DataBlock DateTimeBlock;
    IoObject *pIoObject;  // not owned
    uint8_t bStatus[kAnswerSize] = {};
    uint8_t bInformation[kAnswerSize] = {};
};
