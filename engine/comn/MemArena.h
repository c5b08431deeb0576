// Fixed-size buffer arena: one block taken at create, carved into sub-blocks
// on a best-fit free list. It does no locking of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace comn {

class CMemArena {
  public:
    // Header words at the start of the block and of every sub-block.
    static constexpr uint64_t kHeaderSize = 24;
    // A split happens only when the rest could hold a header and a payload.
    static constexpr uint64_t kMinSplitRest = 24;

    CMemArena() = default;
    ~CMemArena() { destroy(); }
    CMemArena(const CMemArena&) = delete;
    CMemArena& operator=(const CMemArena&) = delete;

    bool create(uint64_t size);
    void* alloc(uint64_t n);
    // Pointers not handed out by alloc (foreign, stale, freed twice) are ignored.
    void free(void* p);
    void destroy();

    bool isCreated() const { return block != nullptr; }
    uint64_t size() const { return total; }

    // Read-only views for diagnostics and tests.
    struct SubBlock {
        uint64_t offset;
        uint64_t size;
        bool operator==(const SubBlock&) const = default;
    };
    // Fills up to max entries of the free (or used) list in list order;
    // returns the list length.
    size_t freeList(SubBlock* out, size_t max) const { return listOf(kFreeHead, out, max); }
    size_t usedList(SubBlock* out, size_t max) const { return listOf(kUsedHead, out, max); }

  private:
    enum : int { kSizeWord = 0, kUsedHead = 1, kFreeHead = 2 };
    enum : int { kSubSize = 0, kSubPrev = 1, kSubNext = 2 };

    uint64_t* words(uint64_t offset) const { return reinterpret_cast<uint64_t*>(block + offset); }
    uint64_t& head(int which) const { return words(0)[which]; }
    uint64_t& sub(uint64_t offset, int which) const { return words(offset)[which]; }

    void unlink(int list, uint64_t offset);
    void insertSorted(int list, uint64_t offset);
    void insertAfter(int list, uint64_t after, uint64_t offset);
    bool isUsedSubBlock(uint64_t offset) const;
    size_t listOf(int list, SubBlock* out, size_t max) const;

    uint8_t* block = nullptr;
    uint64_t total = 0;
};

}  // namespace comn
