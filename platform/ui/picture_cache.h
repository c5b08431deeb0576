#pragma once

// The pictures' memory kept for later: what the screen's drawing makes of pictures for the
// next frame (a picture converted for drawing, a placeholder recoloured for the text over
// it, slices resampled to the size the screen shows them at), pictures held a while after
// they were asked for, and pixel buffers of dropped pictures (and of what drawing made of
// them) kept for the next picture of their size. All of it lives under one budget of bytes
// for the whole process, the least recently used going first, and what a picture's pixels
// keep goes when the last picture sharing those pixels goes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/foundation/mutex.h"
#include "platform/ui/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class Image;

class PictureCache {
  public:
    static constexpr size_t kDefaultBudget = 32u << 20;
    // Spare buffers kept at most of one size (pictures of one size come one after another),
    // and of all sizes together (a live picture, what drawing makes of it and the screen's
    // own picture each want theirs).
    static constexpr size_t kMaxSpares = 2;
    static constexpr size_t kMaxSparesInAll = 6;

    // The process's one cache.
    static PictureCache& shared();

    // One picture's pixels as the cache knows them: pictures sharing the pixels share it,
    // and what is kept for them goes with it.
    class Slot {
      public:
        Slot();
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        uint64_t id() const { return id_; }

      private:
        friend class PictureCache;
        const uint64_t id_;
        // Set once something was kept, so pictures never drawn go without a lookup.
        mutable std::atomic<bool> used_{false};
    };

    // What an entry is: a form of a picture drawn, a picture held, or a spare buffer.
    enum class Kind : uint8_t { Form, Held, Spare };

    // A form's fill: the picture recoloured to it.
    struct Fill {
        double r = 0, g = 0, b = 0, a = 0;
        auto operator<=>(const Fill&) const = default;
    };
    // A slice resampled: where it lies in the picture's surface, the scale it is drawn at,
    // and where in a device pixel it starts.
    struct Slice {
        double x = 0, y = 0, width = 0, height = 0;
        double scaleX = 0, scaleY = 0;
        double offsetX = 0, offsetY = 0;
        auto operator<=>(const Slice&) const = default;
    };
    // Which form of which pixels: the picture as it is or recoloured to a fill, whole or a
    // slice resampled. A held picture is its pixels' slot alone; spare buffers have no slot
    // (0) and a number.
    struct Key {
        uint64_t slot = 0;
        Kind kind = Kind::Form;
        uint64_t spare = 0;
        std::optional<Fill> fill;
        std::optional<Slice> slice;
        auto operator<=>(const Key&) const = default;
    };
    static Key keyOf(const Image& image, const std::optional<Color>& fill);

    // The kept surface of `key` (a form of `image`), made by `make` when none is kept
    // (`make` hands over its reference; null when nothing could be made). The caller owns
    // the reference it is given (cairo_surface_destroy). A form larger than a quarter of
    // the budget is made but not kept, so one picture never empties the cache.
    cairo_surface_t* surface(const Image& image, const Key& key,
                             const std::function<cairo_surface_t*()>& make);

    // A share of the budget with a bound of its own, for one holder of pictures (the picture
    // downloader): what its held pictures hold, their pixels and what drawing keeps of them,
    // is counted as entries come and go, and past the bound its least recently held go.
    // Pictures held in no share have the budget alone.
    using Share = uint32_t;
    static constexpr Share kNoShare = 0;
    Share addShare(size_t bound);
    void setShareBound(Share share, size_t bound);
    // Lets the share's pictures go and forgets the share.
    void removeShare(Share share);
    size_t shareBytes(Share share) const;

    // Holds `picture` (an entry of its pixels' bytes) in `share` until it is the least
    // recently used and the budget (or the share's bound) wants room; holding it again makes
    // it the most recent. A picture larger than a quarter of the budget, or than the share's
    // bound, is not held.
    void hold(const std::shared_ptr<const Image>& picture, Share share = kNoShare);
    // Makes a held picture the most recent; false when it is not held.
    bool holdAgain(const Image& picture);
    // Lets every held picture of `share` go.
    void releaseHeld(Share share = kNoShare);

    // A buffer for a new picture's pixels, of exactly `bytes`: a kept spare when there is
    // one. One at least the size of the allocator's mapped blocks (which cost page faults
    // each time one is made) goes back to the cache as a spare when the last picture
    // sharing it goes; smaller ones come cheaply from the allocator and are not kept.
    std::shared_ptr<std::vector<uint8_t>> pixelBuffer(size_t bytes);

    // A kept buffer of exactly `bytes`, taken out of the cache; null when none is kept.
    std::unique_ptr<std::vector<uint8_t>> takeSpare(size_t bytes);
    // Keeps a dropped picture's buffer for the next picture of its size (its contents
    // are not kept), the oldest spare of that size going when kMaxSpares of it are kept,
    // the oldest of all when kMaxSparesInAll are; one over half the budget is not kept.
    void keepSpare(std::unique_ptr<std::vector<uint8_t>> buffer);
    size_t spareCount() const;

    // Bytes kept in all, and for the pixels of `image` alone.
    size_t bytes() const;
    size_t bytesOf(const Image& image) const;
    size_t count() const;
    bool holds(const Key& key) const;

    size_t budget() const;
    // Drops the least recently drawn until what is kept fits.
    void setBudget(size_t bytes);
    void clear();

  private:
    PictureCache() = default;
    struct Entry;
    using Map = std::map<Key, Entry>;
    // What an entry holds, one of three as its key's kind says.
    struct KeptForm {
        cairo_surface_t* surface;  // the cache's own reference
    };
    struct HeldPicture {
        std::shared_ptr<const Image> picture;
    };
    struct SpareBuffer {
        std::unique_ptr<std::vector<uint8_t>> buffer;
    };
    struct Entry {
        using Kept = std::variant<KeptForm, HeldPicture, SpareBuffer>;
        Entry(Kept kept, size_t bytes, Share share = kNoShare)
            : kept(std::move(kept)), bytes(bytes), share(share) {}
        Kept kept;
        size_t bytes;
        Share share;  // a held picture's
        std::list<Map::iterator>::iterator recent;
    };

    // The cache's lock, and the pictures let go under it. The last holder of a picture comes
    // back into the cache (its slot's forms, its buffer as a spare), so they go once the lock
    // is left: the destructor leaves the lock, then lets them go, whatever order the members
    // are declared in. The cache's state is touched under one of these alone (the compiler
    // checks it).
    class OKAVO_SCOPED_CAPABILITY Locked {
      public:
        explicit Locked(const PictureCache& cache) OKAVO_ACQUIRE(cache.mutex_)
            : lock_(cache.mutex_) {}
        ~Locked() OKAVO_RELEASE() {
            lock_.unlock();
            released_.clear();
            releaseSurfaces();
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        void release(std::shared_ptr<const Image> picture) {
            released_.push_back(std::move(picture));
        }
        // A kept form's surface may own a buffer that comes back as a spare.
        void release(cairo_surface_t* surface) { surfaces_.push_back(surface); }

      private:
        void releaseSurfaces();
        MutexLock lock_;
        std::vector<std::shared_ptr<const Image>> released_;
        std::vector<cairo_surface_t*> surfaces_;
    };

    struct ShareAccount {
        size_t bound = 0;
        size_t bytes = 0;
    };
    void dropSlot(uint64_t slot);
    // The share a picture's entries count in: its held entry's (kNoShare: none).
    Share shareOfSlotLocked(uint64_t slot) const OKAVO_REQUIRES(mutex_);
    size_t formBytesLocked(uint64_t slot) const OKAVO_REQUIRES(mutex_);
    void fitShareLocked(Share share, Locked& locked) OKAVO_REQUIRES(mutex_);
    void dropLocked(Map::iterator it, Locked& locked) OKAVO_REQUIRES(mutex_);
    void fitLocked(size_t budget, Locked& locked) OKAVO_REQUIRES(mutex_);
    void addLocked(Key key, Entry entry, Locked& locked) OKAVO_REQUIRES(mutex_);
    Map::iterator firstOfSlot(uint64_t slot) const OKAVO_REQUIRES(mutex_);

    mutable Mutex mutex_;
    mutable Map entries_ OKAVO_GUARDED_BY(mutex_);
    std::list<Map::iterator> recent_ OKAVO_GUARDED_BY(mutex_);  // most recently drawn first
    size_t bytes_ OKAVO_GUARDED_BY(mutex_) = 0;
    size_t budget_ OKAVO_GUARDED_BY(mutex_) = kDefaultBudget;
    uint64_t nextSpare_ OKAVO_GUARDED_BY(mutex_) = 1;
    std::map<Share, ShareAccount> shares_ OKAVO_GUARDED_BY(mutex_);
    Share nextShare_ OKAVO_GUARDED_BY(mutex_) = kNoShare + 1;
};

}  // namespace platform
