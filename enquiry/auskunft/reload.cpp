// Layer switching and reload: the steps of the work procedure's RELOAD and RESELECT.
//
// ausk_reloadLayers runs one "LoadArea" command per switched-on layer of the current plan type (and of the
// further plan types of "Auskunft.Planart->active") for a range and scale, hides the layers that are
// switched off or whose display-scale band does not hold the scale, and answers whether anything changed.
// ausk_applySelections selects the objects of the switched-on layers by their selections. The routines keep
// no state between calls; what they read lies in the enquiry's variables and in the work file.
//
// Values of the configuration reach the LoadArea command text only as single arguments: a directory list
// or format with a line break or a double quote is refused with the configuration error, as it would
// otherwise add words or lines to the command.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ausk.h"
#include "layer_variables.h"
#include "support/cmdlib.h"

namespace ausk {
namespace {

// Key groups travel as signed 16-bit values, so this is the largest key a list entry can hold and
// the open upper end of a range.
constexpr int kKeyMax = 32767;
constexpr int kGroupsPerText = 100;

// The plan type's own variable and its reference are both passed to the store. The final test also
// covers a variable that is set but empty; with a null fallback the empty text is returned.
std::string withFallback(WorkFile* ctx, const std::string& own, const std::string& ref, const char* suffix,
                         const char* fallback) {
    // The buffer is zero-filled, so it reads as an empty string if the call writes nothing.
    std::vector<char> buffer(4096, '\0');
    spec_getVariableTextWithFallback(ctx, (own + suffix).c_str(), (ref + suffix).c_str(), buffer.data(),
                                     static_cast<long>(buffer.size()), fallback);
    std::string v = buffer.data();
    return v.empty() && fallback ? fallback : v;
}

// The reference base of a layer read with its name as listed.
std::string referenceBaseAsListed(WorkFile* ctx, const std::string& layer) {
    // Unlike ausk_ownBase, this keeps a '|' in the layer name: for "A|B" it looks under
    // "Layer.A|B", not "Layer.A_B".
    std::string own = "Auskunft.Planart->Layer." + layer;
    std::string ref = ausk_text(ctx, own + ".reference");
    return ref.empty() ? own : ref;
}

// The limits are preset because sscanf leaves a value alone when its part of the text is missing:
// "500,2000" gives 500 and 2000, "500" gives 500 and 100000000, and an empty text gives the whole
// range.
void band(const std::string& text, double& low, double& high) {
    low = 0;
    high = 100000000;
    std::sscanf(text.c_str(), "%lf,%lf", &low, &high);
}

// A space is refused too, since it would split the value into two words of the command. An empty
// value passes; configurationUsable reports that case separately.
bool fitsOneArgument(const std::string& value) {
    return value.find_first_of("\"\r\n") == std::string::npos && value.find(' ') == std::string::npos;
}

// Bit 1 chooses between read-only and the two border switches, bit 2 adds the no-change switch: 0
// gives "/PLANBORDERS /DATABORDERS", 1 gives "/RO", 3 gives "/RO /NOCHANGE".
std::string switchesOf(long readOnly) {
    std::string s = (readOnly & 1) ? "/RO" : "/PLANBORDERS /DATABORDERS";
    return s + ((readOnly & 2) ? " /NOCHANGE" : "");
}

// Overwrites the nine characters of the switch with spaces in place, so the length of the text and
// the other parameters stay as they are. Only the first occurrence is blanked.
void blankOversize(std::string& parameters) {
    if (char* p = cmdlib_findTextNoCase(parameters.data(), "/OVERSIZE")) std::memset(p, ' ', 9);
}

// Runs one LoadArea command text; a non-zero result is kept as the reload's result.
void runLoad(WorkFile* ctx, const std::string& line, CommandResult* result) {
    if (getEcho(ctx) & ECHO_VERBOSE) IOwprintf(DBgetIOpipes(ctx), "%s\n", line.c_str());
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    // A text result counts as a failure just as a non-zero number does.
    bool failed = CR_isText(r) || CR_number(r) != 0;
    // The result has one owner at a time: a failure replaces and frees the one held before, so the
    // caller sees the last failure. Otherwise the result is freed here, also when the caller
    // passed no place for it.
    if (failed && result) {
        CR_free(*result);
        *result = r;
    } else {
        CR_free(r);
    }
}

std::string loadLine(const std::string& directories, double xlow, double ylow, double xhigh, double yhigh,
                     const std::string& switches, const std::string& format, const std::string& parameters) {
    char range[200];
    std::snprintf(range, sizeof range, "%f %f %f %f", xlow, ylow, xhigh, yhigh);
    std::string line = "LoadArea " + directories + " " + range + " " + switches + " FORMAT/" + format;
    if (!parameters.empty()) line += " " + parameters;
    return line;
}

// An empty directory list or format is only reported and does not make the answer false, so
// callers test for empty directories themselves. The parameters may hold several words, which is
// why only line breaks are refused in them.
bool configurationUsable(WorkFile* ctx, const std::string& layer, const std::string& directories,
                         const std::string& format, const std::string& parameters) {
    if (directories.empty() || format.empty())
        IOwprintf(DBgetIOpipes(ctx), "Reload Konfigurationsfehler %s\n", layer.c_str());
    if (!fitsOneArgument(directories) || !fitsOneArgument(format) ||
        parameters.find_first_of("\r\n") != std::string::npos) {
        IOwprintf(DBgetIOpipes(ctx), "Reload Konfigurationsfehler %s\n", layer.c_str());
        return false;
    }
    return true;
}

int16_t clampKey(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Every key group of a segment out of the selection.
void deselectGroups(DBSegment* s) {
    DBselectSegmentObjectsByKeygroup(s, SEL_NOT, 1, kKeyMax);
}

// Each range is added to what is already selected, so a caller that wants these ranges alone must
// call deselectGroups first.
void selectRanges(DBSegment* s, const std::string& groups) {
    for (const auto& [from, to] : ausk_parseGroupRanges(groups))
        DBselectSegmentObjectsByKeygroup(s, SEL_IOR, from, to);
}

// The first character tells the two forms of a "Groups" text apart: key ranges start with a digit,
// anything else is taken as an attribute name.
bool startsWithDigit(const std::string& s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

// The selections of one switched-on layer segment of the current plan type.
void selectLayerSegment(WorkFile* ctx, DBSegment* s, const std::string& own, const std::string& ref) {
    // Existence decides here, not content: an own list that exists but is empty overrides the
    // reference's list and so means no named selections.
    std::string selections = ausk_exists(ctx, own + ".Selektionen") ? ausk_text(ctx, own + ".Selektionen")
                                                                    : ausk_text(ctx, ref + ".Selektionen");
    std::vector<std::string> names = ausk_items(selections);
    // The display parameters may ask for the objects whose classes are switched on (class selection flag 1).
    std::string params = " " + withFallback(ctx, own, ref, ".DisplayParams", "") + " ";
    // Upper case makes the keywords match in any spelling, and the blanks put around the text let
    // the first and last word match as whole words. The cast to unsigned char is needed because
    // toupper is undefined for negative char values such as umlauts.
    for (char& c : params)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool byClass = params.find(" SELOBJCLASSES ") != std::string::npos;
    const bool groupsWithClass = params.find(" SELGRPWITHCLASSSTATE ") != std::string::npos;
    const int classBit = groupsWithClass ? SEL_WITH_CLASS_STATE : 0;
    // The class keyword wins over named selections: with it the names are not evaluated at all.
    if (names.empty() || byClass) {
        if (byClass) {
            // Only the switched-on classes: what the load selected of the layer goes first.
            deselectGroups(s);
            DBselectSegmentByClassState(s, 1, 0);
        } else if (groupsWithClass) {
            // Added to what other layers selected, as the key-group selections below are.
            const int16_t all[] = {2, 0, kKeyMax};
            // The list starts with the count of values that follow it, so {2, 0, 32767} is one
            // range with two bounds.
            deselectGroups(s);
            DBselectSegmentObjectsByKeygroups(s, SEL_IOR | classBit, all);
        } else {
            DBaddSelectSegment2(ctx, s);
        }
        return;
    }
    // Element 0 is kept free for the count, which is known only after the loop.
    std::vector<int16_t> combined{0};
    bool attributes = false;
    for (const std::string& X : names) {
        // A missing switch reads as 1, so a selection is on unless it is switched off explicitly.
        if (ausk_long(ctx, ref + ".Selektion." + X + ".Ein", 1) == 0) continue;
        std::string groups = withFallback(ctx, own, ref, (".Selektion." + X + ".Groups").c_str(), "");
        if (groups.empty()) continue;
        // One attribute name is enough to give up the combined list, as it can hold only key
        // ranges. The second pass below then starts again with the first selection.
        if (!startsWithDigit(groups)) {
            attributes = true;
            break;
        }
        // Room for the count and 100 ranges of two bounds each, 201 values.
        std::vector<int16_t> list(static_cast<std::size_t>(2 * kGroupsPerText + 1), 0);
        if (SYStextToShortfield(groups.c_str(), list.data(), static_cast<int>(list.size())) < 0) continue;
        // Only the bounds are appended, without each list's own count: {2, 10, 20} and {4, 30, 30,
        // 40, 45} become 0, 10, 20, 30, 30, 40, 45, and the leading 0 is later set to 6.
        combined.insert(combined.end(), list.begin() + 1, list.begin() + 1 + list[0]);
    }
    // Clearing comes before either way of selecting, so a layer whose selections are all off ends
    // with none of these groups selected.
    deselectGroups(s);
    if (!attributes) {
        combined[0] = clampKey(static_cast<int>(combined.size() - 1));
        if (combined[0] > 0) DBselectSegmentObjectsByKeygroups(s, SEL_IOR | classBit, combined.data());
        return;
    }
    for (const std::string& X : ausk_items(ausk_text(ctx, ref + ".Selektionen"))) {
        if (ausk_long(ctx, ref + ".Selektion." + X + ".Ein", 1) == 0) continue;
        std::string groups = ausk_text(ctx, ref + ".Selektion." + X + ".Groups");
        if (groups.empty()) continue;
        if (startsWithDigit(groups)) {
            selectRanges(s, groups);
            continue;
        }
        // The attribute is looked up object by object. Objects that are already selected are
        // passed over, so several selections add up, and objects on plans that are not selectable
        // stay out.
        for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o)) {
            if (DBobjectIsSelected(o) || !DBplanIsSelectable(DBplanOfObject(o))) continue;
            // The value belongs to this loop and must be freed in each round, after it has been
            // converted. A missing value or a text without a leading number counts as off.
            char* v = DBreturnAttributeValue(o, groups.c_str());
            bool on = v && std::atol(v) != 0;
            Free(v);
            if (on) DBselectObjectsByObjectlist(ctx, SEL_IOR, &o, 1);
        }
    }
}

} // namespace

// A single number becomes a range of one: "10-20" gives (10, 20) and "7" gives (7, 7).
std::vector<std::pair<int, int>> ausk_parseGroupRanges(const std::string& text) {
    std::vector<std::pair<int, int>> out;
    for (std::string token : ausk_items(text)) {
        if (token.size() > 99) token.resize(99);
        // The search starts at the second character, so a leading minus is read as a sign: "-5"
        // stays one number.
        std::size_t dash = token.find('-', 1);
        if (dash != std::string::npos)
            out.emplace_back(std::atoi(token.substr(0, dash).c_str()), std::atoi(token.c_str() + dash + 1));
        else
            out.emplace_back(std::atoi(token.c_str()), std::atoi(token.c_str()));
    }
    return out;
}

int ausk_countPlans(WorkFile* ctx) {
    int n = 0;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
            ++n;
    return n;
}

// The open plan decides if its settings can be read; otherwise the first plan of each non-system
// segment is tried in turn. With no readable plan the scale is 250.
double ausk_planScale(WorkFile* ctx) {
    PlanSettings ps{};
    if (DBPlan* open = DBgetOpenPlan(ctx); open && DBreturnPlanSettings(open, &ps, 1) == 0) return ps.scale;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (DBidFromSegment(s) >= SEG_FIRST_SYSTEM) continue;
        if (DBPlan* p = DBfirstPlanOfSegment(s); p && DBreturnPlanSettings(p, &ps, 1) == 0) return ps.scale;
    }
    return 250.0;
}

double ausk_currentScale(WorkFile* ctx, int view) {
    double planScale = ausk_planScale(ctx);
    double D = DBgetVariableDouble(ctx, "DisplayScale", 0, 8);
    double p8 = 0, p9 = 0, unused = 0;
    if (view == 0) {
        DBgetViewParameter(ctx, -2, 8, &p8, &unused, nullptr, 0);
        DBgetViewParameter(ctx, -2, 9, &p9, &unused, nullptr, 0);
        double M = p8 != 0 ? p9 / p8 : 0;
        if (D == 0) return M;
        if (D < 0) return planScale != 0 ? -(M / planScale) : 0;
        return D;
    }
    // For a numbered view the ratio of parameter 9 to parameter 8 is raised by 0.5; a zero
    // parameter 8 gives 0.5 instead of a division by zero.
    DBgetViewParameter(ctx, view, 8, &p8, &unused, nullptr, 0);
    DBgetViewParameter(ctx, view, 9, &p9, &unused, nullptr, 0);
    double M = (p8 != 0 ? p9 / p8 : 0) + 0.5;
    if (D == 0) return M;
    // A small negative DisplayScale divides the view's ratio, a larger one is itself the scale
    // with its sign turned. With a ratio of 1000.5, -5 gives 200.1, while -500 gives 500.
    if (D < 0 && D >= -20) return -(M / D);
    if (D < -20) return -D;
    return D;
}

// Answers 1 only if a segment or plan really had to be switched, so a repeated call with the same
// state reports no change.
int ausk_setLayerSelectable(WorkFile* ctx, const std::string& directoryList, int on) {
    int changed = 0;
    for (const std::string& token : ausk_items(directoryList)) {
        Layer l;
        ausk_resolveLayer(token.c_str(), ctx, l, false);
        if (!l.segment || l.number == 0 || l.number == 150) continue;
        SegmentSettings ss{};
        DBreturnSegmentSettings(l.segment, &ss, 1);
        // Both sides are reduced to true or false first, as the flag word may hold any non-zero
        // value.
        if ((ss.flagWord != 0) != (on != 0)) {
            DBmodifySegmentSelectability(l.segment, on);
            changed = 1;
        }
        // Switching off ends at the segment. Switching on goes on to the plans, because a plan can
        // be unselectable on its own while its segment is selectable.
        if (!on) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(l.segment); p; p = DBnextPlanOfSegment(p)) {
            if ((DBplanIsSelectable(p) != 0) == (on != 0)) continue;
            DBmodifySegmentSelectability(p, on);
            changed = 1;
        }
    }
    return changed;
}

// A negative scale means that the scale is taken from the view for the current plan type's layers.
// The answer is 1 if the number of plans or a selectability changed at any step; failures of
// commands reach the caller only through the result.
int ausk_reloadLayers(double xlow, double ylow, double xhigh, double yhigh, WorkFile* ctx,
                      CommandResult* result, double scale, int view, bool exact) {
    int start = ausk_countPlans(ctx);
    int changed = 0;
    bool useRegister = ausk_registerOpen(ctx);
    // Checked after each layer and never reset, so opposite changes cannot cancel out: with 10
    // plans at the start, 12 after one layer and 10 after the next, the answer stays 1.
    auto countChanged = [&] {
        if (ausk_countPlans(ctx) != start) changed = 1;
    };
    for (const std::string& L : ausk_items(ausk_text(ctx, "Auskunft.Planart->Layerliste"))) {
        std::string own = ausk_ownBase(L);
        std::string ref = ausk_referenceBase(ctx, L);
        if (ausk_long(ctx, ref + ".Ein", 1) == 0) {
            std::string asListed = referenceBaseAsListed(ctx, L);
            changed |= ausk_setLayerSelectable(ctx, ausk_text(ctx, asListed + ".Verzeichnis"), 0);
            countChanged();
            // A switched-off layer is not unloaded; its plans stay in the work file and only its
            // segments become unselectable.
            continue;
        }
        std::string directories = ausk_text(ctx, ref + ".Verzeichnis");
        long kind = ausk_exists(ctx, own + ".KindOfLayer") ? ausk_long(ctx, own + ".KindOfLayer", 0)
                                                           : ausk_long(ctx, ref + ".KindOfLayer", 0);
        if (kind == 1) {
            // A preloaded layer is left alone while its segment holds the plans its "Preload" record counts.
            int n = ausk_layerNumber(ctx, directories, useRegister);
            if (n == 0 || n == 150) continue;
            DBSegment* s = DBsegmentFromID(ctx, n);
            DBInfoRecord* rec = s ? DBfindInformationRecord(s, "Preload") : nullptr;
            bool complete = false;
            if (rec) {
                char name[64], value[64] = {};
                // The length passed for the value is one less than the zeroed buffer, which leaves
                // a terminator for atoi.
                int nl = sizeof name, vl = sizeof value - 1;
                DBreturnInformationRecord(rec, name, &nl, value, &vl);
                int plans = 0;
                for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
                    ++plans;
                // One plan of the segment is not part of the recorded number: a record of "12" is
                // complete with 13 plans. Without a record the layer is loaded again.
                complete = std::atoi(value) == plans - 1;
            }
            if (complete) continue;
        }
        long readOnly =
            spec_getVariableLongWithFallback(ctx, (own + ".ReadOnly").c_str(), (ref + ".ReadOnly").c_str());
        std::string format = ausk_text(ctx, ref + ".Datenformat");
        std::string parameters = ausk_text(ctx, ref + ".Parameter");
        double low = 0, high = 0;
        band(withFallback(ctx, own, ref, ".Displayscale", "0,100000000"), low, high);
        double s = scale < 0 ? ausk_currentScale(ctx, view) : scale;
        std::string shown = L;
        std::replace(shown.begin(), shown.end(), '|', '_');
        if (!configurationUsable(ctx, shown, directories, format, parameters)) continue;
        // The lower limit belongs to the band and the upper does not, so of "0,1000" and
        // "1000,5000" only the second holds at scale 1000.
        if (s < low || s >= high) {
            changed |= ausk_setLayerSelectable(ctx, directories, 0);
            countChanged();
            continue;
        }
        if (exact) blankOversize(parameters);
        if (!directories.empty())
            runLoad(ctx,
                    loadLine(directories, xlow, ylow, xhigh, yhigh, switchesOf(readOnly), format, parameters),
                    result);
        // This must follow the load, so that segments and plans the command has just brought in
        // are covered as well.
        changed |= ausk_setLayerSelectable(ctx, directories, 1);
        countChanged();
    }
    for (const std::string& T : ausk_items(ausk_text(ctx, "Auskunft.Planart->active"))) {
        for (const std::string& L : ausk_items(ausk_text(ctx, "Auskunft.Planarten." + T + ".Layerliste"))) {
            std::string base = ausk_typeLayerBase(T, L);
            std::string directories = ausk_text(ctx, base + ".Verzeichnis");
            std::string format = ausk_text(ctx, base + ".Datenformat");
            std::string parameters = ausk_text(ctx, base + ".Parameter");
            if (!configurationUsable(ctx, L, directories, format, parameters)) continue;
            // Without a directory, neither the load nor the unload command would name a layer.
            if (directories.empty()) continue;
            bool on = ausk_long(ctx, base + ".Ein", 1) != 0;
            double low = 0, high = 0;
            band(ausk_text(ctx, base + ".Displayscale", "0,100000000"), low, high);
            double s = ausk_currentScale(ctx, view);
            if (on && s >= low && s < high) {
                if (exact) blankOversize(parameters);
                runLoad(ctx,
                        loadLine(directories, xlow, ylow, xhigh, yhigh,
                                 switchesOf(ausk_long(ctx, base + ".ReadOnly", 1)), format, parameters),
                        result);
            } else {
                // Unlike the current plan type's layers, which are only hidden, a layer of a
                // further plan type is unloaded when it is off or outside its band.
                runLoad(ctx, "LoadArea " + directories + " /UNLOAD", result);
            }
            countChanged();
        }
    }
    return changed;
}

// Appends to the list without clearing it. Taken before a reload, it lets ausk_dropSupersededPlans
// tell the old plans from those loaded since.
void ausk_recordPlans(std::vector<DBPlan*>& plans, WorkFile* ctx) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
            plans.push_back(p);
}

// A recorded plan is deleted only if it is neither writable nor touched and lies away from the
// views. The recorded pointers are merely compared, so an entry whose plan is already gone is not
// followed.
void ausk_dropSupersededPlans(WorkFile* ctx, const std::vector<DBPlan*>& plans) {
    int views[64];
    // The count is limited to the array's size in case more views are reported than fit.
    int count = std::min(DBlistViews(ctx, views, 64), 64);
    auto inView = [&](const PlanSettings& p) {
        for (int i = 0; i < count; ++i) {
            double x = 0, y = 0, w = 0, h = 0;
            if (DBgetViewParameter(ctx, views[i], 1, &x, &y, nullptr, 0) != 0) continue;
            DBgetViewParameter(ctx, views[i], 3, &w, &h, nullptr, 0);
            auto meets = [&](double x0, double y0, double x1, double y1) {
                // The view's range is widened by twice w and h to each side: x = 100 and w = 10
                // cover 80 to 120. Touching edges count as meeting, so plans close to a view are
                // kept.
                return x - 2 * w <= x1 && y - 2 * h <= y1 && x0 <= x + 2 * w && y0 <= y + 2 * h;
            };
            if (meets(p.xmin, p.ymin, p.xmax, p.ymax) || meets(p.sxmin, p.symin, p.sxmax, p.symax))
                return true;
        }
        return false;
    };
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (DBidFromSegment(s) > 65000) continue;
        DBPlan* pending = nullptr;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            // Deletion lags one step behind, because the loop still needs a plan to reach the next
            // one. The last candidate is therefore deleted after the loop.
            if (pending) DBdeletePlan(pending);
            pending = nullptr;
            PlanSettings ps{};
            // A plan whose settings cannot be read is kept.
            if (DBreturnPlanSettings(p, &ps, 2) != 0) continue;
            if ((ps.flags & PLAN_WRITABLE) || ps.touched != 0 || inView(ps)) continue;
            if (std::find(plans.begin(), plans.end(), p) != plans.end()) pending = p;
        }
        if (pending) DBdeletePlan(pending);
    }
}

// Parameter 527 is 1 while the selections are built and 0 afterwards. The loops leave a layer with
// continue only, and a return added between would skip the reset.
void ausk_applySelections(int argc, char** argv, WorkFile* ctx) {
    DBsetParameterValueLong(ctx, 527, 1, 2);
    // Without the register only numeric entries yield a layer: "12" gives 12, while a name gives 0
    // and is skipped.
    bool useRegister = !SYShasSwitch(argc, argv, "NOPLANVERWALTUNG") && ausk_registerOpen(ctx);
    for (const std::string& L : ausk_items(ausk_text(ctx, "Auskunft.Planart->Layerliste"))) {
        std::string own = ausk_ownBase(L);
        // Creates the missing reference as an empty text, which ausk_referenceBase reads as a
        // layer that refers to itself.
        if (!ausk_exists(ctx, own + ".reference"))
            DBsetVariableText(ctx, (own + ".reference").c_str(), "", 8);
        std::string ref = ausk_referenceBase(ctx, L);
        bool on = ausk_long(ctx, ref + ".Ein", 1) != 0;
        for (const std::string& token : ausk_items(ausk_text(ctx, ref + ".Verzeichnis"))) {
            int n = ausk_layerNumber(ctx, token, useRegister);
            if (n == 0 || n == 150) continue;
            DBSegment* s = DBsegmentFromID(ctx, n);
            // Segments that a reload has hidden keep their selection state, so the selectability
            // must be settled before this runs.
            if (!s || !DBsegmentIsSelectable(s)) continue;
            if (!on)
                deselectGroups(s);
            else
                selectLayerSegment(ctx, s, own, ref);
        }
    }
    // These layers come second, so for a segment that the current plan type also lists, switching
    // off or named selections here replace what was selected above.
    for (const std::string& T : ausk_items(ausk_text(ctx, "Auskunft.Planart->active"))) {
        for (const std::string& L : ausk_items(ausk_text(ctx, "Auskunft.Planarten." + T + ".Layerliste"))) {
            std::string base = ausk_typeLayerBase(T, L);
            bool on = ausk_long(ctx, base + ".Ein", 1) != 0;
            std::vector<std::string> selections = ausk_items(ausk_text(ctx, base + ".Selektionen"));
            for (const std::string& token : ausk_items(ausk_text(ctx, base + ".Verzeichnis"))) {
                int n = ausk_layerNumber(ctx, token, useRegister);
                DBSegment* s = n == 0 || n == 150 ? nullptr : DBsegmentFromID(ctx, n);
                if (!s) continue;
                if (!on) {
                    deselectGroups(s);
                } else if (selections.empty()) {
                    DBselectSegmentObjectsByKeygroup(s, SEL_IOR, 1, kKeyMax);
                } else {
                    deselectGroups(s);
                    for (const std::string& X : selections)
                        if (ausk_long(ctx, base + ".Selektion." + X + ".Ein", 1) != 0)
                            selectRanges(s, ausk_text(ctx, base + ".Selektion." + X + ".Groups"));
                }
            }
        }
    }
    DBsetParameterValueLong(ctx, 527, 0, 2);
}

// Each segment is placed relative to the one handled before it, starting from the last segment of
// the work file, so the order of the list determines the result.
void ausk_orderLayerSegments(const std::string& layerList, WorkFile* ctx) {
    bool useRegister = ausk_registerOpen(ctx);
    DBSegment* previous = DBlastSegment(ctx);
    for (const std::string& L : ausk_items(layerList)) {
        for (const std::string& token : ausk_items(ausk_text(ctx, ausk_ownBase(L) + ".Verzeichnis"))) {
            int n = ausk_layerNumber(ctx, token, useRegister);
            if (n == 0 || n == 150) continue;
            DBSegment* s = DBsegmentFromID(ctx, n);
            // A listed layer that has no segment yet gets one, so that it takes its place in the
            // order before anything is loaded into it.
            if (!s) s = DBaddSegment(ctx, n);
            if (!s) continue;
            // The comparison keeps a segment from being moved relative to itself, as when a layer
            // is listed twice in a row.
            if (previous && s != previous) DBmoveObjectToPlan(s, previous);
            previous = s;
        }
    }
}

} // namespace ausk
