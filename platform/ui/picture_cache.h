#pragma once

// The pictures' memory kept for later: what the screen's drawing makes of pictures for the
// next frame (a picture converted for drawing, a placeholder recoloured for the text over
// it, slices resampled to the size the screen shows them at), pictures held a while after
// they were asked for, and pixel buffers of dropped pictures kept for the next picture of
// their size. All of it lives under one budget of bytes for the whole process, the least
// recently used going first, and what a picture's pixels keep goes when the last picture
// sharing those pixels goes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ui/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class Image;

class PictureCache {
  public:
    static constexpr size_t kDefaultBudget = 32u << 20;
    // Spare buffers kept at most: pictures of one size come one after another.
    static constexpr size_t kMaxSpares = 2;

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

    // Which form of which pixels: the picture as it is or recoloured to a fill, whole or a
    // slice resampled (where the slice lies, the scale, and where in a pixel it starts).
    // A held picture is its pixels' slot alone; spare buffers have no slot (0) and a number.
    struct Key {
        uint64_t slot = 0;
        Kind kind = Kind::Form;
        uint64_t spare = 0;
        bool filled = false;
        double fill[4] = {0, 0, 0, 0};
        bool resampled = false;
        double slice[8] = {0, 0, 0, 0, 0, 0, 0, 0};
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
    // are not kept), the older spare going when kMaxSpares are kept; one over half the
    // budget is not kept.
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
    // One of the three, by the key's kind.
    struct Entry {
        cairo_surface_t* surface = nullptr;
        std::shared_ptr<const Image> picture;
        std::unique_ptr<std::vector<uint8_t>> buffer;
        size_t bytes = 0;
        Share share = kNoShare;  // a held picture's
        std::list<Map::iterator>::iterator recent;
    };
    // Pictures let go under the lock, released once it is left: the last holder of a
    // picture comes back into the cache (its slot's forms, its buffer as a spare).
    using Released = std::vector<std::shared_ptr<const Image>>;
    struct ShareAccount {
        size_t bound = 0;
        size_t bytes = 0;
    };
    void dropSlot(uint64_t slot);
    // The share a picture's entries count in: its held entry's (kNoShare: none).
    Share shareOfSlotLocked(uint64_t slot) const;
    size_t formBytesLocked(uint64_t slot) const;
    void fitShareLocked(Share share, Released& released);
    void dropLocked(Map::iterator it, Released& released);
    void fitLocked(size_t budget, Released& released);
    void addLocked(Key key, Entry entry, Released& released);
    Map::iterator firstOfSlot(uint64_t slot) const;

    mutable std::mutex mutex_;
    mutable Map entries_;
    std::list<Map::iterator> recent_;  // most recently drawn first
    size_t bytes_ = 0;
    size_t budget_ = kDefaultBudget;
    uint64_t nextSpare_ = 1;
    std::map<Share, ShareAccount> shares_;
    Share nextShare_ = kNoShare + 1;
};

}  // namespace platform
