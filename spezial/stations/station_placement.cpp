// Placing the texts of one station: the obstacles near it are collected, then the driver shows, checks,
// leaves the texts alone, or has the engine search a position and puts the texts back when none is found.
//
// A station whose texts wait for their placement carries the information element "STPos" with the value
// "reset" (stpos_resetStation); the texts of such stations are no obstacles, so that a station placed early
// is not pushed away by labels that will move later. The element goes when the station is taken up.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "circuits/circuit_common.h"
#include "stations/station_placement.h"

namespace spezial::stations {

namespace {
// Upper bound for the texts of one station. A station with exactly 100 texts is still handled; the
// 101st makes both placing and resetting give up with a message.
constexpr int kMaxStationTexts = 100;
// Bound for each obstacle list by itself, so strings, other texts and symbols may each reach 2000.
// It is also the number of hits asked for in the text and symbol searches.
constexpr int kMaxObstacles = 2000;
// A string is found through its knots and can own many of them, so the string search needs far
// more room for hits than the 2000 strings it may keep.
constexpr int kMaxStringKnots = 20000;

// Collects the texts first, so that later steps can change the station without walking its element
// chain at the same time. An object without texts gives an empty vector.
std::vector<DBText*> textsOf(DBObject* object) {
    std::vector<DBText*> out;
    for (DBText* t = DBfirstTextElementOfObject(object); t; t = DBnextTextElementOfObject(t))
        out.push_back(t);
    return out;
}

// Whether an obstacle's object or drawing key passes the key list or, when that is empty, the drawing-key
// list.
bool passes(WorkFile* ctx, DBObject* owner, int dky, const KeyList& keys, const KeyList& dkys) {
    // With both lists empty there is no filter and everything passes. As soon as object keys are
    // given they decide alone, and the drawing keys are not looked at.
    if (keys.empty() && dkys.empty()) return true;
    if (!keys.empty()) return stx_objectHasKey(ctx, owner, keys);
    return dkys.has(dky);
}

// Answers the points of the given kinds within the tolerance around (x, y). Several points may
// belong to the same element, so callers must drop repeated owners themselves.
std::vector<DBPoint*> knots(WorkFile* ctx, double x, double y, double tolerance, int capacity,
                            uint32_t kinds) {
    std::vector<DBPoint*> hits(static_cast<std::size_t>(capacity));
    // In and out value: it goes in as the room in the buffer and comes back as the number of hits.
    // The clamp below keeps the resize inside the buffer whatever comes back.
    int count = capacity;
    DBidentifyObjectUsingKnots(ctx, x, y, tolerance, &count, hits.data(), kinds, nullptr);
    hits.resize(static_cast<std::size_t>(std::clamp(count, 0, capacity)));
    return hits;
}
} // namespace

// Replaces the element instead of adding a second one of the same name. The object is kept for
// undo before the first change, so undo brings back the former value.
void stpos_setInfo(WorkFile* ctx, DBObject* object, const char* name, const char* value) {
    stx_keepForUndo(ctx, object);
    if (DBInfo* old = DBinfoElementOfObjectByName(object, name)) DBdeleteElement(old);
    // The length counts the terminating zero: "reset" is passed with 6.
    DBaddInfo(object, name, value, static_cast<int>(std::strlen(value)) + 1, 1);
}

// Without such an element nothing is touched, and no undo entry is made for the object.
void stpos_deleteInfo(WorkFile* ctx, DBObject* object, const char* name) {
    if (DBInfo* old = DBinfoElementOfObjectByName(object, name)) {
        stx_keepForUndo(ctx, object);
        DBdeleteElement(old);
    }
}

// The steps depend on their order: gather the texts and their old positions, measure the widest
// one, collect obstacles with radii derived from that width, settle the scale, then show, check or
// search. Several early returns leave the texts where they are; only a failed search reaches the
// end and puts them back.
void stpos_placeStation(WorkFile* ctx, DBSegment* symbolSegment, const KeyList& stationKeys,
                        DBObject* station, DBText* text, double x, double y,
                        const StationPlacementOptions& op) {
    stx_RunState& st = stx_state();
    IOPipes* out = stx_console(ctx);
    // Cleared for each station, so a caller has to read the flag before it starts the next one.
    st.conflictFound = 0;
    // The cached text scale belongs to the neighbourhood of the station that set it: until this station's
    // own uniformity test the scale is looked up, so that a station in a plan of another scale is not
    // measured with its predecessor's.
    st.scaleVaries = true;
    std::vector<DBText*> all = textsOf(station);
    // One text with a listed drawing key excludes the whole station, even when only a single other
    // text was to be placed. This return comes before the "STPos" element is removed, so a waiting
    // station keeps its mark.
    if (!op.skipDkys.empty())
        for (DBText* t : all) {
            TextSettings ts{};
            if (DBreturnTextSettings(t, &ts, 1) == 0 && op.skipDkys.has(ts.dky)) {
                IOwprintf(out, "Skip, da Text mit dky %d vorhanden !\n", static_cast<int>(ts.dky));
                return;
            }
        }
    stx_StationScene sc;
    sc.x = x;
    sc.y = y;
    sc.symbolSegment = symbolSegment;
    sc.closeKeys = &stationKeys;
    sc.lineKeys = &op.movedStrings;
    // Run parallel to sc.texts: entry i is the position text i had on entry, needed to put it back
    // after a failed search.
    std::vector<double> savedX, savedY;
    for (DBText* t : all) {
        // In single-text mode the scene holds just that text; the station's other texts come in
        // later as obstacles.
        if (text && t != text) continue;
        if (static_cast<int>(sc.texts.size()) == kMaxStationTexts) {
            IOwprintf(out, "Zuviele Stationstexte !\n");
            return;
        }
        TextSettings ts{};
        DBreturnTextSettings(t, &ts, 1);
        sc.texts.push_back(t);
        savedX.push_back(ts.x);
        savedY.push_back(ts.y);
    }
    // Zero offsets stand for the texts as they are now, so the evaluations before the search judge
    // the present position.
    sc.dx.assign(sc.texts.size(), 0.0);
    sc.dy.assign(sc.texts.size(), 0.0);
    stpos_deleteInfo(ctx, station, "STPos");
    if (op.show || st.verbose) IOwprintf(out, "Stationstexte: %d\n", static_cast<int>(sc.texts.size()));
    // Everything below relies on at least one text; the scale test reads sc.texts[0].
    if (sc.texts.empty()) return;

    // The full width of the widest text widens the search circles. With half widths 4 and 7, w
    // becomes 14; at radius 50, strings and symbols are searched within 64 and other texts within
    // 190.
    double w = 0;
    for (DBText* t : sc.texts) {
        TextOutline o;
        stx_textOutline(ctx, t, 0, 0, &o);
        w = std::max(w, 2 * o.halfWidth);
    }

    // Strings near the station, each once, in the order the knots come.
    for (DBPoint* p : knots(ctx, x, y, op.radius + w, kMaxStringKnots, IDK_STRINGS)) {
        auto* s = DBcast<DBString>(DBownerOfPoint(p));
        // Knots of a string already taken are dropped here, so a long string counts once against
        // the limit.
        if (!s || std::find(sc.strings.begin(), sc.strings.end(), s) != sc.strings.end()) continue;
        StringSettings ss{};
        if (DBreturnStringSettings(s, &ss, 1) != 0) continue;
        if (!passes(ctx, DBownerOfElement(s), ss.dky, op.stringKeys, op.stringDkys)) continue;
        // Strings that belong to the moved ones are no obstacles, otherwise the texts would have
        // to avoid lines that are moved themselves.
        if (op.movedStrings.has(ss.dky)) continue;
        if (static_cast<int>(sc.strings.size()) == kMaxObstacles) {
            IOwprintf(out, "Nur %d Strings beruecksichtigt!\n", kMaxObstacles);
            break;
        }
        sc.strings.push_back(s);
    }
    if (op.show || st.verbose) IOwprintf(out, "Strings: %d\n", static_cast<int>(sc.strings.size()));

    // A text is found by its point, which can lie far from the part that reaches into the circle.
    // Hence the wide search, narrowed afterwards by the measured distance of the text.
    for (DBPoint* p : knots(ctx, x, y, op.radius + 10 * w, kMaxObstacles, IDK_TEXTS)) {
        auto* t = DBcast<DBText>(DBownerOfPoint(p));
        if (!t || std::find(sc.others.begin(), sc.others.end(), t) != sc.others.end()) continue;
        DBObject* owner = DBownerOfElement(t);
        // When one text is placed, only that text is left out; when the station is placed as a
        // whole, all of its texts are.
        if (text ? t == text : owner == station) continue;
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 1) != 0) continue;
        if (!passes(ctx, owner, ts.dky, op.textKeys, op.textDkys)) continue;
        if (stx_groupDistance(ctx, false, x, y, {t}, {0.0}, {0.0}, nullptr) > op.radius) continue;
        char mark[20];
        // Result 0 means the owner carries "STPos", and its texts are passed over. The presence of
        // the element decides; its value is not compared.
        if (circuits::constr_getAttributeText(ctx, owner, false, sizeof mark, "STPos", mark) == 0) continue;
        if (static_cast<int>(sc.others.size()) == kMaxObstacles) {
            IOwprintf(out, "Nur %d Texte beruecksichtigt!\n", kMaxObstacles);
            break;
        }
        sc.others.push_back(t);
    }
    if (op.show || st.verbose) IOwprintf(out, "Sonstige Texte: %d\n", static_cast<int>(sc.others.size()));

    for (DBPoint* p : knots(ctx, x, y, op.radius + w, kMaxObstacles, IDK_SYMBOLS)) {
        auto* y0 = DBcast<DBSymbol>(DBownerOfPoint(p));
        if (!y0 || std::find(sc.symbols.begin(), sc.symbols.end(), y0) != sc.symbols.end()) continue;
        if (static_cast<int>(sc.symbols.size()) == kMaxObstacles) {
            IOwprintf(out, "Nur %d Symbole beruecksichtigt!\n", kMaxObstacles);
            break;
        }
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(y0, &ss, 1) != 0) continue;
        // An empty number list lets every symbol count as an obstacle.
        if (!op.symbolNumbers.empty() && !op.symbolNumbers.has(ss.number)) continue;
        sc.symbols.push_back(y0);
    }
    if (op.show || st.verbose) IOwprintf(out, "Symbole: %d\n", static_cast<int>(sc.symbols.size()));

    // Has to run before the first conflict evaluation, which depends on the scale. It covers the
    // same circle as the text search.
    stx_checkScaleUniform(ctx, x, y, sc.texts[0], op.radius + 10 * w);

    // Show mode draws and reports, then returns before the search, so it moves no text.
    if (op.show) {
        if (op.minRadius > 0) {
            IOwprintf(out, "Kleinster Kreis: Minimaler Textabstand zur Station\n");
            stx_showCircle(ctx, x, y, op.minRadius, 0);
        }
        IOwprintf(out, "Kleiner Kreis:   Maximaler Textabstand zur Station\n");
        IOwprintf(out, "Mittlerer Kreis: Selektionsbereich für Strings und Symbole\n");
        IOwprintf(out, "Grosser Kreis:   Selektionsbereich für Texte\n");
        IOwprintf(out, "dist wird nicht dargestellt !\n");
        stx_showCircle(ctx, x, y, op.radius, 0);
        stx_showCircle(ctx, x, y, op.radius + w, 0);
        stx_showCircle(ctx, x, y, op.radius + 10 * w, 0);
        stx_showStationScene(ctx, sc);
        if (stx_groupReachesRadius(ctx, x, y, op.radius, sc.texts, sc.dx, sc.dy, true)) {
            // Switched on for this one evaluation only; left on, it would also affect the
            // evaluations of later stations.
            st.explain = true;
            int weight = stx_evaluateConflicts(ctx, sc, op.distances.dist, op.makeTheBest);
            st.explain = false;
            IOwprintf(out, "Gewicht der Konflikte: %d\n", weight);
        } else {
            IOwprintf(out, "Stationstext wird nicht bearbeitet !\n");
        }
        double d = stx_groupDistance(ctx, true, x, y, sc.texts, sc.dx, sc.dy, nullptr);
        IOwprintf(out, "Abstand %f !\n", d);
        return;
    }
    // With no obstacle near there is nothing to avoid: the texts stay, no message appears and
    // conflictFound remains 0.
    if (sc.strings.empty() && sc.others.empty() && sc.symbols.empty()) return;
    // The answer of a check travels through the run state, as the function returns nothing.
    if (op.checkOnly) {
        if (stx_evaluateConflicts(ctx, sc, op.distances.dist, op.makeTheBest) != 0) st.conflictFound = 1;
        return;
    }
    // With reset set, the present position is not accepted even when it is free, and the search
    // always runs. Otherwise a conflict weight of 0 ends the work here and counts as one attempt.
    if (!op.reset && stx_evaluateConflicts(ctx, sc, op.distances.dist, op.makeTheBest) == 0) {
        IOwprintf(out, "Stationstext ist schon freigestellt !\n");
        stx_attemptStatistics(ctx, 1, 1);
        return;
    }
    // A true result means the engine found a position, and the texts stay there. Below this line
    // the search has failed.
    if (stx_freeStationTexts(ctx, sc, op.radius, op.minRadius, op.step, op.distances, op.makeTheBest)) return;
    for (std::size_t i = 0; i < sc.texts.size(); ++i) {
        TextSettings ts{};
        if (DBreturnTextSettings(sc.texts[i], &ts, 1) != 0) continue;
        // An exact comparison is enough, because an untouched text still has the very numbers that
        // were saved. Such texts are not written again.
        if (ts.x == savedX[i] && ts.y == savedY[i]) continue;
        stx_keepForUndo(ctx, station);
        ts.x = savedX[i];
        ts.y = savedY[i];
        DBmodifyTextSettings(sc.texts[i], TM_POSITION, &ts, 1);
    }
    // The run summary prints this counter; the marker shows the user where the station lies.
    ++st.notFreed;
    DBnewDisplayMarker(ctx, x, y, 2);
}

void stpos_resetStation(WorkFile* ctx, DBObject* station, double x, double y, const KeyList& movedStrings) {
    std::vector<DBText*> texts = textsOf(station);
    if (static_cast<int>(texts.size()) > kMaxStationTexts) {
        IOwprintf(stx_console(ctx), "Zuviele Stationstexte !\n");
        return;
    }
    // The texts go to the station point first and the mark follows, so that a marked station
    // already has its texts there. Stations with too many texts return above and get neither.
    stx_applyGroupPosition(ctx, x, y, texts, &movedStrings);
    stpos_deleteInfo(ctx, station, "STPos");
    stpos_setInfo(ctx, station, "STPos", "reset");
}

void stpos_timeStamp(WorkFile* ctx, bool newlineBefore, bool newlineAfter, const char* label,
                     std::string& line) {
    char clock[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // If the local time cannot be determined, clock stays empty and the line carries the label
    // alone.
    if (localtime_r(&now, &local)) std::strftime(clock, sizeof clock, "%T", &local);
    line = label;
    // Padding lines up the times of start and end below each other. A label of 70 or more
    // characters is not cut; the time then follows it directly.
    if (line.size() < 70) line.append(70 - line.size(), ' ');
    line += clock;
    IOPipes* out = stx_console(ctx);
    if (newlineBefore) IOwprintf(out, "\n");
    IOwprintf(out, "%s\n", line.c_str());
    if (newlineAfter) IOwprintf(out, "\n");
}

// The result points into argv and is valid as long as argv is. For the name "odbctable",
// "/odbctable/abc" gives "abc", "odbctable/" gives an empty string, and "odbc/abc" gives null
// because the full name is missing. Case is ignored and the first match wins.
const char* stpos_exactValue(int argc, char** argv, const char* name) {
    std::size_t n = std::strlen(name);
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        if (w[0] == '/') ++w;
        if (std::strlen(w) > n && w[n] == '/' && SYSstrncasecmp(w, name, n) == 0) return w + n + 1;
    }
    return nullptr;
}

// The start line must have been filled by stpos_timeStamp at the beginning of the run. The
// counters come from the run state, so this has to be called before another run resets them.
void stpos_printRunSummary(WorkFile* ctx, const char* countLabel, int count, const std::string& start,
                           const char* endLabel) {
    IOPipes* out = stx_console(ctx);
    stx_RunState& st = stx_state();
    IOwprintf(out, "\n%s: %d\n", countLabel, count);
    IOwprintf(out, "Davon nicht freigestellt: %d\n", st.notFreed);
    IOwprintf(out, "Davon mit Kollision freigestellt: %d\n", st.placedWithConflicts);
    if (count > 0) stx_attemptStatistics(ctx, 2, count);
    IOwprintf(out, "\nLaufzeit:\n");
    IOwprintf(out, "%s\n", start.c_str());
    // stpos_timeStamp prints the line itself; the string only receives a copy that is not needed
    // further.
    std::string end;
    stpos_timeStamp(ctx, false, false, endLabel, end);
}

// Radius, minimum radius, skipDkys, reset and checkOnly are not read here and keep what the caller
// set. makeTheBest and show, by contrast, are always overwritten, with false when the switch is
// missing.
void stpos_readPlacementSwitches(int argc, char** argv, StationPlacementOptions& op) {
    stx_readKeyList(argc, argv, "SKEY", op.stringKeys);
    stx_readKeyList(argc, argv, "TKEY", op.textKeys);
    stx_readKeyList(argc, argv, "SDKY", op.stringDkys);
    stx_readKeyList(argc, argv, "TDKY", op.textDkys);
    stx_readKeyList(argc, argv, "SYM", op.symbolNumbers);
    stx_readKeyList(argc, argv, "MOVESTRING", op.movedStrings);
    SYShasValueSwitchDouble(argc, argv, "STEP", &op.step);
    SYShasValueSwitchDouble(argc, argv, "DIST", &op.distances.dist);
    SYShasValueSwitchDouble(argc, argv, "MINDIST", &op.distances.minDist);
    SYShasValueSwitchDouble(argc, argv, "REDDIST", &op.distances.redDist);
    op.makeTheBest = SYShasSwitch(argc, argv, "MAKETHEBEST") != 0;
    op.show = SYShasSwitch(argc, argv, "SHOW") != 0;
}

// The radius must be set before this call, since step and dist are measured against it. Testing
// goes on after a failure, so the user sees all broken bounds at once. With radius 5, a step of
// 0.1 or 5 passes and 5.1 does not; a radius below 0.1 admits no step.
bool stpos_checkPlacementSwitches(IOPipes* out, const StationPlacementOptions& op) {
    bool ok = true;
    if (op.step < 0.1 || op.step > op.radius) {
        IOwprintf(out, "Min STEP: 0.1, Max STEP: RADIUS\n");
        IOwprintf(out, "STEP\n");
        ok = false;
    }
    if (op.distances.dist > op.radius) {
        IOwprintf(out, "Max Dist: RADIUS\n");
        ok = false;
    }
    if (op.distances.minDist < 0) {
        IOwprintf(out, "Min Dist negativ\n");
        ok = false;
    }
    if (op.distances.redDist < 0) {
        IOwprintf(out, "Red Dist negativ\n");
        ok = false;
    }
    return ok;
}

// A null object, an object without a plan and unreadable plan settings all lead to 0.001, so
// callers need no check of their own.
double stpos_resolutionOf(DBObject* object) {
    PlanSettings ps{};
    DBPlan* plan = object ? DBplanOfObject(object) : nullptr;
    return plan && DBreturnPlanSettings(plan, &ps, 1) == 0 ? ps.resolution : 0.001;
}

} // namespace spezial::stations
