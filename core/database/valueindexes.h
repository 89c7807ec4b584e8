// The value indexes of a work file (valueindex.cpp): per valuation and name, the objects of the user segments
// in the work file's order and their groups by text. Built in one walk when the same valuation is asked for
// a second time while nothing changed, and read only after that; the model's content generation and layout
// say when it is out of date.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tervalo::core::db {

struct ObjectRec;
struct PlanRec;

struct ValueIndex {
    uint64_t generation = 0, layout = 0;
    bool useful = false;
    std::vector<ObjectRec*> objects; // by place in the work file's order
    std::vector<std::string> texts;  // the distinct texts; group g is texts[g], the last group has no text
    // The places of the objects of group g, ascending: places[starts[g]] up to places[starts[g + 1]].
    std::vector<uint32_t> starts, places;
    // The plans of the objects: plan by plan, the first place of each plan's objects, ascending.
    std::vector<std::pair<uint32_t, PlanRec*>> plans;
};

struct ValueIndexes {
    std::mutex lock;
    struct Entry {
        std::shared_ptr<const ValueIndex> index;
        uint64_t used = 0;
        // The state of the work file when the valuation was last asked for without an index.
        uint64_t askedGeneration = 0, askedLayout = 0;
    };
    std::map<std::pair<const void*, std::string>, Entry> byKey;
    uint64_t uses = 0;
};

} // namespace tervalo::core::db
