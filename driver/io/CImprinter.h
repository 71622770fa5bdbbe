// The imprinter of an opened device: whether it and its head are fitted, the
// last status and information the device gave, and the print settings and
// data blocks the application set, which it sends to the device. The record
// of its device owns it.
//
// Every operation that talks to the device returns false on failure with
// the reason in the IO object's lErrorCode; the callers hold the IO lock.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/core/kqobj.h"
#include "kqdriver.h"

class IoObject;

// The information answer (data type 0x201) in host order: u32 at 3, 7, 11,
// 15, 19, 26, 30, 34, 38; u16 at 23 (the length of the imprinter's NVM
// block), 42, 44; every other byte as the device sent it.
struct KQ_Imprinter_Info_VER1 {
    uint8_t bytes[71];
};

class CImprinter : public KQObj {
public:
    static constexpr uint32_t kAnswerSize = 71;

    explicit CImprinter(IoObject *io) : pIoObject(io) {}
    CImprinter(const CImprinter &) = delete;
    CImprinter &operator=(const CImprinter &) = delete;

    // Reads the status: the imprinter is present when the read succeeds and
    // status byte 7 has bit 0.
    bool FindImprinter();
    // With an imprinter: reads the status again, the head flag from bit 1
    // (a failed read keeps the old flag and gives false). Without one: no
    // head, true.
    bool CheckImprinterHead();
    bool EnableImprinterHead();
    bool DisableImprinterHead();
    // Start and stop stay paired: a start while the motor runs, and a stop
    // while it stands, send nothing.
    bool StartImprinterMotor(bool prefire);
    bool StopImprinterMotor(bool needCheck);
    // Reads the information into the cached buffer, in host order, and copies
    // it to `info` when given.
    bool GetImprinterInfo(KQ_Imprinter_Info_VER1 *info);
    // Sends the current settings: the mode 0 record when printing is off,
    // else date and time, mode (or multi-page) record, the data blocks that
    // are on and the parameter record, stopping at the first failed send.
    bool InternalSetImprinterParameter();

    // Takes the application's settings and data blocks, replacing the
    // current ones (nothing is sent); a date-time type outside 1 to 6 prints
    // no date and time. 0, -2005 for a setting the record refuses (a
    // multi-page byte using a part that is off, data missing for a block, a
    // block too long for its length field) or -2006 when a block cannot be
    // allocated; on failure the settings are cleared.
    long TakeParameter(const ImprinterParameter &p, const uint8_t *counterFont, const uint8_t *printImage,
                       const uint8_t *dateTimeFont, const uint8_t *multiPages);
    // Clears the armed flag, the enable flags, the date-time type and the
    // multi-page flag, and frees the four blocks.
    void ClearSettings();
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

private:
    bool ReadStatus();
    bool SendBlock(const DataBlock &block, uint16_t dataType);
    template <class Record>
    bool SendRecord(Record record, uint16_t dataType);
};
