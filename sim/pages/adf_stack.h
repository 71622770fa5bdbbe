// The input tray of the simulated feeder: the sheets a test loaded, taken
// one at a time, numbered from 1 in the order they are fed.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/pages/side_image.h"

namespace kqsim {

struct FedSheet {
    uint32_t dwPage;  // from 1 since the batch was loaded
    PaperSheet paper;
};

class AdfStack {
public:
    // Replaces what the tray holds; the numbering starts again.
    void Load(std::vector<PaperSheet> sheets);
    // The tray runs empty (the last sheet went in before its time).
    void Empty() { tray_.clear(); }

    bool HasSheets() const { return !tray_.empty(); }
    uint32_t SheetsLeft() const { return static_cast<uint32_t>(tray_.size()); }
    uint32_t SheetsFed() const { return fed_; }
    std::optional<FedSheet> Feed();
    // The next sheets Feed would give, at most n, without feeding them.
    std::vector<FedSheet> Peek(uint32_t n) const;

private:
    std::deque<PaperSheet> tray_;
    uint32_t fed_ = 0;
};

}  // namespace kqsim
