// Fixed-size buffer arena: one block taken at create, carved into sub-blocks
// on a best-fit free list. It does no locking of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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

    // A header word. Sub-blocks start on 4-byte steps, so the words are
    // read and written bytewise rather than through a uint64_t reference.
    class Word {
      public:
        explicit Word(uint8_t* at) : at_(at) {}
        operator uint64_t() const {
            uint64_t v;
            std::memcpy(&v, at_, sizeof v);
            return v;
        }
        Word& operator=(uint64_t v) {
            std::memcpy(at_, &v, sizeof v);
            return *this;
        }
        Word& operator+=(uint64_t v) { return *this = static_cast<uint64_t>(*this) + v; }

      private:
        uint8_t* at_;
    };
    Word head(int which) const { return Word(block + 8 * which); }
    Word sub(uint64_t offset, int which) const { return Word(block + offset + 8 * which); }

    void unlink(int list, uint64_t offset);
    void insertSorted(int list, uint64_t offset);
    void insertAfter(int list, uint64_t after, uint64_t offset);
    bool isUsedSubBlock(uint64_t offset) const;
    uint64_t usedBefore(uint64_t offset) const;
    void markUsed(uint64_t offset, bool used);
    size_t listOf(int list, SubBlock* out, size_t max) const;

    uint8_t* block = nullptr;
    uint64_t total = 0;
    // One bit per 4-byte step of the block, set where a used sub-block
    // starts: free() checks a pointer without trusting any header, and
    // alloc() finds its place in the used list without walking it.
    std::vector<uint64_t> usedStarts_;
};

}  // namespace comn
