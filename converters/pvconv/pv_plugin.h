// The "PV" converter: plan directories described by the plan register. Every slot finds the register layer
// of a plan and hands on to the converter of the format in which that layer keeps its plans.
#pragma once

#include <cstdint>
#include <string>

#include "core.h"

namespace pvconv {

// An area for the listing of a layer: rows whose extent misses it are left out (rows with a CRS never).
struct PvArea {
    uint8_t on;
    double xmin, ymin, xmax, ymax;
};

// A folder text with "/" separators and one trailing "/"; "|" stands for "/" as well.
std::string folderText(const std::string& path);
// The register of a folder: its "GDVdefault".
std::string folderRegister(const std::string& folder);
// The register layer of a folder: the own layer of its register, else the layer its name or the open
// register gives. 0 or a core error.
int layerOfFolder(WorkFile* ctx, const std::string& folder, GdvLayer& layer);
// The layer of the segment's number in the open register; 0 or a core error.
int layerOfNumber(WorkFile* ctx, int number, GdvLayer& layer);
// The converter of the layer's stored format; none when unknown.
const ConverterDescriptor* storedFormat(WorkFile* ctx, const GdvLayer& layer);
bool isPvFormat(const char* name);
bool overlaps(const PvArea& a, double xmin, double ymin, double xmax, double ymax);
// A sub-path of names that stays below its folder: relative, without "." or ".." steps.
bool isRelativeSubPath(const std::string& path);

// The slots.
std::intptr_t pv_enumeratePlans(const char* directory, const ConverterDescriptor* d, WorkFile* ctx,
                                EnumerateCallback callback, void* userData, std::intptr_t, int flags,
                                std::intptr_t area, DBSegment* segment, int argc, char** argv);
// The same listing with an area of this converter's own form (none: every row).
std::intptr_t pv_enumeratePlansInArea(const char* directory, const ConverterDescriptor* d, WorkFile* ctx,
                                      EnumerateCallback callback, void* userData, int flags,
                                      const PvArea* area, DBSegment* segment, int argc, char** argv);
std::intptr_t pv_onPlanEvent(int event, int, int argc, char** argv, const ConverterDescriptor* d,
                             WorkFile* ctx, DBPlan* plan);
std::intptr_t pv_readPlan(int argc, char** argv, const ConverterDescriptor* d, const char* planName,
                          const char* directory, int updateFlag, WorkFile* ctx, const char* fullPath,
                          DBItem* target, int flags, std::intptr_t a11, std::intptr_t a12, std::intptr_t a13);
std::intptr_t pv_unlockPlan(DBPlan* plan, int flags, const PlanSettings* settings, std::intptr_t fourth,
                            WorkFile* ctx, const ConverterDescriptor* d);
std::intptr_t pv_lockPlan(DBPlan* plan, int second, const PlanSettings* settings, int segmentId, int shared,
                          WorkFile* ctx, const ConverterDescriptor* d);
std::intptr_t pv_printHelp(int argc, char** argv, const ConverterDescriptor* d, DBPlan* plan, WorkFile* ctx);
std::intptr_t pv_writePlan(int argc, char** argv, const ConverterDescriptor* d, DBPlan* plan, WorkFile* ctx,
                           const char* fileName, const char* directory, int flags, std::intptr_t ninth);
std::intptr_t pv_applyObjectOps(int argc, char** argv, const ConverterDescriptor* d,
                                const PlanSettings* settings, int flags, const ApplyOperation* operations,
                                std::intptr_t, WorkFile* ctx);
std::intptr_t pv_deletePlan(int argc, char** argv, WorkFile* ctx, const char* planName,
                            const char* formatName, const char* directory, const char* layer, std::intptr_t,
                            const ConverterDescriptor* d);

} // namespace pvconv
