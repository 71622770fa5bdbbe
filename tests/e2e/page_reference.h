// What a scanned page should be, computed on the test's own from the
// simulator's render: the lines the device scanned (raw, or the lines it
// coded as JPEG) brought to the request by a model of each software step,
// and the distance of a page from such a reference. Shared by the software
// image tests and the mode matrix.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/models/lines/ModelClasses.h"
#include "kqdriver.h"
#include "sim/pages/side_image.h"

// The live model, but scanning colour for a gray request and gray for line
// art and error diffusion. No model class of the driver substitutes these
// modes: this stand-in lets the conversions the plans have for them run
// through the whole pipeline.
class SubstitutingModel : public CRavusk_DynamicRes {
public:
    static CScanner *Create() { return new SubstitutingModel; }
    void InitializeNewScanParameter() override;
};

// The software step a page went through, as the reference models it.
enum class Check : uint8_t { Bilinear, NearestBits, Cut, Width, Halftone, ToGray, ToLineart, Diffusion };

// The device's lines of a side: raw bytes, or the lines it coded as JPEG.
struct Source {
    const std::vector<uint8_t> *bytes;
    uint32_t width, height, bpl, channels;
    bool jpeg;
    int At(uint32_t x, uint32_t y, uint32_t c) const { return (*bytes)[size_t{y} * bpl + size_t{x} * channels + c]; }
    bool Bit(uint32_t x, uint32_t y) const { return ((*bytes)[size_t{y} * bpl + x / 8] & (0x80 >> (x % 8))) != 0; }
};
Source SourceOf(const kqsim::SideImage &side);

// How far a page is from its reference: the mean difference per sample and
// the share of samples off by more than a slack.
struct Distance {
    double mean = 0, farShare = 0;
};
Distance Compare(const std::vector<uint8_t> &got, const std::vector<int> &want, int slack);

// Linear interpolation at pixel x of the request's width and line y of its
// length, positions spread evenly over the source, in floating point.
std::vector<int> BilinearReference(const Source &s, const SCANPARAMETER_UNION &a);
// The source's samples as they are.
std::vector<int> SamplesOf(const std::vector<uint8_t> &bytes);

// Checks a raw page of the request that went through the step against the
// reference made from the side.
void ExpectSoftwareResult(Check check, const SCANPARAMETER_UNION &a, const std::vector<uint8_t> &page,
                          const kqsim::SideImage &side);

// The thread plan the job start logged, or -1.
long PlanOfLog(const std::string &log);
