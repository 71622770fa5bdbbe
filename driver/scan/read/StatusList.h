// The status list handed to the application with every callback call.
#pragma once

#include <cstddef>

#include "kqdriver.h"

static_assert(sizeof(STATUSLIST) == 88);
static_assert(offsetof(STATUSLIST, lCode) == 8);
static_assert(offsetof(STATUSLIST, Reserved56) == 56);

// Fills the list from a read's status, message and end flags: the status
// (or the parts of a combined code), the message (likewise), then -2045 for
// an EOS mark, -2038 for end of file and -2022 for end of page; at most six.
void AnalyzeStatusToList(long status, long message, int eop, int eof, int eos, STATUSLIST *list);
