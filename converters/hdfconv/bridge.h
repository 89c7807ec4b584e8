// Between the work file and the RUZ model: what a plan of the work file looks like as a RUZ plan, and the
// plan a RUZ model builds in the work file.
#pragma once

#include <string>
#include <vector>

#include "core.h"
#include "ruz_model.h"
#include "ruz_filter.h"

namespace hdfconv {

struct ToModelOptions {
    bool flaggedOnly = false; // only the flagged objects, each with its Flags line
};

// The model of a plan; elements of kinds the format lacks are left out and reported in `skippedKinds`.
ruz::Plan planToModel(DBPlan* plan, const ToModelOptions& options, std::vector<int>* skippedKinds);
bool objectToModel(DBObject* object, ruz::Object& out, bool withFlags, std::vector<int>* skippedKinds);

// Builds one object into `plan`: none when the filter drops it (or, with `failed` set, when the work file
// refuses it or one of its elements; nothing of it is left then). `limits` applies its ".LIMIT" extent.
DBObject* buildObject(DBPlan* plan, const ruz::Object& object, const RuzReadFilter* filter, bool limits,
                      bool* failed);
void addRecords(DBItem* item, const ruz::InfoList& records);
ruz::InfoList recordsOf(const DBItem* item);

} // namespace hdfconv
