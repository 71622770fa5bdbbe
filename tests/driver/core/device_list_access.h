// Reads of the packed device list record by value: its node pointer sits at
// offset 2, where a reference (as EXPECT_EQ binds one) would be misaligned.
#pragma once

#include <cstdint>

#include "kqdriver.h"

inline DEVLISTNODE *FirstNode(const DEVLIST *list) { return list->pNode; }
inline uint16_t VersionOf(const DEVLIST *list) { return list->wVersion; }
