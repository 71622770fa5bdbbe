/*
 * Plays a small file store over three data types. A send of the listing type picks a file into
 * chosen_, and later sends and reads of size or data act on that choice, so choosing comes first.
 * Replies are built whole in a vector and then fitted to the length of the data phase. Files are
 * added but not removed, which keeps the index in chosen_ good while files_ grows. A separate
 * function makes the ultrasonic sensor's samples.
 */
#include "sim/storage_service.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kqsim {

namespace {

constexpr uint8_t kSentForm = 2;
constexpr uint8_t kSizeForm = 1;
constexpr uint32_t kEntryNumbersAt = 260;
// Every file carries the same date: 2024-03-05 10:20:30.
constexpr uint32_t kFileDate[6] = {2024, 3, 5, 10, 20, 30};

void FillFrom(uint8_t *data, uint32_t length, const std::vector<uint8_t> &block)
{
    // A short block is padded with zeros and a long one is cut: 11 bytes asked for as 20 end in 9
    // zeros, asked for as 8 they lose 3. The copy is skipped for an empty block, whose data() may
    // be null.
    size_t n = std::min<size_t>(length, block.size());
    if (n != 0) std::memcpy(data, block.data(), n);
    std::memset(data + n, 0, length - n);
}

// The head the driver's records begin with: 0, 0, form 2, the length.
bool HeadIs(const uint8_t *data, uint32_t length, uint32_t expected)
{
    // The length is compared first, so the head bytes are read only when the record is as long as
    // expected.
    return length == expected && data[0] == 0 && data[1] == 0 && data[2] == kSentForm && ReadBE32(data + 3) == expected;
}

}  // namespace

void StorageService::AddFile(const std::string &name, std::vector<uint8_t> data)
{
    files_.push_back({name.substr(0, kStorageNameSize - 1), std::move(data)});
}

std::optional<std::string> StorageService::Chosen() const
{
    if (!chosen_) return std::nullopt;
    return files_[*chosen_].name;
}

StoredFile *StorageService::ChosenFile() { return chosen_ ? &files_[*chosen_] : nullptr; }

std::vector<uint8_t> StorageService::Listing() const
{
    // Two files give 7 + 2 * 304 = 615 bytes, the second entry starting at 311. Bytes 0-1 stay
    // zero for the control id.
    std::vector<uint8_t> out(kStorageListingHead + files_.size() * kStorageEntrySize, 0);
    out[2] = kStorageListingForm;
    WriteBE32(out.data() + 3, reportedCount_.value_or(static_cast<uint32_t>(files_.size())));
    for (size_t i = 0; i < files_.size(); ++i) {
        const StoredFile &f = files_[i];
        uint8_t *entry = out.data() + kStorageListingHead + i * kStorageEntrySize;
        WriteBE32(entry, static_cast<uint32_t>(i + 1));
        std::memcpy(entry + 4, f.name.data(), f.name.size());
        uint32_t sum = 0;
        for (uint8_t b : f.data) sum += b;
        const auto size = static_cast<uint32_t>(f.data.size());
        // The second number rounds up to whole blocks: 600 bytes give 855 / 256 = 3, an empty file
        // 0. The eleven numbers end at 260 + 44 = 304, the entry size.
        const uint32_t numbers[11] = {size,
                                      (size + 255) / 256,
                                      kFileDate[0],
                                      kFileDate[1],
                                      kFileDate[2],
                                      kFileDate[3],
                                      kFileDate[4],
                                      kFileDate[5],
                                      0,
                                      sum,
                                      0};
        for (uint32_t n = 0; n < 11; ++n) WriteBE32(entry + kEntryNumbersAt + 4 * n, numbers[n]);
    }
    return out;
}

std::optional<SenseCondition> StorageService::Read(const CommandView &command, uint8_t *data, uint32_t length)
{
    switch (command.DataType()) {
    case kStorageListingType: FillFrom(data, length, Listing()); return std::nullopt;
    case kStorageSizeType: {
        std::vector<uint8_t> record(kStorageSizeRecordSize, 0);
        record[2] = kSizeForm;
        WriteBE32(record.data() + 3, kStorageSizeRecordSize);
        const StoredFile *f = chosen_ ? &files_[*chosen_] : nullptr;
        WriteBE32(record.data() + 7, reportedSize_.value_or(f != nullptr ? static_cast<uint32_t>(f->data.size()) : 0u));
        FillFrom(data, length, record);
        return std::nullopt;
    }
    default: {
        // After the control id, as every read of this device.
        std::vector<uint8_t> out(2, 0);
        if (const StoredFile *f = chosen_ ? &files_[*chosen_] : nullptr)
            out.insert(out.end(), f->data.begin(), f->data.end());
        FillFrom(data, length, out);
        return std::nullopt;
    }
    }
}

std::optional<SenseCondition> StorageService::Send(const CommandView &command, const uint8_t *data, uint32_t length)
{
    switch (command.DataType()) {
    case kStorageListingType: {
        if (!HeadIs(data, length, kStorageRecordSize)) return InvalidField();
        const char *name = reinterpret_cast<const char *>(data + 7);
        // strnlen stops at 255, so a name field with no NUL stays within the record and is cut
        // where AddFile cuts names.
        std::string chosen(name, strnlen(name, kStorageNameSize - 1));
        auto found = std::find_if(files_.begin(), files_.end(), [&](const StoredFile &f) { return f.name == chosen; });
        if (found == files_.end()) {
            files_.push_back({chosen, {}});
            found = files_.end() - 1;
        }
        chosen_ = static_cast<size_t>(found - files_.begin());
        return std::nullopt;
    }
    case kStorageSizeType: {
        if (!HeadIs(data, length, kStorageSizeRecordSize)) return InvalidField();
        // With no file chosen this is accepted and changes nothing, unlike a data send, which is
        // refused.
        if (StoredFile *f = ChosenFile()) f->data.clear();
        return std::nullopt;
    }
    default: {
        StoredFile *f = ChosenFile();
        if (f == nullptr || !HeadIs(data, length, kStorageRecordSize)) return InvalidField();
        // Each record adds a full 256 bytes, as it has no count of the bytes in use.
        f->data.insert(f->data.end(), data + 7, data + kStorageRecordSize);
        return std::nullopt;
    }
    }
}

std::vector<uint8_t> UltrasonicSamples(uint32_t count)
{
    std::vector<uint8_t> out(count);
    for (uint32_t i = 0; i < count; ++i) {
        double wave = std::sin(i * 0.35) * std::exp(-static_cast<double>(i) / 400.0);
        // The wave stays within -1 to 1, so samples stay within 8 to 248 and fit a byte. Sample 0
        // is 128; sample 4 is 128 + lround(120 * 0.976) = 245.
        out[i] = static_cast<uint8_t>(128 + std::lround(120.0 * wave));
    }
    return out;
}

}  // namespace kqsim
