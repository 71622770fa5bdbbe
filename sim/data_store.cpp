/*
 * Looks up per-type entries in three maps; a type without an entry gives null, zero or false, and
 * lookups add no entry.
 */
#include "sim/data_store.h"

namespace kqsim {

const std::vector<uint8_t> *DataStore::ReadData(uint16_t type) const
{
    auto it = reads_.find(type);
    return it != reads_.end() ? &it->second : nullptr;
}

void DataStore::StoreSent(uint16_t type, const uint8_t *data, uint32_t length)
{
    // The first send of a type creates its entry with count 0; later ones replace the payload and
    // raise the count.
    Sent &sent = sent_[type];
    sent.last.assign(data, data + length);
    ++sent.count;
}

const std::vector<uint8_t> *DataStore::SentData(uint16_t type) const
{
    auto it = sent_.find(type);
    return it != sent_.end() ? &it->second.last : nullptr;
}

uint32_t DataStore::SendCount(uint16_t type) const
{
    auto it = sent_.find(type);
    return it != sent_.end() ? it->second.count : 0;
}

bool DataStore::IsRejected(uint16_t type) const
{
    auto it = rejected_.find(type);
    return it != rejected_.end() && it->second;
}

}  // namespace kqsim
