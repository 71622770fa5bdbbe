// The simulated device's internal storage: a few named files behind the
// data types 0xD6 (the listing, and the choice of a file), 0xD7 (the size
// of the chosen file, and emptying it) and 0xD8 (the chosen file's data).
//
// Records the driver sends begin 0, 0, the form byte 2 and the record's
// length as a big-endian u32; the rest:
// - 0xD6, 263 bytes: a file name in bytes 7-262 (NUL-padded) chooses that
//   file, making it when missing;
// - 0xD7, 11 bytes, all zero after the head: the chosen file is emptied;
// - 0xD8, 263 bytes: bytes 7-262 are added to the end of the chosen file.
// Reads:
// - 0xD6: the control id, the listing form (kStorageListingForm) in byte 2,
//   the number of files as a big-endian u32 in bytes 3-6, then one entry of
//   kStorageEntrySize bytes per file from byte 7: a BE32 file number from 1,
//   the name in 256 bytes, then eleven BE32 from entry byte 260: size,
//   256-byte blocks, year, month, day, hour, minute, second, attributes,
//   the sum of the data bytes, 0;
// - 0xD7, 11 bytes: the control id, form 1 in byte 2, the length 11 in
//   bytes 3-6, the chosen file's size as a BE32 in bytes 7-10;
// - 0xD8: the control id, then the chosen file's data from its start.
// Every read fills the whole data phase (zero beyond what the store has). A
// send of another form, or data for no chosen file, is refused with an
// invalid field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/data_type_handler.h"

namespace kqsim {

inline constexpr uint16_t kStorageListingType = 0xD6;
inline constexpr uint16_t kStorageSizeType = 0xD7;
inline constexpr uint16_t kStorageDataType = 0xD8;
inline constexpr uint16_t kStorageTypes[] = {kStorageListingType, kStorageSizeType, kStorageDataType};
inline constexpr uint16_t kUltrasonicType = 0x9C;

inline constexpr uint8_t kStorageListingForm = 3;
inline constexpr uint32_t kStorageListingHead = 7;
inline constexpr uint32_t kStorageEntrySize = 304;
inline constexpr uint32_t kStorageNameSize = 256;
inline constexpr uint32_t kStorageRecordSize = 263;  // the sends of 0xD6 and 0xD8
inline constexpr uint32_t kStorageSizeRecordSize = 11;

struct StoredFile {
    std::string name;
    std::vector<uint8_t> data;
};

class StorageService : public DataTypeHandler {
public:
    void AddFile(const std::string &name, std::vector<uint8_t> data);
    std::vector<StoredFile> Files() const { return files_; }
    std::optional<std::string> Chosen() const;

    // A device that does not tell the truth: the listing's file count and
    // the size it reports, whatever the store holds.
    void SetReportedCount(std::optional<uint32_t> count) { reportedCount_ = count; }
    void SetReportedSize(std::optional<uint32_t> size) { reportedSize_ = size; }

    std::optional<SenseCondition> Read(const CommandView &command, uint8_t *data, uint32_t length) override;
    std::optional<SenseCondition> Send(const CommandView &command, const uint8_t *data, uint32_t length) override;

private:
    std::vector<uint8_t> Listing() const;
    StoredFile *ChosenFile();

    std::vector<StoredFile> files_;
    std::optional<size_t> chosen_;
    std::optional<uint32_t> reportedCount_;
    std::optional<uint32_t> reportedSize_;
};

// The ultrasonic sensor's raw samples as a read of 0x9C returns them after
// the control id: a damped wave, count bytes.
std::vector<uint8_t> UltrasonicSamples(uint32_t count);

}  // namespace kqsim
