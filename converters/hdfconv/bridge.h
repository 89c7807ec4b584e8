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
    bool flaggedOnly = false;  // only the flagged objects, each with its Flags line
};

// The model of a plan; elements of kinds the format lacks are left out and reported in `skippedKinds`.
ruz::Plan planToModel(DBPlan* plan, const ToModelOptions& options, std::vector<int>* skippedKinds);
bool objectToModel(DBObject* object, ruz::Object& out, bool withFlags, std::vector<int>* skippedKinds);

// Builds the objects of `model` into `plan`. Objects the filter drops are not made; `limits` applies the
// ".LIMIT" extents. Answers false (and removes every object it made) when an object cannot be made.
bool buildObjects(DBPlan* plan, const ruz::Plan& model, const RuzReadFilter* filter, bool limits,
                  std::string& error);
void addRecords(DBItem* item, const ruz::InfoList& records);
ruz::InfoList recordsOf(const DBItem* item);

} // namespace hdfconv
