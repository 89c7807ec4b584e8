// The enquiry workflow's routines shared between its commands: layers and their segments, the loading of a
// range (LoadArea), the display transformation after a load, the reload and selection steps of the work
// procedure, and the names of the enquiry's profile variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core.h"

namespace ausk {

// A range of work-file coordinates, xlow <= xhigh and ylow <= yhigh.
struct Range {
    double xlow = 0, ylow = 0, xhigh = 0, yhigh = 0;
};

// What ausk_resolveLayer finds for a layer name.
struct Layer {
    int number = 0;               // the segment number
    DBSegment* segment = nullptr; // none when missing and not created
    std::string directory;        // the layer's folder, with a closing separator
    std::string name;             // the layer's name (the register's folder name or "%03d")
};

bool ausk_resolveLayer(const char* layerName, WorkFile* ctx, Layer& out, bool create);
// 1 when the segment's "EXTENT" record holds a box that contains the range.
int ausk_extentCovers(DBSegment* segment, double xlow, double ylow, double xhigh, double yhigh);
// Replaces the segment's "EXTENT" record; an inverted box (xlow > xhigh) only removes it.
void ausk_storeExtent(DBSegment* segment, double xlow, double ylow, double xhigh, double yhigh);
// Clears the segments of the listed layers (keep 0: the plans are removed, else only their objects).
void ausk_clearLayerSegments(WorkFile* ctx, const char* layerList, int keep);
// Fits the display transformation of the main view to the extent of the selectable plans.
void ausk_setDisplayTransformationToPlans(WorkFile* ctx);

// ---- Profile variables ----
// The current plan type's layer base "Auskunft.Planart->Layer.<layer>" ("|" in the layer as "_").
std::string ausk_ownBase(const std::string& layer);
// The base a layer's switches are read under: its "reference" when set, else its own base.
std::string ausk_referenceBase(WorkFile* ctx, const std::string& layer);
// The base of a layer of a further plan type: "Auskunft.Planarten.<type>.Layer.<layer>".
std::string ausk_typeLayerBase(const std::string& type, const std::string& layer);
std::string ausk_text(WorkFile* ctx, const std::string& name, const char* fallback = "");
long ausk_long(WorkFile* ctx, const std::string& name, long fallback);
bool ausk_exists(WorkFile* ctx, const std::string& name);
// The non-empty items of a comma list, in order.
std::vector<std::string> ausk_items(const std::string& list);
// The layer number of a directory token: its decimal value, or the register's layer of that name while a
// register is open and the value is 0. 0 and 150 stand for no layer segment.
int ausk_layerNumber(WorkFile* ctx, const std::string& token, bool useRegister);
bool ausk_registerOpen(WorkFile* ctx);

// ---- Reload and selections ----
int ausk_reloadLayers(double xlow, double ylow, double xhigh, double yhigh, WorkFile* ctx,
                      CommandResult* result, double scale, int view, bool exact);
void ausk_recordPlans(std::vector<DBPlan*>& plans, WorkFile* ctx);
void ausk_dropSupersededPlans(WorkFile* ctx, const std::vector<DBPlan*>& plans);
void ausk_applySelections(int argc, char** argv, WorkFile* ctx);
void ausk_orderLayerSegments(const std::string& layerList, WorkFile* ctx);
int ausk_setLayerSelectable(WorkFile* ctx, const std::string& directoryList, int on);
double ausk_currentScale(WorkFile* ctx, int view);
double ausk_planScale(WorkFile* ctx);
int ausk_countPlans(WorkFile* ctx);
// The (from, to) pairs of a group text "3-5,8".
std::vector<std::pair<int, int>> ausk_parseGroupRanges(const std::string& text);

// ---- Settings files ----
int ausk_saveSettings(WorkFile* ctx, const char* planType);
// The value token of a settings line: "VALUE/" and the escaped value in double quotes.
std::string ausk_valueToken(const std::string& value);

} // namespace ausk
