/*
 * Keeps a list of rendered and wanted sides that worker threads and asking threads share under
 * mutex_. Ahead queues a side, Work renders the oldest unstarted one, and Take waits for a side or
 * renders it itself. Whoever sets blStarted does the render, with the lock released, so a listed
 * side is not rendered twice. Pointers and iterators into the list outlive the unlocked time
 * because list nodes do not move and Trim passes over sides under way or taken.
 */
#include "sim/pages/side_renderer.h"

#include <algorithm>

namespace kqsim {

SideRenderer::SideRenderer(unsigned workers) : workers_(std::min(workers, kMaxWorkers)) {}

void SideRenderer::SetWorkers(unsigned workers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    workers_ = std::min(workers, kMaxWorkers);
}

SideRenderer::~SideRenderer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so a worker cannot miss it between its check of blStop_ and its
        // wait.
        blStop_ = true;
    }
    changed_.notify_all();
    for (std::thread &t : threads_) t.join();
}

// hardware_concurrency may return 0, which the clamp makes 1; 16 processors give 8, cut to 6.
unsigned SideRenderer::DefaultWorkers() { return std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMaxWorkers); }

std::shared_ptr<const SideImage> SideRenderer::Render(const SideRecipe &key)
{
    std::optional<SideImage> side = RenderSide(key);
    if (!side) return nullptr;
    // Only what goes out is kept; a reference renders the rest again.
    std::vector<uint8_t>().swap(side->source);
    return std::make_shared<const SideImage>(std::move(*side));
}

SideRenderer::Entry SideRenderer::NewEntry(const SideRecipe &key)
{
    Entry e;
    e.key = key;
    return e;
}

SideRenderer::Entry *SideRenderer::Find(const SideRecipe &key)
{
    for (Entry &e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

void SideRenderer::Trim()
{
    for (auto it = entries_.begin();
         (entries_.size() > kMaxKept || qwKeptBytes_ > kMaxKeptBytes) && it != entries_.end();) {
        // Unstarted sides may go too: a later Take simply adds them again. A failed render has no
        // image and was not counted in qwKeptBytes_.
        if ((it->blDone || !it->blStarted) && it->iTakers == 0) {
            if (it->image) qwKeptBytes_ -= it->image->bytes.size();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void SideRenderer::Ahead(const SideRecipe &recipe)
{
    const SideRecipe key = CanonicalRecipe(recipe);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (workers_ == 0 || blStop_ || Find(key) != nullptr) return;
        entries_.push_back(NewEntry(key));
        Trim();
        if (threads_.size() < workers_) threads_.emplace_back([this] { Work(); });
    }
    changed_.notify_all();
}

std::shared_ptr<const SideImage> SideRenderer::Take(const SideRecipe &recipe)
{
    const SideRecipe key = CanonicalRecipe(recipe);
    std::unique_lock<std::mutex> lock(mutex_);
    Entry *e = Find(key);
    if (e == nullptr) {
        entries_.push_back(NewEntry(key));
        e = &entries_.back();
    }
    // Counted before the lock is released, so Trim leaves the entry alone while this call still
    // uses it.
    ++e->iTakers;
    if (!e->blStarted) {
        // Nobody works on it: rendered here, where it is wanted now.
        e->blStarted = true;
        lock.unlock();
        std::shared_ptr<const SideImage> image = Render(key);
        lock.lock();
        e->image = image;
        e->blDone = true;
        if (image) qwKeptBytes_ += image->bytes.size();
        changed_.notify_all();
    }
    changed_.wait(lock, [e] { return e->blDone; });
    // The caller's own reference is taken before Trim, which may drop the entry.
    std::shared_ptr<const SideImage> image = e->image;
    --e->iTakers;
    // The side handed out is the newest kept.
    entries_.splice(entries_.end(), entries_,
                    std::find_if(entries_.begin(), entries_.end(), [e](const Entry &x) { return &x == e; }));
    Trim();
    return image;
}

void SideRenderer::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto next = std::find_if(entries_.begin(), entries_.end(), [](const Entry &e) { return !e.blStarted; });
        // Looked at before the next side is picked: a render under way is finished, queued ones
        // are left.
        if (blStop_) return;
        if (next == entries_.end()) {
            changed_.wait(lock);
            continue;
        }
        next->blStarted = true;
        const SideRecipe key = next->key;
        lock.unlock();
        std::shared_ptr<const SideImage> image = Render(key);
        lock.lock();
        if (image) qwKeptBytes_ += image->bytes.size();
        next->image = std::move(image);
        next->blDone = true;
        changed_.notify_all();
        Trim();
    }
}

}  // namespace kqsim
