// The "SHP" converter's work-file side: the import of shapefiles into a plan and the export of a plan
// or of a list of objects into shapefiles. The format code (format/) never calls the core; this does.
#pragma once

#include <cstdint>
#include <string>

#include "core.h"
#include "format_error.h"

namespace tervalo::converters::shapeconv {

std::intptr_t shp_readShapefile(int argc, char** argv, const ConverterDescriptor* descriptor, const char* planName,
                                const char* directory, int updateFlag, WorkFile* ctx, const char* fullPath,
                                DBItem* target, int flags, std::intptr_t, std::intptr_t, std::intptr_t);
std::intptr_t shp_writePlan(int argc, char** argv, const ConverterDescriptor* descriptor, DBPlan* plan,
                            WorkFile* ctx, const char* fileName, const char* directory, int flags, std::intptr_t);
std::intptr_t shp_exportObjects(int argc, char** argv, const ConverterDescriptor* descriptor, DBPlan* plan,
                                WorkFile* ctx, DBObject* const* objects, const PlanSettings* settings, int flags,
                                const SegmentSettings*);

// Shows a format failure through the message store ("ShpFormat" code, then the record number).
void shp_showFormatError(WorkFile* ctx, const format::FormatError& error);

} // namespace tervalo::converters::shapeconv
