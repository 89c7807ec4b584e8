// The object query of SelectDB: values of objects and of elements and points as lines, the key filter and the
// condition of a query.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core.h"

namespace classmodel {

// Key ranges, both bounds included; no range passes every object.
struct KeyRangeFilter {
    std::vector<std::pair<int16_t, int16_t>> ranges;
};

// The expressions of a list separated by commas (at most 200, each at most 199 characters).
std::vector<std::string> query_splitExpressions(const char* list);
// Appends the line of one object; an object none of whose expressions delivers a value leaves no line.
void query_objectValues(DBObject* object, const std::vector<std::string>& expressions, MemText* text, bool noquote);
// Appends the line of an element or point: each expression an attribute name.
void query_handleValues(DBItem* handle, const std::vector<std::string>& expressions, MemText* text, bool noquote);
KeyRangeFilter query_parseKeyFilter(const char* word);
bool query_keyFilterPasses(DBObject* object, const KeyRangeFilter& filter);
// The results of the comparison and logic calls of one query, by call text.
struct QueryCallCache {
    static constexpr std::size_t kMaxEntries = 100000;
    std::unordered_map<std::string, std::string> results;
    // The words of the condition joined, the same for every object of the query.
    std::string condition;
    bool joined = false;
    // The plain references of the condition and whether some object had them; the functions that are none.
    std::map<std::string, bool> references;
    std::set<std::string> unknownCalls;
};

// The condition of the words, with "$" references of the object substituted and calls run; true unless the
// final text begins with "0". With a cache, the comparison and logic calls of equal text run once.
bool query_whereHolds(WorkFile* ctx, int count, char** words, DBObject* object, QueryCallCache* cache = nullptr);
// The objects of the work file that can pass the condition, in the work file's order, when it depends on one
// attribute's value alone and the value index serves it (false otherwise): the candidates of the user
// segments for an `ALL` walk (query_visitSelectableCandidates).
bool query_indexedCandidates(WorkFile* ctx, int count, char** words, QueryCallCache* cache,
                             std::vector<DBObject*>& candidates);

} // namespace classmodel
