#include "engine/comn/MemArena.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace comn {

bool CMemArena::create(uint64_t size) {
    if (block != nullptr || size <= 2 * kHeaderSize) return false;
    // 8-byte alignment of the header words comes with malloc.
    block = static_cast<uint8_t*>(std::malloc(size));
    if (block == nullptr) return false;
    total = size;
    usedStarts_.assign(size / 4 / 64 + 1, 0);
    head(kSizeWord) = size;
    head(kUsedHead) = 0;
    head(kFreeHead) = kHeaderSize;
    sub(kHeaderSize, kSubSize) = size - kHeaderSize;
    sub(kHeaderSize, kSubPrev) = 0;
    sub(kHeaderSize, kSubNext) = 0;
    return true;
}

void CMemArena::destroy() {
    if (block == nullptr) return;
    for (int list : {kUsedHead, kFreeHead}) {
        for (uint64_t at = head(list); at != 0;) {
            const uint64_t next = sub(at, kSubNext);
            sub(at, kSubPrev) = 0;
            sub(at, kSubNext) = 0;
            at = next;
        }
        head(list) = 0;
    }
    std::free(block);
    block = nullptr;
    total = 0;
    usedStarts_.clear();
}

void CMemArena::markUsed(uint64_t offset, bool used) {
    const uint64_t step = offset / 4;
    const uint64_t bit = uint64_t{1} << (step % 64);
    if (used) {
        usedStarts_[step / 64] |= bit;
    } else {
        usedStarts_[step / 64] &= ~bit;
    }
}

uint64_t CMemArena::usedBefore(uint64_t offset) const {
    const uint64_t step = offset / 4;
    uint64_t word = step / 64;
    uint64_t bits = usedStarts_[word] & ((uint64_t{1} << (step % 64)) - 1);
    for (;;) {
        if (bits != 0) return (word * 64 + 63 - static_cast<uint64_t>(__builtin_clzll(bits))) * 4;
        if (word == 0) return 0;
        bits = usedStarts_[--word];
    }
}

void CMemArena::unlink(int list, uint64_t offset) {
    const uint64_t prev = sub(offset, kSubPrev);
    const uint64_t next = sub(offset, kSubNext);
    if (prev != 0) {
        sub(prev, kSubNext) = next;
    } else {
        head(list) = next;
    }
    if (next != 0) sub(next, kSubPrev) = prev;
    sub(offset, kSubPrev) = 0;
    sub(offset, kSubNext) = 0;
}

void CMemArena::insertAfter(int list, uint64_t after, uint64_t offset) {
    const uint64_t next = after != 0 ? sub(after, kSubNext) : head(list);
    sub(offset, kSubPrev) = after;
    sub(offset, kSubNext) = next;
    if (after != 0) {
        sub(after, kSubNext) = offset;
    } else {
        head(list) = offset;
    }
    if (next != 0) sub(next, kSubPrev) = offset;
}

void CMemArena::insertSorted(int list, uint64_t offset) {
    uint64_t prev = 0;
    for (uint64_t at = head(list); at != 0 && at < offset; at = sub(at, kSubNext)) prev = at;
    insertAfter(list, prev, offset);
}

void* CMemArena::alloc(uint64_t n) {
    if (block == nullptr) return nullptr;
    if (n > UINT64_MAX - kHeaderSize - 3) return nullptr;
    const uint64_t need = (n + kHeaderSize + 3) & ~uint64_t{3};

    uint64_t chosen = 0;
    for (uint64_t at = head(kFreeHead); at != 0; at = sub(at, kSubNext)) {
        const uint64_t size = sub(at, kSubSize);
        if (size == need) {
            chosen = at;
            break;
        }
        // Strictly smaller only: among equal sizes the lower address stays.
        if (size > need && (chosen == 0 || size < sub(chosen, kSubSize))) chosen = at;
    }
    if (chosen == 0) return nullptr;

    const uint64_t size = sub(chosen, kSubSize);
    if (size - need > kMinSplitRest) {
        const uint64_t rest = chosen + need;
        sub(chosen, kSubSize) = need;
        sub(rest, kSubSize) = size - need;
        insertAfter(kFreeHead, chosen, rest);
    }
    unlink(kFreeHead, chosen);
    insertAfter(kUsedHead, usedBefore(chosen), chosen);
    markUsed(chosen, true);
    return block + chosen + kHeaderSize;
}

bool CMemArena::isUsedSubBlock(uint64_t offset) const {
    if (offset % 4 != 0 || offset >= total) return false;
    const uint64_t step = offset / 4;
    return (usedStarts_[step / 64] >> (step % 64)) & 1;
}

void CMemArena::free(void* p) {
    if (block == nullptr || p == nullptr) return;
    // Compared as addresses: p may belong to any other object.
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto start = reinterpret_cast<uintptr_t>(block);
    if (at < start + 2 * kHeaderSize || at >= start + total) return;
    const uint64_t offset = at - start - kHeaderSize;
    if (!isUsedSubBlock(offset)) return;

    markUsed(offset, false);
    unlink(kUsedHead, offset);
    insertSorted(kFreeHead, offset);

    uint64_t merged = offset;
    const uint64_t prev = sub(offset, kSubPrev);
    if (prev != 0 && prev + sub(prev, kSubSize) == offset) {
        sub(prev, kSubSize) += sub(offset, kSubSize);
        unlink(kFreeHead, offset);
        merged = prev;
    }
    const uint64_t next = sub(merged, kSubNext);
    if (next != 0 && merged + sub(merged, kSubSize) == next) {
        sub(merged, kSubSize) += sub(next, kSubSize);
        unlink(kFreeHead, next);
    }
}

size_t CMemArena::listOf(int list, SubBlock* out, size_t max) const {
    if (block == nullptr) return 0;
    size_t count = 0;
    for (uint64_t at = head(list); at != 0; at = sub(at, kSubNext)) {
        if (count < max) out[count] = {at, sub(at, kSubSize)};
        ++count;
    }
    return count;
}

}  // namespace comn
