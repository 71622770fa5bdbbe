/*
 * Holds the loaded sheets in a queue that feeding shortens from the front while a counter numbers
 * them.
 */
#include "sim/pages/adf_stack.h"

namespace kqsim {

void AdfStack::Load(std::vector<PaperSheet> sheets)
{
    tray_.assign(sheets.begin(), sheets.end());
    fed_ = 0;
}

std::optional<FedSheet> AdfStack::Feed()
{
    if (tray_.empty()) return std::nullopt;
    FedSheet sheet{++fed_, tray_.front()};
    tray_.pop_front();
    return sheet;
}

std::vector<FedSheet> AdfStack::Peek(uint32_t n) const
{
    std::vector<FedSheet> next;
    // After two feeds, Peek(2) numbers its sheets 3 and 4.
    for (uint32_t i = 0; i < n && i < tray_.size(); ++i) next.push_back({fed_ + 1 + i, tray_[i]});
    return next;
}

}  // namespace kqsim
