// The 16-bit code in bytes 3-4 of a device read or send command that says
// what the data phase carries. This is the whole set the driver uses.
#pragma once

#include <cstdint>

enum DataTypeCode : uint16_t {
    kDataImage = 0x00,              // R, S: image data of a scan / sent to the device
    kDataImageInformation = 0x43,   // R 36: after the control-link release
    kDataCalibration = 0x60,        // R 36: calibration information; S 8: step start
    kDataWhiteGray = 0x61,          // R
    kDataWhiteColour = 0x62,        // R
    kDataNvmRecord = 0x69,          // R: 5-byte header, then the whole record
    kDataCalibrationStatus = 0x6D,  // R 8
    kDataCalibrationCount = 0x6F,   // R 8
    kDataGamma = 0x81,              // S
    kDataShadingGains = 0x82,       // S
    kDataColourMatrix = 0x83,       // S 18
    kDataNvmWhole = 0x85,           // S
    kDataJpegQuantTables = 0x8B,    // R, S 132
    kDataRawDataControl = 0x93,     // S 20
    kDataTuneLengthFirst = 0x95,    // S 10
    kDataTuneLengthSecond = 0x96,   // S 10
    kDataImageProcessBlock = 0x98,  // S: the block's own length byte
    kDataRawDataResult = 0x99,      // R 36
    kDataPaperRelease = 0x99,       // S 7
    kDataRawImage = 0x9A,           // R: raw image data
    kDataSendImageHeader = 0x9A,    // S: the header's own length byte
    kDataBackingPlate = 0x9B,       // R
    kDataUltrasonic = 0x9C,         // R
    kDataLamp = 0xA0,               // R, S 5
    kDataButtonStatus = 0xA1,       // R 20
    kDataDateTime = 0xA8,           // S 32
    kDataDuplexInformation = 0xB2,  // R 7 (also with a control link)
    kDataStorageListing = 0xD6,     // R, S: internal storage
    kDataStorageSize = 0xD7,        // R 11, S 11
    kDataStorageData = 0xD8,        // R, S
    kDataImprinterSetting = 0xB2,   // S 9
    kDataDeviceReset = 0xFF,        // S 12
    kDataNvmFieldFirst = 0x100,     // R, S: NVM field n is 0xFF + n, n = 1 to 22
    kDataNvmFieldLast = 0x115,
    kDataImprinterStatus = 0x200,         // R 71
    kDataImprinterInformation = 0x201,    // R 71
    kDataImprinterParameters = 0x202,     // S 39
    kDataImprinterMode = 0x203,           // S 8, or the multi-page block
    kDataImprinterDateTimeBlock = 0x204,  // S
    kDataImprinterGlyphBlock = 0x205,     // S
    kDataImprinterImageBlock = 0x206,     // S
    kDataImprinterDateTime = 0x207,       // S 14
    kDataNvmInitialise = 0x20B,           // R, S
    kDataImprinterHead = 0x20C,           // S 8
    kDataImprinterMotor = 0x20D,          // S 8
};

enum : uint8_t {
    kDataRead = 0x1,
    kDataSend = 0x2,
};

// One row of the table: a code or a range of codes, the directions it is
// used in, its size in bytes (0 when the caller chooses it) and what it
// carries.
struct DataTypeRow {
    uint16_t wFirst;
    uint16_t wLast;
    uint8_t bDirections;
    uint16_t wSize;
    const char *szCarries;
};

extern const DataTypeRow kDataTypeTable[];
extern const unsigned kDataTypeTableRows;

// The row of a code used in the given direction, or nullptr.
const DataTypeRow *FindDataType(uint16_t code, uint8_t direction);

// Image data (0x00, 0x9A raw image, 0x9B backing plate) is read as the device
// produces it; every other read begins with the driver's control id.
inline bool DataPhaseCarriesControlId(uint16_t code)
{
    return code != kDataImage && code != kDataRawImage && code != kDataBackingPlate;
}
