// The value index: the objects of the user segments grouped by a text each of them gives, for the queries
// whose condition on an object depends on that text alone. Included by the query commands (core.h does
// not), so that adding to it rebuilds only those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core.h"

// The highest segment number the value index covers: the user segments, not the system's stores (the
// command language's variables and blocks change by the thousand and are never queried so). Objects of
// segments above it are walked by the queries.
constexpr uint16_t DB_VALUE_INDEX_TOP_SEGMENT = 65001;

// The text of an object under a valuation of `name`: false when the object gives none.
using DBValuation = bool (*)(DBObject* object, const char* name, std::string& text);

// The live objects of the segments numbered up to 65001, in the work file's order, whose text under the
// valuation (`valueOf` of `name`) `accept` takes: `accept` is asked once for each distinct text, and once
// with nullptr when some objects give none. The groups are kept per valuation and name; they are built when
// a valuation is asked for the second time while the objects stayed as they were (made, destroyed, deleted,
// restored, moved, their elements, keys or attributes changed, plans and segments made or removed), so that
// a query between two changes costs no build. Answers false, `out` empty, when there are no groups to use
// (not yet, or of no use: more distinct texts than one per two objects, where an asking through the groups
// would cost about what a walk costs): the caller then walks the objects.
TERVALO_CORE bool DBobjectsByValue(WorkFile* ctx, DBValuation valueOf, const char* name,
                                   const std::function<bool(const std::string* text)>& accept,
                                   std::vector<DBObject*>& out) noexcept;

// A run of objects of one plan in an answer of DBobjectsByValue: from `out[from]` up to the next run's `from`
// (or the end).
struct DBPlanRun {
    std::size_t from;
    DBPlan* plan;
};
// The same, with the runs of `out` by plan in `runs`: the plan of each object, known to the groups, without
// reading the objects.
TERVALO_CORE bool DBobjectsByValue(WorkFile* ctx, DBValuation valueOf, const char* name,
                                   const std::function<bool(const std::string* text)>& accept,
                                   std::vector<DBObject*>& out, std::vector<DBPlanRun>& runs) noexcept;
