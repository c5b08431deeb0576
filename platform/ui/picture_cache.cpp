#include "platform/ui/picture_cache.h"

#include <limits>

#include <cairo.h>

#include "platform/foundation/reset.h"
#include "platform/ui/image.h"

namespace platform {

namespace {

std::atomic<uint64_t> nextSlot{1};

size_t surfaceBytes(cairo_surface_t* s) {
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
    return size_t(cairo_image_surface_get_stride(s)) * size_t(cairo_image_surface_get_height(s));
}

}  // namespace

PictureCache::Slot::Slot() : id_(nextSlot.fetch_add(1, std::memory_order_relaxed)) {}

PictureCache::Slot::~Slot() {
    if (used_.load(std::memory_order_acquire)) PictureCache::shared().dropSlot(id_);
}

PictureCache& PictureCache::shared() {
    // Never destroyed: pictures held by other statics may go after it at exit.
    static PictureCache* cache = [] {
        registerResetHook("PictureCache", [] {
            PictureCache::shared().setBudget(kDefaultBudget);
            PictureCache::shared().clear();
        });
        return new PictureCache;
    }();
    return *cache;
}

PictureCache::Key PictureCache::keyOf(const Image& image, const std::optional<Color>& fill) {
    Key key;
    key.slot = image.cacheSlot().id();
    if (fill) {
        key.filled = true;
        key.fill[0] = fill->r, key.fill[1] = fill->g, key.fill[2] = fill->b, key.fill[3] = fill->a;
    }
    return key;
}

cairo_surface_t* PictureCache::surface(const Image& image, const Key& key,
                                       const std::function<cairo_surface_t*()>& make) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            recent_.splice(recent_.begin(), recent_, it->second.recent);
            return cairo_surface_reference(it->second.surface);
        }
    }
    // Made outside the lock: a picture dropped meanwhile on another thread must not wait.
    // Only the main loop keeps forms, so no one else makes this key meanwhile.
    cairo_surface_t* made = make();
    if (!made) return nullptr;
    const size_t size = surfaceBytes(made);
    std::lock_guard<std::mutex> lock(mutex_);
    if (size == 0 || size > budget_ / 4 || entries_.count(key)) return made;
    fitLocked(budget_ - size);
    image.cacheSlot().used_.store(true, std::memory_order_release);
    auto it = entries_.emplace(key, Entry{cairo_surface_reference(made), size, {}}).first;
    recent_.push_front(it);
    it->second.recent = recent_.begin();
    bytes_ += size;
    return made;
}

size_t PictureCache::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

size_t PictureCache::bytesOf(const Image& image) const {
    const uint64_t slot = image.cacheSlot().id();
    std::lock_guard<std::mutex> lock(mutex_);
    size_t total = 0;
    for (auto it = firstOfSlot(slot); it != entries_.end() && it->first.slot == slot; ++it)
        total += it->second.bytes;
    return total;
}

size_t PictureCache::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

bool PictureCache::holds(const Key& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(key) != 0;
}

size_t PictureCache::budget() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return budget_;
}

void PictureCache::setBudget(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    budget_ = bytes;
    fitLocked(budget_);
}

void PictureCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    fitLocked(0);
}

void PictureCache::dropSlot(uint64_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = firstOfSlot(slot); it != entries_.end() && it->first.slot == slot;) {
        auto next = std::next(it);
        dropLocked(it);
        it = next;
    }
}

void PictureCache::dropLocked(Map::iterator it) {
    bytes_ -= it->second.bytes;
    recent_.erase(it->second.recent);
    // A frame being drawn holds a reference of its own: the pixels go when it is done.
    cairo_surface_destroy(it->second.surface);
    entries_.erase(it);
}

void PictureCache::fitLocked(size_t budget) {
    while (bytes_ > budget && !recent_.empty()) dropLocked(recent_.back());
}

PictureCache::Map::iterator PictureCache::firstOfSlot(uint64_t slot) const {
    Key first;
    first.slot = slot;
    const double lowest = -std::numeric_limits<double>::infinity();
    for (double& v : first.fill) v = lowest;
    for (double& v : first.slice) v = lowest;
    return entries_.lower_bound(first);
}

}  // namespace platform
