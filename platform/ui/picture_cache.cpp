#include "platform/ui/picture_cache.h"

#include <algorithm>

#include <cairo.h>

#include "platform/foundation/memory.h"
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

void PictureCache::Locked::releaseSurfaces() {
    for (cairo_surface_t* surface : surfaces_) cairo_surface_destroy(surface);
    surfaces_.clear();
}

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
    if (fill) key.fill = Fill{fill->r, fill->g, fill->b, fill->a};
    return key;
}

cairo_surface_t* PictureCache::surface(const Image& image, const Key& key,
                                       const std::function<cairo_surface_t*()>& make) {
    {
        Locked locked(*this);
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            recent_.splice(recent_.begin(), recent_, it->second.recent);
            return cairo_surface_reference(std::get<KeptForm>(it->second.kept).surface);
        }
    }
    // Made outside the lock: a picture dropped meanwhile on another thread must not wait.
    // Only the main loop keeps forms, so no one else makes this key meanwhile.
    cairo_surface_t* made = make();
    if (!made) return nullptr;
    const size_t size = surfaceBytes(made);
    Locked locked(*this);
    if (size == 0 || size > budget_ / 4 || entries_.count(key)) return made;
    image.cacheSlot().used_.store(true, std::memory_order_release);
    addLocked(key, Entry{KeptForm{cairo_surface_reference(made)}, size}, locked);
    return made;
}

PictureCache::Share PictureCache::addShare(size_t bound) {
    Locked locked(*this);
    const Share share = nextShare_++;
    shares_[share].bound = bound;
    return share;
}

void PictureCache::setShareBound(Share share, size_t bound) {
    Locked locked(*this);
    auto it = shares_.find(share);
    if (it == shares_.end()) return;
    it->second.bound = bound;
    fitShareLocked(share, locked);
}

void PictureCache::removeShare(Share share) {
    if (share == kNoShare) return;
    Locked locked(*this);
    auto it = shares_.find(share);
    if (it == shares_.end()) return;
    it->second.bound = 0;
    fitShareLocked(share, locked);
    shares_.erase(share);
}

size_t PictureCache::shareBytes(Share share) const {
    Locked locked(*this);
    auto it = shares_.find(share);
    return it == shares_.end() ? 0 : it->second.bytes;
}

void PictureCache::hold(const std::shared_ptr<const Image>& picture, Share share) {
    if (!picture) return;
    Key key;
    key.slot = picture->cacheSlot().id();
    key.kind = Kind::Held;
    const size_t size = picture->rgba().size();
    Locked locked(*this);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        recent_.splice(recent_.begin(), recent_, it->second.recent);
        return;
    }
    if (size == 0 || size > budget_ / 4) return;
    if (share != kNoShare) {
        auto account = shares_.find(share);
        if (account == shares_.end() || size > account->second.bound) return;
    }
    picture->cacheSlot().used_.store(true, std::memory_order_release);
    addLocked(key, Entry{HeldPicture{picture}, size, share}, locked);
}

bool PictureCache::holdAgain(const Image& picture) {
    Key key;
    key.slot = picture.cacheSlot().id();
    key.kind = Kind::Held;
    Locked locked(*this);
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    recent_.splice(recent_.begin(), recent_, it->second.recent);
    return true;
}

void PictureCache::releaseHeld(Share share) {
    Locked locked(*this);
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        if (it->first.kind == Kind::Held && it->second.share == share) dropLocked(it, locked);
        it = next;
    }
}

std::shared_ptr<std::vector<uint8_t>> PictureCache::pixelBuffer(size_t bytes) {
    if (bytes < kAllocatorMapThreshold) return std::make_shared<std::vector<uint8_t>>(bytes);
    std::unique_ptr<std::vector<uint8_t>> buffer = takeSpare(bytes);
    if (!buffer) buffer = std::make_unique<std::vector<uint8_t>>(bytes);
    return {buffer.release(), [this](std::vector<uint8_t>* b) {
                keepSpare(std::unique_ptr<std::vector<uint8_t>>(b));
            }};
}

std::unique_ptr<std::vector<uint8_t>> PictureCache::takeSpare(size_t bytes) {
    Locked locked(*this);
    // Spares have no slot, so they come first.
    for (auto it = entries_.begin(); it != entries_.end() && it->first.slot == 0; ++it) {
        if (it->first.kind != Kind::Spare) continue;
        std::unique_ptr<std::vector<uint8_t>>& buffer =
            std::get<SpareBuffer>(it->second.kept).buffer;
        if (buffer->size() != bytes) continue;
        std::unique_ptr<std::vector<uint8_t>> taken = std::move(buffer);
        bytes_ -= it->second.bytes;
        recent_.erase(it->second.recent);
        entries_.erase(it);
        return taken;
    }
    return nullptr;
}

void PictureCache::keepSpare(std::unique_ptr<std::vector<uint8_t>> buffer) {
    if (!buffer) return;
    const size_t size = buffer->capacity();
    Locked locked(*this);
    // Up to half the budget, not a quarter as the rest: a whole screen at three pixels a
    // point is reused too, or a window that large maps a fresh buffer every frame.
    if (size == 0 || size > budget_ / 2) return;
    // Spares come first, in the order they were kept, and none is used again in place: the
    // first is the least recently used.
    size_t spares = 0, ofSize = 0;
    auto oldest = entries_.end(), oldestOfSize = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end() && it->first.slot == 0; ++it) {
        if (it->first.kind != Kind::Spare) continue;
        if (spares++ == 0) oldest = it;
        if (std::get<SpareBuffer>(it->second.kept).buffer->capacity() != size) continue;
        if (ofSize++ == 0) oldestOfSize = it;
    }
    if (ofSize >= kMaxSpares) {
        dropLocked(oldestOfSize, locked);
    } else if (spares >= kMaxSparesInAll) {
        dropLocked(oldest, locked);
    }
    Key key;
    key.kind = Kind::Spare;
    key.spare = nextSpare_++;
    addLocked(key, Entry{SpareBuffer{std::move(buffer)}, size}, locked);
}

size_t PictureCache::spareCount() const {
    Locked locked(*this);
    size_t spares = 0;
    for (auto it = entries_.begin(); it != entries_.end() && it->first.slot == 0; ++it)
        spares += it->first.kind == Kind::Spare;
    return spares;
}

size_t PictureCache::bytes() const {
    Locked locked(*this);
    return bytes_;
}

size_t PictureCache::bytesOf(const Image& image) const {
    const uint64_t slot = image.cacheSlot().id();
    Locked locked(*this);
    size_t total = 0;
    for (auto it = firstOfSlot(slot); it != entries_.end() && it->first.slot == slot; ++it)
        total += it->second.bytes;
    return total;
}

size_t PictureCache::count() const {
    Locked locked(*this);
    return entries_.size();
}

bool PictureCache::holds(const Key& key) const {
    Locked locked(*this);
    return entries_.count(key) != 0;
}

size_t PictureCache::budget() const {
    Locked locked(*this);
    return budget_;
}

void PictureCache::setBudget(size_t bytes) {
    Locked locked(*this);
    budget_ = bytes;
    fitLocked(budget_, locked);
}

void PictureCache::clear() {
    Locked locked(*this);
    fitLocked(0, locked);
}

void PictureCache::dropSlot(uint64_t slot) {
    Locked locked(*this);
    for (auto it = firstOfSlot(slot); it != entries_.end() && it->first.slot == slot;) {
        auto next = std::next(it);
        dropLocked(it, locked);
        it = next;
    }
}

PictureCache::Share PictureCache::shareOfSlotLocked(uint64_t slot) const {
    if (shares_.empty() || slot == 0) return kNoShare;
    Key key;
    key.slot = slot;
    key.kind = Kind::Held;
    auto held = entries_.find(key);
    return held == entries_.end() ? kNoShare : held->second.share;
}

size_t PictureCache::formBytesLocked(uint64_t slot) const {
    size_t total = 0;
    for (auto it = firstOfSlot(slot);
         it != entries_.end() && it->first.slot == slot && it->first.kind == Kind::Form; ++it)
        total += it->second.bytes;
    return total;
}

void PictureCache::fitShareLocked(Share share, Locked& locked) {
    auto account = shares_.find(share);
    if (account == shares_.end()) return;
    // The least recently used first; dropping a held picture leaves the other entries.
    auto at = recent_.end();
    while (account->second.bytes > account->second.bound && at != recent_.begin()) {
        const Map::iterator entry = *std::prev(at);
        if (entry->first.kind == Kind::Held && entry->second.share == share) {
            dropLocked(entry, locked);
        } else {
            --at;
        }
    }
}

void PictureCache::dropLocked(Map::iterator it, Locked& locked) {
    // A held picture takes what drawing keeps of it out of its share, a form its own bytes.
    if (it->first.kind == Kind::Held) {
        auto account = shares_.find(it->second.share);
        if (account != shares_.end())
            account->second.bytes -= it->second.bytes + formBytesLocked(it->first.slot);
    } else if (it->first.kind == Kind::Form) {
        auto account = shares_.find(shareOfSlotLocked(it->first.slot));
        if (account != shares_.end()) account->second.bytes -= it->second.bytes;
    }
    bytes_ -= it->second.bytes;
    recent_.erase(it->second.recent);
    if (auto* form = std::get_if<KeptForm>(&it->second.kept)) {
        // A frame being drawn holds a reference of its own: the pixels go when it is done.
        locked.release(form->surface);
    } else if (auto* held = std::get_if<HeldPicture>(&it->second.kept)) {
        locked.release(std::move(held->picture));
    }
    entries_.erase(it);
}

void PictureCache::fitLocked(size_t budget, Locked& locked) {
    while (bytes_ > budget && !recent_.empty()) dropLocked(recent_.back(), locked);
}

void PictureCache::addLocked(Key key, Entry entry, Locked& locked) {
    fitLocked(budget_ - std::min(budget_, entry.bytes), locked);
    bytes_ += entry.bytes;
    auto it = entries_.emplace(key, std::move(entry)).first;
    recent_.push_front(it);
    it->second.recent = recent_.begin();
    // A held picture brings what drawing already keeps of it into its share; a form of a
    // picture held in a share counts there too, and may pass its bound.
    const Share share = it->first.kind == Kind::Held   ? it->second.share
                        : it->first.kind == Kind::Form ? shareOfSlotLocked(it->first.slot)
                                                       : kNoShare;
    auto account = shares_.find(share);
    if (account == shares_.end()) return;
    account->second.bytes +=
        it->second.bytes + (it->first.kind == Kind::Held ? formBytesLocked(it->first.slot) : 0);
    fitShareLocked(share, locked);
}

PictureCache::Map::iterator PictureCache::firstOfSlot(uint64_t slot) const {
    // The least key of the slot: a form, neither filled nor a slice.
    Key first;
    first.slot = slot;
    return entries_.lower_bound(first);
}

}  // namespace platform
