/*
 * Decides whether the application's scan parameter fits the connected model. CheckScanParameter
 * builds a short-lived Checker, which copies the parameter and reads the inquiry record, then runs
 * its checks in a fixed order until one gives a reason. A reason is a constant text and null means
 * passed, so the first text found ends the run and is logged. The checks change nothing in the
 * scanner. What a model can do comes from bits and big-endian words of the inquiry data, and some
 * device features replace or lift a limit.
 */
#include "driver/scan/job/ParameterCheck.h"

#include <cstdint>

#include "driver/core/log/dbg.h"
#include "driver/models/CScanner.h"
#include "driver/models/ScanMethod.h"
#include "driver/models/ScanMode.h"

namespace {

// The ability a scan mode needs: a bit mask in one inquiry byte.
struct ModeNeed {
    uint32_t mode;
    uint32_t offset;
    uint8_t mask;
    const char *text;
};

// CheckMode takes the first row whose mode matches, so a second row for the same mode would have
// no effect. One bit of the mask is enough: gray, with mask 0x38, passes when byte 53 is 0x10.
const ModeNeed kModeNeeds[] = {
    {0x0000000, 53, 0x01, "Not support Lineart (threshold control)"},
    {0x0000001, 53, 0x02, "Not support Halftone"},
    {0x0000002, 53, 0x38, "Not support Gray"},
    {0x0000003, 52, 0x08, "Not support Lineart (Dynamic threshold)"},
    {0x0000005, 53, 0x04, "Not support Error Diffusion"},
    {0x7000000, 52, 0x20, "Not support JBIG Lineart"},
    {0x7000003, 52, 0x20, "Not support JBIG Lineart"},
    {0x7000001, 52, 0x40, "Not support JBIG Halftone"},
    {0x7000005, 52, 0x80, "Not support JBIG ErrorDiffusion"},
    {0xB000000, 51, 0x02, "Not support CCITT Group 3 Lineart"},
    {0xB000003, 51, 0x02, "Not support CCITT Group 3 Lineart"},
    {0xC000000, 51, 0x02, "Not support CCITT Group 3 Lineart"},
    {0xC000003, 51, 0x02, "Not support CCITT Group 3 Lineart"},
    {0xB000001, 51, 0x04, "Not support CCITT Group 3 Halftone"},
    {0xC000001, 51, 0x04, "Not support CCITT Group 3 Halftone"},
    {0xB000005, 51, 0x08, "Not support CCITT Group 3 ErrorDiffusion"},
    {0xC000005, 51, 0x08, "Not support CCITT Group 3 ErrorDiffusion"},
    {0xD000000, 51, 0x10, "Not support CCITT Group 4 Lineart"},
    {0xD000003, 51, 0x10, "Not support CCITT Group 4 Lineart"},
    {0xD000001, 51, 0x20, "Not support CCITT Group 4 Halftone"},
    {0xD000005, 51, 0x40, "Not support CCITT Group 4 ErrorDiffusion"},
};

constexpr uint16_t kIRBit = 0x1000;
constexpr uint16_t kUVBit = 0x2000;

bool IsColorJpeg(uint32_t m)
{
    return m == scanmode::kColorJpeg1 || m == scanmode::kColorJpeg2 || m == scanmode::kColorJpeg3;
}

// These are the modes that BoundaryOffset sends to bytes 70, 73 and 74. A mode added to one list
// belongs in the other too, or its boundary will depend on kFeature28_DevicePixelBoundaries.
bool IsBilevelKind(uint32_t m)
{
    switch (m) {
    case 0x0:
    case 0x1:
    case 0x3:
    case 0x5:
    case 0xB000000:
    case 0xB000001:
    case 0xB000003:
    case 0xB000005:
    case 0xC000000:
    case 0xC000001:
    case 0xC000003:
    case 0xC000005:
    case 0xD000000:
    case 0xD000001:
    case 0xD000003:
    case 0xD000005: return true;
    default: return false;
    }
}

// The inquiry byte that holds the pixel boundary of a mode, 0 for none.
uint32_t BoundaryOffset(uint32_t m, uint8_t bits)
{
    switch (m) {
    case 0x0:
    case 0x3:
    case 0xB000000:
    case 0xB000003:
    case 0xC000000:
    case 0xC000003:
    case 0xD000000:
    case 0xD000003: return 70;
    case 0x1:
    case 0xB000001:
    case 0xC000001:
    case 0xD000001: return 73;
    case 0x5:
    case 0xB000005:
    case 0xC000005:
    case 0xD000005: return 74;
    case 0x2:
    case 0x6:
    // Only these gray modes look at the depth: 4 bits per pixel have a boundary byte of their own.
    case 0x7: return bits == 4 ? 75 : 71;
    case scanmode::kGrayJpeg: return 71;
    case 0x4:
    case scanmode::kColorJpeg1:
    case scanmode::kColorJpeg2:
    case scanmode::kColorJpeg3: return 72;
    default: return 0;
    }
}

// Holds references to the scanner and its inquiry record, so it must not outlive the scanner. The
// parameter is a copy taken at construction.
class Checker {
public:
    Checker(const CScanner &scanner) : s_(scanner), inq_(scanner.Inquiry())
    {
        scanner.GetAPScanParameter(&p_);
        hasExtension_ = (inq_.Byte(inquiry::kExtendedAbilities) & inquiry::kHasExtension) != 0;
        // Without the extension ext_ stays all zero, which CheckResolutions reads as no extended
        // limit.
        if (hasExtension_) scanner.GetInquiryDataEAT(&ext_);
    }

    // The order decides which reason is reported when several apply. CheckValues comes last, so
    // the checks before it have to cope with zero counts and odd depths.
    const char *FirstFailure()
    {
        if (const char *why = CheckMode()) return why;
        if (const char *why = CheckMethod()) return why;
        if (const char *why = CheckResolutions()) return why;
        if (const char *why = CheckBoundary()) return why;
        if (const char *why = CheckLinesAndEject()) return why;
        return CheckValues();
    }

private:
    bool Feature(Device_Features id) const { return s_.GetFeature(id); }
    uint8_t Byte(uint32_t offset) const { return inq_.Byte(offset); }
    uint16_t Word(uint32_t offset) const { return inq_.BE16(offset); }

    const char *CheckMode() const
    {
        const uint32_t m = p_.ScanMode;
        // A mode found in the table is decided by its bit alone; the tests below are for the modes
        // that are not listed there.
        for (const ModeNeed &need : kModeNeeds)
            if (need.mode == m) return (Byte(need.offset) & need.mask) ? nullptr : need.text;
        if (m == scanmode::kColor)
            return (Byte(inquiry::kColorAbilities) & 0x03) || (Byte(53) & 0x80) ? nullptr : "Not support color";
        if (m == scanmode::kInfrared) return (Word(56) & kIRBit) ? nullptr : "Not support IR";
        if (m == scanmode::kUltraviolet) return (Word(56) & kUVBit) ? "Unknown scan mode" : "Not support UV";
        if (m == scanmode::kColorYCC422 || m == scanmode::kColorYCC420) {
            // A general YCC ability comes first, by feature or inquiry bit. After that each format
            // still needs its own bit, 0x40 for 4:2:2 and 0x80 for 4:2:0, and a compression
            // argument of 0.
            bool ycc = Feature(kFeature7_YccSkipsCheck) || Feature(kFeature1_YccKind1) || Feature(kFeature2_YccKind2) ||
                       Feature(kFeature3_YccKind3) || Feature(kFeature4_YccKind4) ||
                       (Byte(inquiry::kColorAbilities) & 0x04) || (Byte(inquiry::kYccAbilities) & 0x80);
            if (!ycc) return "Not support YCC";
            if (m == scanmode::kColorYCC422 && !(Byte(inquiry::kYccAbilities) & 0x40)) return "Not support YCC422";
            if (m == scanmode::kColorYCC420 && !(Byte(inquiry::kYccAbilities) & 0x80)) return "Not support YCC420";
            if (p_.Compression != 0) return "Not support YCC compression argument";
            return nullptr;
        }
        if (IsColorJpeg(m) || m == scanmode::kGrayJpeg) {
            // On such a model the application may not ask for JPEG itself. The driver can still
            // transfer JPEG, which SetJobFlags recognizes by comparing both scan modes.
            if (Feature(kFeature64_ModelChoosesJpeg)) return "Not supported JPEG";
            if (IsColorJpeg(m) && !(Byte(inquiry::kColorAbilities) & 0x10) && p_.BitsPerPixel != 24)
                return "Not supported JPEG(Color mode)";
            if (m == scanmode::kGrayJpeg && !(Byte(inquiry::kCompressionAbilities) & 0x01) && p_.BitsPerPixel != 8)
                return "Not supported JPEG(Gray mode)";
            uint16_t c = p_.Compression;
            // Accepts 0 to 4 and 129 to 132, so 5 and 128 are both refused.
            if (!(c <= 4 || (c >= 129 && c <= 132))) return "Not support Jpeg compression argument";
            return nullptr;
        }
        return "Unknown scan mode";
    }

    const char *CheckMethod() const
    {
        static const uint8_t kMethodBits[6] = {0xA0, 0x70, 0x08, 0x08, 0x04, 0x04};
        const uint16_t method = p_.ScanMethod;
        // The range test stands first because the method is the index into kMethodBits. One common
        // bit is enough: method 0, with 0xA0, passes on either 0x80 or 0x20.
        if (method > scanmethod::kLastApplicationMethod || !(Word(inquiry::kScanSources) & kMethodBits[method]))
            return "Device does not support this scan method";
        return nullptr;
    }

    // The flatbed has limits of its own, and a feature can lift the upper limit for the other
    // methods. The minimum and the rule on unequal X and Y apply to both.
    const char *CheckResolutions() const
    {
        const uint16_t x = p_.XRes, y = p_.YRes;
        if (p_.ScanMethod == scanmethod::kFlatbed) {
            uint16_t maxX = Word(inquiry::kMaxXResolution);
            // A big-endian word: the bytes 0x04 and 0xB0 give 1200. It replaces the normal X limit
            // only if it is nonzero and the source bit 0x20 is set; the Y limit stays as it is.
            uint16_t extX = static_cast<uint16_t>((ext_.bytes[2] << 8) | ext_.bytes[3]);
            if (hasExtension_ && (Word(inquiry::kScanSources) & 0x20) && extX != 0) maxX = extX;
            if (x > maxX || y > Word(inquiry::kMaxYResolutionFlatbed))
                return "Resolution exceed device's Maxmum resolution";
        } else if (!Feature(kFeature69_NoFeederResolutionLimit)) {
            if (x > Word(inquiry::kMaxXResolution) || y > Word(inquiry::kMaxYResolutionSheet))
                return "Resolution exceed device's Maxmum resolution";
        }
        const uint16_t minimum = Feature(kFeature66_MinResolution75) ? 75 : Word(inquiry::kMinResolution);
        if (x < minimum || y < minimum) return "Resolution exceed device's Minimum resolution";
        if (x != y && !(Byte(inquiry::kResolutionAbilities) & 0x04))
            return "Device does not support X/Y resolution different";
        return nullptr;
    }

    // Finds the number that the pixel count must be a multiple of. With
    // kFeature28_DevicePixelBoundaries it is fixed here, 8 for bilevel and 2 for 4-bit gray;
    // otherwise an inquiry byte gives it. Modes without a boundary leave b at 0.
    const char *CheckBoundary() const
    {
        const uint32_t m = p_.ScanMode;
        uint32_t b = 0;
        if (Feature(kFeature28_DevicePixelBoundaries)) {
            if (IsBilevelKind(m))
                b = 8;
            else if ((m == 2 || m == 6 || m == 7 || m == scanmode::kGrayJpeg) && p_.BitsPerPixel == 4)
                b = 2;
        } else if (uint32_t offset = BoundaryOffset(m, p_.BitsPerPixel)) {
            // A zero byte means no restriction and becomes 1.
            b = Byte(offset) != 0 ? Byte(offset) : 1;
        }
        // Testing b first also keeps the remainder from dividing by zero. With a boundary of 8,
        // 2552 pixels pass and 2550 fail with a remainder of 6. A count of 0 passes here and is
        // caught by CheckValues.
        if (b > 1 && p_.PixelNum % b != 0) return "Pixel boundary is error";
        return nullptr;
    }

    const char *CheckLinesAndEject() const
    {
        const int32_t lines = static_cast<int32_t>(p_.LineNum);
        // Read as signed, -1 is the 0xFFFFFFFF that SetJobFlags takes as unknown length, so it is
        // let through. Other counts from 0x80000000 up are refused, for feeder duplex only.
        if (lines < 0 && lines != -1 && p_.ScanMethod == scanmethod::kFeederDuplex) return "Line count is too large";
        const uint32_t direction = p_.ExtParam0 & 0x7;
        // Direction n needs bit n - 1, so direction 3 needs 0x04. Direction 0 asks for nothing and
        // must be tested first, as it would give a negative shift.
        if (direction != 0 && !(Byte(inquiry::kPaperHandling) & (1u << (direction - 1))))
            return "FW not support this direction of paper eject";
        return nullptr;
    }

    // Values that later steps divide by or index with.
    const char *CheckValues() const
    {
        if (p_.BytesPerLine == 0) return "Bytes per line is zero";
        if (p_.PixelNum == 0) return "Pixel count is zero";
        switch (p_.BitsPerPixel) {
        case 1:
        case 4:
        case 8:
        case 12:
        case 16:
        case 24:
        case 32:
        case 48: break;
        default: return "Bits per pixel is not supported";
        }
        if (p_.ColorFilter > 3) return "Color filter is out of range";
        return nullptr;
    }

    const CScanner &s_;
    const InquiryRecord &inq_;
    SCANPARAMETER_UNION p_{};
    KQ_InquiryData_VER2_EAT ext_{};
    bool hasExtension_ = false;
};

}  // namespace

// Gives true when the parameter passed. If failure is given, it receives the reason, or null on
// success; the text is a literal, so it stays valid after the Checker is gone.
bool CheckScanParameter(const CScanner &scanner, const char **failure)
{
    const char *why = Checker(scanner).FirstFailure();
    if (failure != nullptr) *failure = why;
    if (why == nullptr) return true;
    DbgPrintf(1, "Check Scan Parameter error = %s", why);
    return false;
}
