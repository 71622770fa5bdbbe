// Allocation of the driver's long-lived objects: a failed allocation yields
// null (the callers turn it into -2006) instead of an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "driver/core/test_seams.h"

template <class T, class... Args>
T *KqNew(Args &&...args)
{
    if (kq::seams::NextAllocationFails()) return nullptr;
    try {
        return new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Makes `buffer` hold `size` zero bytes; false when memory runs out (the
// allocation seam can fail it too).
inline bool KqNewBuffer(std::vector<uint8_t> &buffer, size_t size)
{
    if (kq::seams::NextAllocationFails()) return false;
    try {
        buffer.assign(size, 0);
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
    return true;
}
