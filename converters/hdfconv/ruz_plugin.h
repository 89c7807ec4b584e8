// The slots of the "RUZ" converter and what they share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "ruz_filter.h"
#include "ruz_model.h"
#include "ruz_writer.h"

namespace hdfconv {

// The plan file of `name` in `directory`: the name with ".RUZ", the file found whatever the case of the name
// and its extension ("mitte.ruz" for "Mitte"); the name as written when no file matches.
std::string planFilePath(const std::string& directory, const std::string& name);
// The format revision of a plan: its REVISION record, 4 without one, the switch REVISION/n before both.
int planRevision(DBPlan* plan, int argc, char** argv);
void reportSkipped(WorkFile* ctx, const std::vector<int>& kinds);
// The restart callback of the plan-file reads: on the session output `what`, then the file's size and time
// before and after and the time now. `user` is a RestartNotice.
struct RestartNotice {
    WorkFile* ctx;
    const char* what;
};
void restartNotice(void* user, long long sizePre, long long sizePost, long long timePre, long long timePost,
                   long long now);
// Writes the model to `path` with the backup generations of "SYSTEM.fileGenerations"; 0 or 415.
int writeModel(WorkFile* ctx, const ruz::Plan& model, const std::string& path,
               const ruz::WriteOptions& options, int defaultGenerations);
// Saves a plan as its RUZ file: in place (next version) without a directory; into the file of `fileName`
// when one is given (SaveAs NAME/); 0 or an error number.
std::intptr_t writePlanFile(DBPlan* plan, bool noIds, WorkFile* ctx, const char* directory, int flags,
                            int revision, int segmentNumber = -1, const char* fileName = nullptr);

// The slots.
std::intptr_t ruz_writePlan(int argc, char** argv, const ConverterDescriptor*, DBPlan* plan, WorkFile* ctx,
                            const char* fileName, const char* directory, int flags, std::intptr_t);
std::intptr_t ruz_readPlanFile(int argc, char** argv, const ConverterDescriptor*, const char* planName,
                               const char* directory, int updateFlag, WorkFile* ctx, const char* fullPath,
                               DBItem* target, int flags, std::intptr_t filter, std::intptr_t, std::intptr_t);
std::intptr_t ruz_enumeratePlans(const char* directory, const ConverterDescriptor*, WorkFile* ctx,
                                 EnumerateCallback callback, void* userData, std::intptr_t, int flags,
                                 std::intptr_t, DBSegment*, int, char**);
std::intptr_t ruz_onPlanEvent(int event, int, int argc, char** argv, const ConverterDescriptor*,
                              WorkFile* ctx, DBPlan* plan);
std::intptr_t ruz_applyObjectOps(int argc, char** argv, const ConverterDescriptor* d,
                                 const PlanSettings* settings, int flags, const ApplyOperation* ops,
                                 std::intptr_t, WorkFile* ctx);
std::intptr_t ruz_exportObjects(int argc, char** argv, const ConverterDescriptor*, DBPlan* plan,
                                WorkFile* ctx, DBObject* const* objects, const PlanSettings* settings,
                                int flags, const SegmentSettings* segment);
std::intptr_t ruz_deletePlanFile(int argc, char** argv, WorkFile* ctx, const char* planName,
                                 const char* formatName, const char* directory, const char* layer,
                                 std::intptr_t, const ConverterDescriptor*);

} // namespace hdfconv
