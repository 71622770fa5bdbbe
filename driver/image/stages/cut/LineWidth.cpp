/*
 * Holds three independent stages that work line by line: one mirrors the pixels, one adds bytes on
 * both sides, and one cuts or pads on the right. None keeps state between calls. Each Do divides
 * the block by an input line length that its Init has checked to be non-zero, and bytes after the
 * last whole line are dropped.
 */
#include "driver/image/stages/cut/LineWidth.h"

#include <algorithm>
#include <cstring>

#include "driver/image/stages/StageSupport.h"

void HorizontalMirror_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_HorizontalMirror>(s);
    const uint64_t line = uint64_t{r.dwPixelPerLine} * r.dwBytePerPixel;
    if (line == 0 || line > stage::kMaxLineBytes) stage::Refuse(s);
}

void HorizontalMirror_Reset(CImageProcess_StageInformation *) {}

void HorizontalMirror_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_HorizontalMirror>(s);
    const uint32_t b = r.dwBytePerPixel, P = r.dwPixelPerLine, line = P * b;
    const uint32_t lines = s->dwInputSize / line;
    if (!stage::TakeOutput(s, uint64_t{lines} * line)) return;
    for (uint32_t k = 0; k < lines; ++k) {
        const uint8_t *in = s->pInput + uint64_t{k} * line;
        uint8_t *out = s->pOutput + uint64_t{k} * line;
        if (b == 1) {
            for (uint32_t x = 0; x < P; ++x) out[x] = in[P - 1 - x];
        } else if (b == 3) {
            // Four bytes at a time inside the line (each store's fourth byte
            // is the next pixel's first, written over by it); the line's two
            // ends three bytes, so nothing is read or written past it.
            for (uint32_t x = 1; x + 1 < P; ++x) {
                // With 4 pixels, x = 1 takes source pixel 2 and x = 2 takes source pixel 1.
                uint32_t v;
                std::memcpy(&v, in + (P - 1 - x) * 3, 4);
                std::memcpy(out + x * 3, &v, 4);
            }
            // The ends come after the loop because its last store spills one byte into the last
            // output pixel, which the second copy then overwrites. A one-pixel line is both ends
            // at once and is copied once.
            std::memcpy(out, in + (P - 1) * 3, 3);
            if (P > 1) std::memcpy(out + (P - 1) * 3, in, 3);
        } else {
            // Pixels move whole, so the byte order inside each one stays.
            for (uint32_t x = 0; x < P; ++x) std::memcpy(out + x * b, in + (P - 1 - x) * b, b);
        }
    }
}

void LeftRightPadding_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_LeftRightPadding>(s);
    // Added in 64 bits, so large counts cannot wrap round below the limit.
    const uint64_t out = uint64_t{r.dwLeftPaddingBytes} + r.dwSourceBytesPerLine + r.dwRightPaddingBytes;
    if (r.dwSourceBytesPerLine == 0 || out > stage::kMaxLineBytes) stage::Refuse(s);
}

void LeftRightPadding_Reset(CImageProcess_StageInformation *) {}

void LeftRightPadding_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_LeftRightPadding>(s);
    const uint32_t src = r.dwSourceBytesPerLine, left = r.dwLeftPaddingBytes, right = r.dwRightPaddingBytes;
    // Left 10, source 100 and right 5 make 115 bytes a line, so 250 input bytes hold 2 lines and
    // give 230.
    const uint32_t line = left + src + right;
    const uint32_t lines = s->dwInputSize / src;
    if (!stage::TakeOutput(s, uint64_t{lines} * line)) return;
    for (uint32_t k = 0; k < lines; ++k) {
        uint8_t *out = s->pOutput + uint64_t{k} * line;
        std::memset(out, r.bPaddingValue, left);
        std::memcpy(out + left, s->pInput + uint64_t{k} * src, src);
        std::memset(out + left + src, r.bPaddingValue, right);
    }
}

void ModifyWidth_Init(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_ModifyWidth>(s);
    // The limit applies to the output line alone; the source length just has to be non-zero, as Do
    // divides by it.
    if (r.dwSrcBytesPerLine == 0 || r.dwDstBytesPerLine == 0 || r.dwDstBytesPerLine > stage::kMaxLineBytes)
        stage::Refuse(s);
}

void ModifyWidth_Reset(CImageProcess_StageInformation *) {}

void ModifyWidth_Do(CImageProcess_StageInformation *s)
{
    const auto &r = stage::RecordOf<CImageProcess_Parameter_ModifyWidth>(s);
    const uint32_t src = r.dwSrcBytesPerLine, dst = r.dwDstBytesPerLine, kept = std::min(src, dst);
    const uint32_t lines = s->dwInputSize / src;
    if (!stage::TakeOutput(s, uint64_t{lines} * dst)) return;
    for (uint32_t k = 0; k < lines; ++k) {
        uint8_t *out = s->pOutput + uint64_t{k} * dst;
        std::memcpy(out, s->pInput + uint64_t{k} * src, kept);
        // A source of 100 bytes and a target of 120 give 20 padding bytes, while a target of 80
        // keeps the first 80 and pads nothing.
        if (dst > kept) std::memset(out + kept, r.bPaddingValue, dst - kept);
    }
}
