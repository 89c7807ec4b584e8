// The flat pointer set of the selection against the standard set: the same answers for a long random mix of
// inserts, removals and look-ups, with clusters that wrap around the end of the table.
#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

#include "../../core/internal/pointerset.h"

namespace {

struct alignas(16) Cell {
    char bytes[16];
};

TEST(PointerSet, AgreesWithTheStandardSet) {
    std::vector<Cell> cells(5000);
    tervalo::core::PointerSet<const Cell> set;
    std::unordered_set<const Cell*> want;
    std::mt19937 rng(7);
    // Few distinct pointers at first (long probe chains through removals), then many (the table grows).
    for (int round = 0; round < 200000; ++round) {
        std::size_t range = round < 100000 ? 64 : cells.size();
        const Cell* p = &cells[rng() % range];
        switch (rng() % 4) {
        case 0:
        case 1:
            ASSERT_EQ(set.insert(p).second, want.insert(p).second) << round;
            break;
        case 2:
            ASSERT_EQ(set.erase(p), want.erase(p)) << round;
            break;
        default:
            ASSERT_EQ(set.count(p), want.count(p)) << round;
        }
        ASSERT_EQ(set.size(), want.size());
        if (round % 50000 == 49999) {
            for (const Cell& c : cells)
                ASSERT_EQ(set.count(&c), want.count(&c)) << round;
        }
    }
}

TEST(PointerSet, ClearEmptiesAndStaysUsable) {
    std::vector<Cell> cells(1000);
    tervalo::core::PointerSet<const Cell> set;
    for (const Cell& c : cells)
        EXPECT_TRUE(set.insert(&c).second);
    EXPECT_FALSE(set.insert(&cells[3]).second);
    set.clear();
    EXPECT_TRUE(set.empty());
    for (const Cell& c : cells)
        EXPECT_EQ(set.count(&c), 0u);
    EXPECT_TRUE(set.insert(&cells[3]).second);
    EXPECT_EQ(set.size(), 1u);
    // A null pointer is never a member.
    EXPECT_FALSE(set.insert(nullptr).second);
    EXPECT_EQ(set.count(nullptr), 0u);
    EXPECT_EQ(set.erase(nullptr), 0u);
    EXPECT_EQ(set.size(), 1u);
}

} // namespace
