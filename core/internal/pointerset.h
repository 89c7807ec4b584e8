// A set of pointers in one flat table: open addressing with linear probing, removal by shifting the entries
// behind back into the gap (no tombstones). The selection of a root holds every object of a plan at times
// and is cleared and refilled for every web map; a node-based set spends most of that time in the allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tervalo::core {

template <class T> class PointerSet {
public:
    // Answers the slot and whether `p` was new, as the standard sets do.
    std::pair<std::size_t, bool> insert(T* p) {
        if (!p) return {npos, false};
        if ((count_ + 1) * 2 > slots_.size()) grow();
        std::size_t i = home(p);
        for (; slots_[i]; i = next(i))
            if (slots_[i] == p) return {i, false};
        slots_[i] = p;
        ++count_;
        return {i, true};
    }
    std::size_t count(const T* p) const { return p && find(p) != npos ? 1 : 0; }
    std::size_t erase(const T* p) {
        std::size_t i = p ? find(p) : npos;
        if (i == npos) return 0;
        // Entries after the gap that could stand in it move back, so that every entry stays reachable from
        // its home slot without a gap on the way.
        for (std::size_t j = next(i);; j = next(j)) {
            if (!slots_[j]) break;
            std::size_t h = home(slots_[j]);
            bool between = i <= j ? (h > i && h <= j) : (h > i || h <= j);
            if (between) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = nullptr;
        --count_;
        return 1;
    }
    void clear() {
        if (count_) std::fill(slots_.begin(), slots_.end(), nullptr);
        count_ = 0;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t home(const T* p) const {
        // Records made one after another lie side by side in their slab and are mostly walked in that order:
        // within a 2 MB region the address itself (without its alignment bits) picks the slot, so a walk
        // touches the table in ascending order, cache line after cache line, instead of missing the cache on
        // every entry. The region's number, Fibonacci-hashed, spreads the regions over the table.
        auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
        std::uint64_t region = ((a >> 21) * 0x9E3779B97F4A7C15ull) >> shift_;
        return static_cast<std::size_t>(((a >> 4) + region) & (slots_.size() - 1));
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }
    std::size_t find(const T* p) const {
        if (slots_.empty()) return npos;
        for (std::size_t i = home(p); slots_[i]; i = next(i))
            if (slots_[i] == p) return i;
        return npos;
    }
    void grow() {
        std::vector<T*> old;
        old.swap(slots_);
        std::size_t size = old.empty() ? 16 : old.size() * 2;
        slots_.assign(size, nullptr);
        shift_ = 64;
        for (std::size_t s = size; s > 1; s >>= 1)
            --shift_;
        count_ = 0;
        for (T* p : old)
            if (p) insert(p);
    }

    std::vector<T*> slots_;
    std::size_t count_ = 0;
    int shift_ = 64;
};

} // namespace tervalo::core
