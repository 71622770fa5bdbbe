// Argument checks as tables: each row names the condition that refuses a
// call, the pair it ends with and the line it logs. The first row whose
// condition holds ends the call.
#pragma once

#include <cstddef>

#include "imagelib/base/KVTypes.h"

template <typename Args>
struct KVArgCheck {
    bool (*pRefuses)(const Args &);
    KVMsg message;
    KVStatus status;
    void (*pLog)(const Args &);  // null: no line
};

// The first row that refuses the arguments, after logging its line; null
// when every row lets them pass.
template <typename Args, size_t N>
const KVArgCheck<Args> *KVFirstRefusal(const KVArgCheck<Args> (&table)[N], const Args &args)
{
    for (const KVArgCheck<Args> &row : table) {
        if (!row.pRefuses(args)) continue;
        if (row.pLog != nullptr) row.pLog(args);
        return &row;
    }
    return nullptr;
}
