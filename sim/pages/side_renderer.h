// Renders the sides of sheets before their reads ask for them, on threads
// of its own, and keeps the sides it rendered last, so that a side whose
// recipe comes again (blank paper above all) is not rendered again. What it
// hands out is what RenderSide gives for the recipe, byte for byte, without
// the source lines of device JPEG; it only changes when the work is done.
//
// A side that is asked for before it was rendered ahead is rendered on the
// asking thread; one under way on a worker is waited for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/pages/side_image.h"

namespace kqsim {

class SideRenderer {
public:
    // Workers start with the first side rendered ahead; 0 renders nothing
    // ahead (every side on the asking thread, the last ones still kept).
    explicit SideRenderer(unsigned workers = DefaultWorkers());
    // Up to kMaxWorkers; fewer than run now lets the others run on.
    void SetWorkers(unsigned workers);
    // Waits for the renders under way.
    ~SideRenderer();
    SideRenderer(const SideRenderer &) = delete;
    SideRenderer &operator=(const SideRenderer &) = delete;

    // Half the processors, at most kMaxWorkers.
    static unsigned DefaultWorkers();
    static constexpr unsigned kMaxWorkers = 6;
    // Sides kept, rendered ahead or handed out, before the oldest go; and
    // the bytes they may hold.
    static constexpr size_t kMaxKept = 16;
    static constexpr uint64_t kMaxKeptBytes = 256ull << 20;

    // Starts rendering the recipe's side unless it is kept or under way.
    void Ahead(const SideRecipe &recipe);
    // The recipe's side; null when RenderSide gives none.
    std::shared_ptr<const SideImage> Take(const SideRecipe &recipe);

private:
    struct Entry {
        SideRecipe key;
        std::shared_ptr<const SideImage> image;
        bool blStarted = false;
        bool blDone = false;
        int iTakers = 0;  // Take calls that wait for it or hold it
    };

    static std::shared_ptr<const SideImage> Render(const SideRecipe &key);
    static Entry NewEntry(const SideRecipe &key);
    Entry *Find(const SideRecipe &key);
    // Lets the oldest finished or unstarted sides that nobody takes go past
    // kMaxKept.
    void Trim();
    void Work();

    unsigned workers_;
    uint64_t qwKeptBytes_ = 0;  // of the finished sides
    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Entry> entries_;  // oldest first
    std::vector<std::thread> threads_;
    bool blStop_ = false;
};

}  // namespace kqsim
