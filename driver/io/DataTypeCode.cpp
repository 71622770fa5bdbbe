/*
 * Describes every transfer code the driver uses in one constant table and finds the row for a code
 * and direction by a linear search. The direction is part of the key, because some codes mean
 * different things when read and when sent. Rows are handed out as pointers into the table, so
 * they stay valid and are not freed.
 */
#include "driver/io/DataTypeCode.h"

// Rows may share a code but not a direction as well: 0x60 is 36 bytes when read and 8 when sent. A
// new row must keep to this, since the search stops at the first match. The 8 of code 0x203 is the
// plain mode record, while a multi-page block sent under that code has its own length.
const DataTypeRow kDataTypeTable[] = {
    {0x00, 0x00, kDataRead | kDataSend, 0, "image data"},
    {0x43, 0x43, kDataRead, 36, "image information"},
    {0x60, 0x60, kDataRead, 36, "calibration information"},
    {0x60, 0x60, kDataSend, 8, "calibration step start"},
    {0x61, 0x61, kDataRead, 0, "white data, gray"},
    {0x62, 0x62, kDataRead, 0, "white data, colour"},
    {0x69, 0x69, kDataRead, 0, "NVM record"},
    {0x6D, 0x6D, kDataRead, 8, "calibration status"},
    {0x6F, 0x6F, kDataRead, 8, "calibration count"},
    {0x81, 0x81, kDataSend, 0, "gamma table"},
    {0x82, 0x82, kDataSend, 0, "shading gains"},
    {0x83, 0x83, kDataSend, 18, "colour matrix"},
    {0x85, 0x85, kDataSend, 0, "whole NVM record"},
    {0x8B, 0x8B, kDataRead | kDataSend, 132, "JPEG quantisation tables"},
    {0x8C, 0x90, kDataRead | kDataSend, 0, "general operation data"},
    {0x93, 0x93, kDataSend, 20, "raw-data control"},
    {0x95, 0x96, kDataSend, 10, "tune length"},
    {0x98, 0x98, kDataSend, 0, "image-process block"},
    {0x99, 0x99, kDataRead, 36, "raw-data result"},
    {0x99, 0x99, kDataSend, 7, "paper release"},
    {0x9A, 0x9A, kDataRead, 0, "raw image data"},
    {0x9A, 0x9A, kDataSend, 0, "send-image header"},
    {0x9B, 0x9B, kDataRead, 0, "backing-plate image"},
    {0x9C, 0x9C, kDataRead, 0, "ultrasonic raw data"},
    {0x9C, 0x9E, kDataSend, 0, "general operation data"},
    {0xA0, 0xA0, kDataRead | kDataSend, 5, "lamp"},
    {0xA1, 0xA1, kDataRead, 20, "push-button status"},
    {0xA8, 0xA8, kDataSend, 32, "device date and time"},
    {0xB2, 0xB2, kDataRead, 7, "duplex information"},
    {0xB2, 0xB2, kDataSend, 9, "imprinter setting"},
    {0xD5, 0xD5, kDataRead | kDataSend, 0, "general operation data"},
    {0xD6, 0xD8, kDataRead | kDataSend, 0, "internal storage"},
    {0xE0, 0xE2, kDataRead | kDataSend, 0, "general operation data"},
    {0xF0, 0xF0, kDataRead | kDataSend, 0, "general operation data"},
    {0xFF, 0xFF, kDataSend, 12, "device reset"},
    {0x100, 0x115, kDataRead | kDataSend, 0, "NVM field"},
    {0x200, 0x200, kDataRead, 71, "imprinter status"},
    {0x201, 0x201, kDataRead, 71, "imprinter information"},
    {0x202, 0x202, kDataSend, 39, "imprinter parameters"},
    {0x203, 0x203, kDataSend, 8, "imprinter mode"},
    {0x204, 0x206, kDataSend, 0, "imprinter data block"},
    {0x207, 0x207, kDataSend, 14, "imprinter date and time"},
    {0x20B, 0x20B, kDataRead | kDataSend, 0, "NVM initialisation"},
    {0x20C, 0x20C, kDataSend, 8, "imprinter head"},
    {0x20D, 0x20D, kDataSend, 8, "imprinter motor"},
    {0x20F, 0x20F, kDataSend, 0, "general operation data"},
    {0x210, 0x210, kDataRead, 0, "general operation data"},
};

// Counted here because the header declares the array without a bound, so other files cannot apply
// sizeof to it.
const unsigned kDataTypeTableRows = sizeof kDataTypeTable / sizeof kDataTypeTable[0];

const DataTypeRow *FindDataType(uint16_t code, uint8_t direction)
{
    // Both ends of a range belong to it: 0x9D sent finds the row 0x9C to 0x9E, 0x9D read finds
    // nothing and gives null. `direction` is a mask, so with both bits set the earlier row wins,
    // for 0x60 the read one.
    for (const DataTypeRow &row : kDataTypeTable)
        if (code >= row.wFirst && code <= row.wLast && (row.bDirections & direction) != 0) return &row;
    return nullptr;
}
