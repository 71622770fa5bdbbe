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

}  // namespace kqsim
