/*
 * Turns the outcome of one read into the application's status list. AnalyzeStatusToList clears the
 * list, then hands the status, the message and the end flags that are set to AddCode, in that
 * order. AddCode appends a plain code or the parts of a combined one, and the shared index n
 * carries the fill position from call to call.
 */
#include "driver/scan/read/StatusList.h"

#include <cstring>

namespace {

struct MultipleError {
    long code;
    int count;
    long parts[6];
};

// Combined codes and the codes they stand for.
const MultipleError MultipleErrorTable[] = {
    {KQ_ERR_EOP_MULTIFEED, 2, {KQ_ERR_END_OF_PAGE, KQ_ERR_MULTIFEED}},
    {KQ_ERR_EOP_BLANK_PAGE, 2, {KQ_ERR_END_OF_PAGE, KQ_ERR_BLANK_PAGE}},
    {0, 0, {}},
};

constexpr int kCodes = 6;

const MultipleError *FindCombined(long code)
{
    for (const MultipleError *row = MultipleErrorTable; row->code != 0; ++row)
        if (row->code == code) return row;
    return nullptr;
}

// Adds a code, or the parts of a combined one; n counts the entries used.
void AddCode(long code, STATUSLIST *list, int &n)
{
    if (code > KQ_ERR_EOP_MULTIFEED) {
        if (n < kCodes) list->lCode[n++] = code;
        return;
    }
    const MultipleError *row = FindCombined(code);
    if (row == nullptr) return;
    // Steps back so that the parts fit: with n at 5 and two parts, n becomes 4 and the entry there
    // is overwritten.
    if (n > kCodes - row->count) n = kCodes - row->count;
    for (int i = 0; i < row->count; ++i) list->lCode[n++] = row->parts[i];
}

}  // namespace

void AnalyzeStatusToList(long status, long message, int eop, int eof, int eos, STATUSLIST *list)
{
    std::memset(list, 0, sizeof *list);
    list->wVersion = 200;
    list->wSize = sizeof *list;
    int n = 0;
    if (status != 0) AddCode(status, list, n);
    const long pending[4] = {message, eos ? KQ_ERR_EOS_MARK : 0, eof ? KQ_ERR_END_OF_FILE : 0,
                             eop ? KQ_ERR_END_OF_PAGE : 0};
    for (long code : pending) {
        if (n >= kCodes) break;
        if (code != 0) AddCode(code, list, n);
    }
}
