// Allocation of the driver's long-lived objects: a failed allocation yields
// null (the callers turn it into -2006) instead of an exception.
#pragma once

#include <new>
#include <utility>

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
