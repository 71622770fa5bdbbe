// A JFIF writer record for one test, freed at the end.
#pragma once

#include <cstring>

#include "driver/image/KQJFIFWriter.h"
#include "tests/driver/image/jpeg_strips.h"

struct JfifWriter {
    _JFIF jfif{};
    uint8_t luminance[64] = {};
    uint8_t chrominance[64] = {};

    JfifWriter() = default;
    ~JfifWriter() { KQJFIFFree(&jfif); }
    JfifWriter(const JfifWriter &) = delete;
    JfifWriter &operator=(const JfifWriter &) = delete;

    long Append(const Bytes &strip) { return KQJFIFWrite(&jfif, strip.data(), static_cast<int32_t>(strip.size()), 0); }
    long Finish() { return KQJFIFWrite(&jfif, nullptr, 0, 1); }
    // The stream as it stands: the header area included until the last call.
    Bytes Stream() const { return Bytes(jfif.pJFIFData, jfif.pJFIFData + jfif.iJFIFLength); }
    // The record's quantisation tables: the encoder's at a quality.
    void UseQualityTables(int quality)
    {
        QualityTables(quality, luminance, chrominance);
        jfif.pLumaQuant = luminance;
        jfif.pChromaQuant = chrominance;
    }
};
