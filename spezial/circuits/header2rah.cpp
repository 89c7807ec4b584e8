// Header2Rah: turns the open plan, a drawing header drawn as an ordinary plan, into a frame file ".rah".
//
// The command explodes the symbols, optionally unifies keys and drawing keys, marks the corners of the plan,
// of a declared "Range" and of every raster with marker texts that the frame reader looks for, scales the
// plan by 1000, replaces the placeholder texts ("%DAT%", "%1%" ...) by named field texts, closes areas and
// saves the plan as a CGM file that becomes "<directory><name>.rah". Everything the command changes in the
// work file is one undo step.
//
// A ".cgm" left over from an earlier run is removed before the save, so that a failed save can never be
// renamed into a frame file; when the save writes no ".cgm" the command says so and answers 1 instead of
// reporting success.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"

namespace spezial::circuits {
namespace {

constexpr const char* kSection = "Header2Rah";
constexpr int16_t kMarkerKey = 9999;

constexpr const char* kDefaultSave =
    "SaveAs format/gausz ggtab/Header2Rahgg.tab lintab/Header2RahLin.tab \"versionstring/ 1.2h\" "
    "\"plart/  \" \"plform/    \" /predrawareas /no_transform\n\n\n";

// The save sequence: message 4 of the section when the installation has one, read once per process.
const std::string& saveSequence() {
    static std::once_flag once;
    static std::string text;
    std::call_once(once, [] {
        char* t = SYSmessageString(kSection, 4, 0);
        text = t && *t ? t : kDefaultSave;
        Free(t);
    });
    return text;
}

// A marker text: drawing key 254, size 500, font 1, position code 1.
DBText* markerText(DBObject* o, double x, double y, float angle, const char* name) {
    return DBaddText(o, 254, x, y, 0.0, angle, 0.0f, 0, 1, 500, 0.0, name, nullptr, 0, 1);
}

// One marker pair as a new object of the plan: the lower-left name at (x1, y1) with angle 0 and the
// upper-right one at (x2, y2) with angle pi. Answers false when something could not be added (reported).
bool addMarkers(WorkFile* ctx, DBPlan* plan, const char* lowerLeft, const char* upperRight, double x1,
                double y1, double x2, double y2) {
    DBObject* o = DBaddObject(plan, &kMarkerKey, 1);
    if (!o) {
        SYSmessageEx(ctx, kSection, 3, MSG_ERROR, nullptr, lowerLeft);
        return false;
    }
    bool ok = true;
    if (!markerText(o, x1, y1, 0.0f, lowerLeft)) {
        SYSmessageEx(ctx, kSection, 3, MSG_ERROR, nullptr, lowerLeft);
        ok = false;
    }
    if (!markerText(o, x2, y2, static_cast<float>(M_PI), upperRight)) {
        SYSmessageEx(ctx, kSection, 3, MSG_ERROR, nullptr, upperRight);
        ok = false;
    }
    return ok;
}

bool endsWith(const std::string& s, const char* tail) {
    std::size_t n = std::strlen(tail);
    return s.size() >= n && SYSstrcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

} // namespace

// The field name that replaces a placeholder text, or the empty text when the text is none.
std::string h2r_fieldName(const std::string& text) {
    if (SYSstrcasecmp(text.c_str(), "%DAT%") == 0) return "DATUM";
    if (SYSstrcasecmp(text.c_str(), "%0,0%") == 0) return "ZEICHNUNG";
    if (text == "%SCA%") return "MASZSTAB";
    if (SYSstrcasecmp(text.c_str(), "%sca%") == 0) return "Maszstab";
    if (text.size() >= 3 && text.front() == '%' && text.back() == '%') {
        std::string inner = text.substr(1, text.size() - 2);
        bool digit = inner[0] >= '0' && inner[0] <= '9';
        return (digit ? "RA" : "RA99") + inner;
    }
    return "";
}

namespace {

void unifyKeys(WorkFile* ctx, DBPlan* plan, int16_t key, int dky, int dka) {
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        DBtransactionKeepObject(ctx, o);
        DBdeleteAllObjectKeys(o);
        DBaddObjectKeys(o, 1, &key);
        for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e)) {
            uint16_t kind = DBreturnPointerTyp(e);
            if (kind == PT_STRING) {
                DBString* s = static_cast<DBString*>(e);
                StringSettings st{};
                if (DBreturnStringSettings(s, &st) != 0) continue;
                uint32_t mask = STM_DKY;
                st.dky = static_cast<uint16_t>(dky);
                if (st.dka != 0) {
                    st.dka = static_cast<uint16_t>(dka);
                    mask |= STM_DKA;
                }
                DBmodifyStringSettings(s, mask, &st);
            } else if (kind == PT_TEXT) {
                DBText* t = static_cast<DBText*>(e);
                TextSettings ts{};
                if (DBreturnTextSettings(t, &ts) != 0) continue;
                uint32_t mask = TM_DKY;
                ts.dky = static_cast<uint16_t>(dky);
                if (ts.dka != 0) {
                    ts.dka = static_cast<uint16_t>(dka);
                    mask |= TM_DKA;
                }
                DBmodifyTextSettings(t, mask, &ts);
            }
        }
    }
}

void markRange(WorkFile* ctx, DBPlan* plan) {
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        DBInfo* info = DBinfoElementOfObjectByName(o, "Range");
        if (!info) continue;
        InfoSettings r{};
        if (DBreturnInfoSettings(info, &r) != 0) return;
        std::string value = r.value ? std::string(static_cast<const char*>(r.value)) : std::string();
        Free(r.name);
        Free(r.value);
        double v[4] = {};
        int n = std::sscanf(value.c_str(), "%lf%lf%lf%lf", &v[0], &v[1], &v[2], &v[3]);
        if (n != 4) {
            SYSmessageEx(ctx, kSection, 2, MSG_ERROR, nullptr, value.c_str(), n < 0 ? 0 : n);
            return;
        }
        addMarkers(ctx, plan, "CLU1", "CRO1", v[0], v[1], v[2], v[3]);
        return;
    }
}

void replacePlaceholders(WorkFile* ctx, DBPlan* plan, bool unify) {
    // New field objects go to the end of the plan; the walk stops at the last object it started with.
    DBObject* last = nullptr;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        last = o;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        for (DBText* t = DBfirstTextElementOfObject(o); t;) {
            DBText* next = DBnextTextElementOfObject(t);
            char* raw = DBreturnTextString(t);
            if (!raw) return;
            std::string field = h2r_fieldName(raw);
            Free(raw);
            if (!field.empty()) {
                int16_t keys[100];
                int count = 0;
                if (unify) {
                    keys[0] = kMarkerKey;
                    count = 1;
                } else {
                    count = 100;
                    if (DBreturnObjectKeys(o, &count, keys) != 0) count = 0;
                    count = std::min(count, 100);
                }
                TextSettings ts{};
                bool haveSettings = DBreturnTextSettings(t, &ts) == 0;
                int dky = unify || !haveSettings ? 254 : ts.dky;
                DBObject* n = DBaddObject(plan, keys, count);
                DBText* made = n ? DBaddText(n, dky, ts.x, ts.y, 0.0, ts.angle, ts.beta, 0, 0, ts.size, 0.0,
                                             field.c_str(), nullptr, 0, ts.mode)
                                 : nullptr;
                if (!made) {
                    SYSmessageEx(ctx, kSection, 3, MSG_ERROR, nullptr, field.c_str());
                    if (n) DBdeleteObject(n);
                } else {
                    DBtransactionKeepObject(ctx, o);
                    DBdeleteElement(t);
                }
            }
            t = next;
        }
        if (o == last) break;
    }
}

void markRasters(WorkFile* ctx, DBPlan* plan) {
    std::vector<DBRaster*> rasters;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
            if (DBreturnPointerTyp(e) == PT_RASTER) rasters.push_back(static_cast<DBRaster*>(e));
    for (DBRaster* r : rasters) {
        DBPoint* p1 = DBfirstPointOfString(r);
        DBPoint* p2 = p1 ? DBnextPointOfString(p1) : nullptr;
        PointSettings a{}, b{};
        if (!p2 || DBreturnPointSettings(p1, &a) != 0 || DBreturnPointSettings(p2, &b) != 0) return;
        if (!addMarkers(ctx, plan, "LLU1", "LRO1", a.x, a.y, b.x, b.y)) return;
    }
}

std::string resolvedDirectory(const PlanSettings& ps) {
    std::string dir = ps.directory;
    while (!dir.empty() && dir.back() == ' ')
        dir.pop_back();
    char resolved[CORE_PATH_MAX] = "";
    if (!dir.empty() && SYSresolvePath(dir.c_str(), resolved, sizeof resolved, 0) == 0) dir = resolved;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// Sets the scale, saves the plan as CGM and renames the file to ".rah". Answers false when no frame file
// came.
bool saveFrame(WorkFile* ctx, DBPlan* plan) {
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    ps.scale = 1000.0;
    DBmodifyPlanSettings(plan, PLM_SCALE, &ps);
    std::string name = ps.name;
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    std::string base = resolvedDirectory(ps) + name;
    if (endsWith(base, ".cgm")) base.resize(base.size() - 4);
    std::string cgm = base + ".cgm", rah = base + ".rah";
    std::remove(cgm.c_str());
    CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, saveSequence().c_str(), 0);
    CR_free(r);
    std::remove(rah.c_str());
    if (std::rename(cgm.c_str(), rah.c_str()) != 0) {
        SYSmessageEx(ctx, kSection, 5, MSG_ERROR, nullptr, rah.c_str(), cgm.c_str());
        return false;
    }
    return true;
}

void run(WorkFile* ctx, const char* line) {
    CR_free(SYSdispatchBefehl(ctx, line));
}

} // namespace

} // namespace spezial::circuits

using namespace spezial::circuits;

TERVALO_EXPORT CommandResult Header2Rah(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 1, (getEcho(ctx) & ECHO_STOPMODE_MASK) == 0x60 ? 64 : 160);
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    if (!SYShasSwitch(argc, argv, "ONLY_SAVE")) {
        bool unify = SYShasSwitch(argc, argv, "UNIFY_KEYS") != 0;
        int key = kMarkerKey, dky = 203, dka = 203;
        SYShasValueSwitchInt(argc, argv, "KEY", &key);
        SYShasValueSwitchInt(argc, argv, "DKY", &dky);
        SYShasValueSwitchInt(argc, argv, "DKA", &dka);
        DBtransactionStartNamed(ctx, kSection);
        // The commands run below change the plan's objects too; keeping them all first makes the whole
        // conversion one undo step whatever those commands keep themselves.
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
            DBtransactionKeepObject(ctx, o);
        DBselectAllSelectableSegments(ctx);
        run(ctx, "ExplodeSymbols /sel /del");
        if (unify) unifyKeys(ctx, plan, static_cast<int16_t>(key), dky, dka);
        PlanSettings ps{};
        DBreturnPlanSettings(plan, &ps);
        addMarkers(ctx, plan, "PLU1", "PRO1", ps.xmin, ps.ymin, ps.xmax, ps.ymax);
        markRange(ctx, plan);
        run(ctx, "Transform PLAN TRA,2,0,0,0,0,1,1,1000,1000");
        run(ctx, "AdjustPlanLimits /shrink");
        replacePlaceholders(ctx, plan, unify);
        markRasters(ctx, plan);
        run(ctx, "Repair /closearea /nographics");
        DBtransactionEnd(ctx);
    }
    return saveFrame(ctx, plan) ? 0 : 1;
}
