/*
 * Writes the application's records to the debug log at level 1, either as a raw byte dump or as
 * one named line per field. The Log functions first ask whether level 1 is on, then hand each
 * field to a small helper for its record, which adds the prefix, pads the name to that record's
 * column and converts the value for printf. The Dump functions share one template that bounds the
 * length. The records are only read, and no state is kept between calls.
 */
#include "driver/models/ScanParameterLog.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/core/log/dbg.h"

namespace {

template <class Record>
void DumpAsLongAsSize(const Record &r)
{
    // Size comes from the record itself, so the real size caps it: a Size of 200 in the 116-byte
    // scan record dumps 116 bytes, a Size of 60 dumps 60. The explicit uint32_t lets std::min
    // compare two operands of different types.
    DbgDump(1, &r, std::min<uint32_t>(r.Size, sizeof r));
}

// Field names stand in a column of the given width, with at least one
// space before the "=".
int PadOf(const char *name, int width)
{
    // "Size" in the 8-wide column gives 4 spaces and "BaseRes" gives 1. "BytesPerLine" would give
    // -4, which printf's %*s takes as a left-justified width of 4, so the result is held at 1 or
    // more.
    int pad = width - static_cast<int>(std::strlen(name));
    return pad > 1 ? pad : 1;
}

// Names of eight or more characters overrun this column and push their "=" to the right, with one
// space before it.
constexpr int kScanColumn = 8;
// Wide enough for the longest name, CropDeskewMarginBottom with 22 characters, so each "=" of this
// record lines up.
constexpr int kHWColumn = 23;
constexpr int kInfoColumn = 12;

void Sp(const char *source, const char *name, long value)
{
    // An empty string printed with width %*s produces the padding. The value is cast to int
    // because %i reads an int from the argument list, while a long can be wider.
    DbgPrintf(1, "%s.ScanParameter.%s%*s= %i", source, name, PadOf(name, kScanColumn), "", static_cast<int>(value));
}
void SpHex(const char *source, const char *name, uint32_t value, int digits = 8)
{
    // %0*X takes the digit count from the argument before the value, so 10 appears as 0x0000000A
    // by default and as 0x000A with four digits.
    DbgPrintf(1, "%s.ScanParameter.%s%*s= 0x%0*X", source, name, PadOf(name, kScanColumn), "", digits, value);
}
void Hw(const char *name, long value)
{
    DbgPrintf(1, "AP.HWImageProcParam.%s%*s= %i", name, PadOf(name, kHWColumn), "", static_cast<int>(value));
}
void Info(const char *name, long value)
{
    DbgPrintf(1, "ImageInformation.%s%*s= %i", name, PadOf(name, kInfoColumn), "", static_cast<int>(value));
}

// Sign and magnitude: bit 7 the sign, bits 0-6 the magnitude.
int CropMargin(uint16_t value) { return (value & 0x80) != 0 ? -(value & 0x7F) : (value & 0x7F); }

}  // namespace

void DumpScanParameter(const SCANPARAMETER_UNION &p) { DumpAsLongAsSize(p); }

void DumpHWImageProcParameter(const HWIMAGEPROCPARAMETER_UNION &p) { DumpAsLongAsSize(p); }

void LogScanParameter(const SCANPARAMETER_UNION &p, const char *source)
{
    // Leaves before about forty lines are formatted for a log level that is off.
    if (!DbgLevelOn(1)) return;
    Sp(source, "Size", p.Size);
    Sp(source, "BaseRes", p.BaseRes);
    Sp(source, "Left", p.Left);
    Sp(source, "Top", p.Top);
    Sp(source, "Width", p.Width);
    // The signed view: a Length of 0xFFFFFFFF is logged as -1.
    Sp(source, "Length", static_cast<int32_t>(p.Length));
    Sp(source, "XRes", p.XRes);
    Sp(source, "YRes", p.YRes);
    Sp(source, "PixelNum", p.PixelNum);
    Sp(source, "LineNum", static_cast<int32_t>(p.LineNum));
    Sp(source, "BytesPerLine", p.BytesPerLine);
    SpHex(source, "ScanMode", p.ScanMode);
    Sp(source, "ScanMethod", p.ScanMethod);
    SpHex(source, "Compression", p.Compression, 4);
    Sp(source, "BitsPerPixel", p.BitsPerPixel);
    Sp(source, "SpeedMode", p.SpeedMode);
    Sp(source, "Contrast", p.Contrast);
    Sp(source, "Brightness", p.Brightness);
    Sp(source, "DitherIndex", p.DitherIndex);
    Sp(source, "Highlight", p.Highlight);
    Sp(source, "Shadow", p.Shadow);
    Sp(source, "ColorFilter", p.ColorFilter);
    Sp(source, "Invert", p.Invert);
    // Written out instead of using SpHex because this line has lower-case hex digits. The three
    // lines after it are a fixed legend for the low bits: a value of 0x0003 reads as fixed size,
    // one page.
    DbgPrintf(1, "%s.ScanParameter.%s%*s= 0x%04x", source, "CtrlMode", PadOf("CtrlMode", kScanColumn), "", p.CtrlMode);
    DbgPrintf(1, "\t\t\t// Bit 2 : 0-off , 1-continuous");
    DbgPrintf(1, "\t\t\t// Bit 1 : 0-to EOP , 1-fix");
    DbgPrintf(1, "\t\t\t// Bit 0 : 0-batch , 1-page");
    Sp(source, "CacheMode", p.CacheMode);
    Sp(source, "CacheSize", p.CacheSize);
    Sp(source, "JobPages", p.JobPages);
    Sp(source, "DetectFeedLength", p.DetectFeedLength);
    Sp(source, "byBackgroundLines", p.byBackgroundLines);
    Sp(source, "Threshold", p.Threshold);
    Sp(source, "TuneScanLengthBottom", p.TuneScanLengthBottom);
    Sp(source, "TuneScanLengthTop", p.TuneScanLengthTop);
    Sp(source, "TuneScanLengthLeft", p.TuneScanLengthLeft);
    Sp(source, "TuneScanLengthRight", p.TuneScanLengthRight);
    SpHex(source, "ExtParam0", p.ExtParam0);
    SpHex(source, "ExtParam1", p.ExtParam1);
    SpHex(source, "ExtParam2", p.ExtParam2);
    SpHex(source, "ExtParam3", p.ExtParam3);
    SpHex(source, "ExtParam4", p.ExtParam4);
}

void LogHWImageProcParameter(const HWIMAGEPROCPARAMETER_UNION &p)
{
    if (!DbgLevelOn(1)) return;
    Hw("AutoColor", p.AutoColor);
    Hw("BlurLevel", p.BlurLevel);
    Hw("SharpenLevel", p.SharpenLevel);
    Hw("RemoveBG", p.RemoveBG);
    Hw("BlankDetect", p.BlankDetect);
    Hw("Hori_MagSwitch", p.Hori_MagSwitch);
    Hw("Ver_MagSwitch", p.Ver_MagSwitch);
    Hw("WatermarkSwitch", p.WatermarkSwitch);
    Hw("ImageMode", p.ImageMode);
    Hw("AutoOrientation", p.AutoOrientation);
    Hw("CropDeskew", p.CropDeskew);
    // A margin of 0x85 has bit 7 set and magnitude 5, so the log shows -5. Bits above bit 7 play
    // no part: 0x0105 is logged as 5.
    Hw("CropDeskewMarginBottom", CropMargin(p.CropDeskewMarginBottom));
    Hw("CropDeskewMarginRight", CropMargin(p.CropDeskewMarginRight));
    Hw("CropDeskewMarginTop", CropMargin(p.CropDeskewMarginTop));
    Hw("CropDeskewMarginLeft", CropMargin(p.CropDeskewMarginLeft));
    Hw("Rotate", p.Rotate);
    Hw("ImageWidthResize", p.ImageWidthResize);
    Hw("ImageHeightResize", p.ImageHeightResize);
    Hw("CropBgPaddingR", p.CropBgPaddingR);
    Hw("CropBgPaddingG", p.CropBgPaddingG);
    Hw("CropBgPaddingB", p.CropBgPaddingB);
    Hw("EraseVerticalLine", p.EraseVerticalLine);
    Hw("Descreen", p.Descreen);
    Hw("ColorMatrix", p.ColorMatrix);
    Hw("CropCarrierSheetMode", p.CropCarrierSheetMode);
}

void LogImageInformation(const IMAGEINFORMATION_UNION &info)
{
    if (!DbgLevelOn(1)) return;
    Info("Size", info.Size);
    Info("Width", info.Width);
    Info("Height", info.Height);
    Info("ImageSize", info.ImageSize);
    Info("BytesPerLine", info.BytesPerLine);
    // Hexadecimal keeps the transfer byte apart from the base mode, as in 0x03000004 for transfer
    // 3 of mode 4.
    DbgPrintf(1, "ImageInformation.%s%*s= 0x%08X", "ScanMode", PadOf("ScanMode", kInfoColumn), "", info.ScanMode);
    Info("JPEGDRI", info.JPEGDRI);
}
