// The device's memory by data type: the block each read type returns and
// the last payload of each send type.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace kqsim {

class DataStore {
public:
    // The bytes a read of this type returns (zero-filled to the requested
    // length, cut to it when longer).
    void SetReadData(uint16_t type, std::vector<uint8_t> bytes) { reads_[type] = std::move(bytes); }
    const std::vector<uint8_t> *ReadData(uint16_t type) const;

    void StoreSent(uint16_t type, const uint8_t *data, uint32_t length);
    // The last payload sent with this type, or nullptr.
    const std::vector<uint8_t> *SentData(uint16_t type) const;
    uint32_t SendCount(uint16_t type) const;

    // Reads and sends of a rejected type end with an invalid-field condition.
    void Reject(uint16_t type, bool rejected = true) { rejected_[type] = rejected; }
    bool IsRejected(uint16_t type) const;

private:
    struct Sent {
        std::vector<uint8_t> last;
        uint32_t count = 0;
    };
    std::map<uint16_t, std::vector<uint8_t>> reads_;
    std::map<uint16_t, Sent> sent_;
    std::map<uint16_t, bool> rejected_;
};

}  // namespace kqsim
