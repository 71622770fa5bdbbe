// Writes seed inputs for the fuzzers: small streams of the own encoder in
// the layouts and modes it writes, and one with an Exif block.
// Usage: kq_fuzz_seeds <seed folder>; makes <folder>/<fuzzer>/*.jpg.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/transport_seeds.h"
#include "imagelib/codec/JPGCodec.h"

namespace {

struct Seed {
    const char *name;
    long bits, seq, sampling, width, height;
    bool compact;
};

std::vector<uint8_t> Encode(const Seed &s)
{
    const long bpl = s.bits / 8 * s.width;
    std::vector<uint8_t> image(static_cast<size_t>(bpl * s.height));
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    int id = 0;
    u64 size = 0;
    if (!JPGSucceeded(KVJPGJpegEncoder(&id, s.compact, s.sampling, 60, s.bits, s.seq, s.width, s.height, 300, 300)))
        return {};
    for (long y = 0; y < s.height; y += 16) {
        if (!JPGSucceeded(KVJPGWriteStrip(&id, image.data() + y * bpl, y, 16, bpl, &size))) return {};
    }
    std::vector<uint8_t> stream(size);
    if (!JPGSucceeded(KVJPGReadJFIF(&id, stream.data(), size))) return {};
    return stream;
}

bool Save(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const std::string decoder = root + "/fuzz_jpeg_decoder", exif = root + "/fuzz_exif_reader";
    const std::string front = root + "/fuzz_jpeg_front", join = root + "/fuzz_strip_join";
    const std::string device = root + "/fuzz_device_strips";
    for (const std::string &dir : {root, decoder, exif, front, join, device}) mkdir(dir.c_str(), 0700);
    const Seed seeds[] = {
        {"gray", 8, 0, 0, 19, 21, false},        {"rgb_2x2", 24, 1, 48, 33, 17, false},
        {"rgb_adobe", 24, 0, 32, 16, 16, false}, {"bgrx_1x2", 32, 4, 16, 9, 40, false},
        {"restarts", 8, 0, 0, 24, 600, false},   {"compact", 24, 3, 0, 8, 530, true},
    };
    for (const Seed &s : seeds) {
        std::vector<uint8_t> stream = Encode(s);
        if (stream.empty() || !Save(decoder + "/" + s.name + ".jpg", stream) ||
            !Save(front + "/" + s.name + ".jpg", stream))
            return 1;
        // Strip joining: the stream twice, cut at its middle by the last byte.
        std::vector<uint8_t> twice = stream;
        twice.insert(twice.end(), stream.begin(), stream.end());
        twice.push_back(64);
        if (!Save(join + "/" + s.name + ".jpg", stream) || !Save(join + "/" + s.name + "_twice.jpg", twice)) return 1;
        // Device strips: the same two streams, the second cut at its middle.
        if (!Save(device + "/" + s.name + ".jpg", stream) || !Save(device + "/" + s.name + "_twice.jpg", twice))
            return 1;
        if (s.bits == 8 && !s.compact) {
            // The same gray stream with its frame naming sampling factors of
            // 2 x 2, which a lone component must not take for an MCU size.
            std::vector<uint8_t> sampled = stream;
            for (size_t i = 0; i + 12 < sampled.size(); ++i) {
                if (sampled[i] != 0xFF || sampled[i + 1] != 0xC0) continue;
                sampled[i + 11] = 0x22;
                break;
            }
            if (!Save(decoder + "/" + s.name + "_sampled.jpg", sampled)) return 1;
        }
        if (s.bits == 8 && !s.compact) {
            EXIFImageInfo info{};
            std::snprintf(info.szSoftware, sizeof info.szSoftware, "seed software");
            std::snprintf(info.szArtist, sizeof info.szArtist, "seed artist");
            std::vector<uint8_t> tagged(stream.size() + JPGExifSegmentMaxSize);
            u64 size = 0;
            if (!JPGSucceeded(
                    KVJPGWriteEXIFImageInfo(&info, stream.data(), stream.size(), tagged.data(), tagged.size(), &size)))
                return 1;
            tagged.resize(size);
            if (!Save(exif + "/" + s.name + "_exif.jpg", tagged) || !Save(decoder + "/" + s.name + "_exif.jpg", tagged))
                return 1;
        }
    }
    return WriteTransportSeeds(root) ? 0 : 1;
}
