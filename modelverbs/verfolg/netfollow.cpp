// NetFollow: traces an electric network from the open point, from an element given by "ID", or from every
// start element of the selection, once per start or once per feeder of a start station, and hands every
// result to the output of its "MODE". Stores and checks named templates of role definitions.
//
// The template list is process-wide: new templates go to its front under the core lock, and nothing removes
// one while the library is loaded.
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>

#include "selection.h"
#include "verfolg/trace.h"

namespace verfolg {

namespace {

// Roles are shared pointers, so a trace that runs from a template uses the very lists stored here
// and not copies. Whoever wants to change a list must clone it first, as addColourEntry does.
struct Template {
    std::string name;
    Roles stop, dbstop, junction, pwrsrc, pwrpath, subnetstop, leitungs;
};
// The list is built on the first call. A std::list keeps its nodes in place when others are added,
// which lets findTemplate hand out addresses into it.
std::list<Template>& templates() {
    static std::list<Template> list;
    return list;
}
bool g_debugFlag = false;

// The search ignores case and runs from the front, so a template stored later hides an older one
// of the same name. The returned pointer outlives the lock because nodes neither move nor get
// erased.
const Template* findTemplate(const char* name) {
    CoreLock lock;
    for (const Template& t : templates())
        if (trace_equalNoCase(t.name, name)) return &t;
    return nullptr;
}

// The COLORS entry of modes 2 and 3: lines already coloured count as network lines.
void addColourEntry(int argc, char** argv, Roles& leitungs) {
    // The first slot holds the count and the values follow, which leaves room for 256 of them. A
    // missing switch or a count of zero or less leaves the roles unchanged.
    int32_t buf[257];
    if (!SYShasValueSwitchLongfield(argc, argv, "COLORS", buf, 257) || buf[0] <= 0) return;
    // The list is cloned before the insert, because other holders of the same shared pointer would
    // otherwise get the colour entry as well.
    if (!leitungs)
        leitungs = std::make_shared<TraceRoleList>();
    else
        leitungs = std::make_shared<TraceRoleList>(*leitungs);
    TraceRoleEntry e;
    e.kind = kLineRole;
    e.flags = kMidContacts;
    // The count is copied along with the values: a buffer of 2, 5, 9 becomes an entry with the
    // three numbers 2, 5, 9.
    e.numbers.assign(buf, buf + 1 + buf[0]);
    leitungs->lines.insert(leitungs->lines.begin(), std::move(e));
}

// An absent switch and an empty value both come back as an empty string, and longer text is cut to
// the given room. A caller that must tell the two apart has to ask for the switch itself, as
// netFollow does for TEMPLATENAME.
std::string textSwitch(int argc, char** argv, const char* name, std::size_t room = 49) {
    const char* v = SYShasValueSwitchText(argc, argv, name);
    return v ? std::string(v).substr(0, room) : std::string();
}

struct Command {
    TraceContext ctx;
    int mode = 0;
    const char* userExit = nullptr;
};

// Both trace functions call this first, so it must be cheap to repeat: without dbstop roles, or
// once a connection is held, it returns at once. With no ODBC name the trace still goes on, just
// without a connection, and the message comes again at each start unless SILENT is set.
void openStationTables(Command& cmd) {
    TraceContext& ctx = cmd.ctx;
    if (!ctx.dbstop || ctx.connection) return;
    if (ctx.odbcName.empty()) {
        if (!ctx.silent) SYSmessageEx(ctx.wf, kSection, 31, MSG_REPORT);
        return;
    }
    ctx.connectionNamed = true;
    ctx.connection = EXTDBgetConnection(ctx.odbcName.c_str());
}

// This empties the whole result list, including records put in before the start. The feeder loop
// in traceFromKnot therefore calls trace_outputResult directly and trims the list itself.
void output(Command& cmd) {
    trace_outputResult(&cmd.ctx, cmd.mode, cmd.userExit);
    cmd.ctx.results.clear();
}

// Direction marks for the records outside one walk's records.
void markOutside(TraceContext& ctx, std::size_t from, std::size_t to, std::size_t begin = 0) {
    // Records from "from" up to but not including "to" are passed over. With 9 records, from 5 and
    // to 9, only records 0 to 4 get new bits.
    for (std::size_t i = begin; i < ctx.results.size(); ++i) {
        if (i >= from && i < to) continue;
        TraceResultElement& r = ctx.results[i];
        // The type check guards the cast below, since a record's element need not be a point.
        // STRANG records keep the bits they have.
        if (r.kind != STRANG && DBreturnPointerTyp(r.element) == PT_POINT)
            r.bits = trace_directionBits(static_cast<DBPoint*>(r.element));
    }
}

bool onSymbolOrText(DBPoint* p) {
    uint16_t k = DBreturnPointerTyp(DBownerOfPoint(p));
    return k == PT_SYMBOL || k == PT_TEXT;
}

// Without a stop or dbstop role at S, all branches are walked into one result. With either of
// them, every neighbour of S is treated as a feeder and gets a result of its own. F is the number
// of leading records that must survive from one feeder to the next: 1 when netFollow has put a
// KNOT record in front, otherwise 0.
void traceFromKnot(Command& cmd, DBPoint* S, std::size_t F) {
    TraceContext& ctx = cmd.ctx;
    openStationTables(cmd);
    KnotCandidates c;
    DBPoint *stopAt = nullptr, *station = nullptr, *src = nullptr;
    const TraceRoleEntry* stop = trace_findAtKnot(S, &stopAt, ctx.stop, &ctx, c);
    const TraceRoleEntry* db = trace_findAtKnot(S, &station, ctx.dbstop, &ctx, c);
    bool pwr = trace_findAtKnot(S, &src, ctx.pwrsrc, &ctx, c) != nullptr;
    bool subnet = trace_findAtKnot(S, nullptr, ctx.subnetstop, &ctx, c) != nullptr;
    // The key of a branch is its number counted from 1, less the walks so far that returned zero,
    // or 0 if a junction role is found at its first point. If the walk of neighbour 0 returns
    // zero, neighbour 1 gets 1 + 1 - 1 = 1.
    auto keyOf = [&](DBPoint* n, int i, int skipped) {
        bool junction = ctx.junction && trace_findAtKnot(n, nullptr, ctx.junction, &ctx, c);
        return junction ? 0.0 : static_cast<double>(i + 1 - skipped);
    };
    if (!stop && !db) {
        // A start without a stop role must lie on a symbol or text or match a line role. Otherwise
        // the message is given and no result is put out.
        if (!onSymbolOrText(S) && !trace_matchRole(S, ctx.leitungs.get(), nullptr, nullptr)) {
            SYSmessageEx(ctx.wf, kSection, 34, MSG_REPORT);
            return;
        }
        std::vector<DBPoint*> nbs = trace_knotNeighbours(S, &ctx, true, c);
        if (pwr) {
            trace_countSource(&ctx, src, false, "", nullptr);
            trace_addResult(&ctx, POWER, src, 1, 0);
            trace_addResultText(&ctx, STRANG, S, 1, 0, 0, "Std-4");
        }
        int skipped = 0;
        for (std::size_t i = 0; i < nbs.size(); ++i) {
            DBPoint* n = nbs[i];
            // A neighbour left out here does not raise skipped, so the numbering keeps a gap for
            // it: if neighbour 0 is left out, neighbour 1 still gets key 2.
            if (subnet && trace_directionHolds(&ctx, n)) continue;
            int power = 0;
            std::size_t from = ctx.results.size();
            int r = trace_walkLine(&ctx, n, 1, keyOf(n, static_cast<int>(i), skipped), 0, &power);
            if (!r) ++skipped;
            // When S is no source itself and this branch reports power, the records gathered
            // before the branch get new direction bits, while the branch keeps those of its own
            // walk. The second bound is the current end of the list, so nothing behind the branch
            // is touched.
            if (power > 0 && !pwr) markOutside(ctx, from, ctx.results.size());
        }
        output(cmd);
        return;
    }
    std::vector<DBPoint*> nbs = trace_knotNeighbours(S, &ctx, true, c);
    for (std::size_t k = 0; k < nbs.size(); ++k) {
        // This drops the records of the previous feeder but keeps the first F. The minimum matters
        // because resize would otherwise append empty records to a shorter list.
        ctx.results.resize(std::min(F, ctx.results.size()));
        ctx.sources = 0;
        trace_addResult(&ctx, START, S, 0, 0);
        if (!db) {
            if (pwr) {
                trace_countSource(&ctx, src, false, "", nullptr);
                trace_addResult(&ctx, POWER, src, 1, 0);
                trace_addResultText(&ctx, STRANG, S, 1, 0, 0, "Std-6");
            }
        } else {
            FeederState st;
            // A feeder that does not pass gets no walk and no output, though its colour is still
            // taken unless COL_ONLY_FROM_PWRSRC is set. The START record already added goes away
            // with the next trim.
            if (!trace_feederPasses(&ctx, nbs[k], station, st, true, db)) {
                if (!ctx.colOnlyFromPwr) trace_takeStationColour(&ctx, st.colour);
                continue;
            }
            if (pwr) {
                // For a start that is both station and source, the source is counted with the
                // low-voltage flag and the colour that trace_feederPasses has filled into st, so
                // this must come after that call.
                trace_countSource(&ctx, src, st.lowVoltage, st.colour, nullptr);
                trace_takeStationColour(&ctx, st.colour);
                trace_addResult(&ctx, POWER, src, 1, 0);
                trace_addResultText(&ctx, STRANG, S, 1, 0, st.feeder, "Std-5");
            }
        }
        // The other feeders are recorded as connections but not walked from here. With three
        // neighbours and k = 1, neighbours 0 and 2 are recorded and only neighbour 1 is traced.
        for (std::size_t j = 0; j < nbs.size(); ++j)
            if (j != k) trace_addResult(&ctx, ANSCHLUSS, nbs[j], 2, 0);
        int power = 0;
        // No walk is deducted here, so the key is simply k + 1, for example 3 for the third
        // feeder, or 0 at a junction.
        trace_walkLine(&ctx, nbs[k], 1, keyOf(nbs[k], static_cast<int>(k), 0), 0, &power);
        trace_outputResult(&ctx, cmd.mode, cmd.userExit);
        ctx.results.resize(std::min(F, ctx.results.size()));
    }
    // Needed for the case that the last feeder did not pass: the loop then ends through continue
    // and leaves its START record behind.
    ctx.results.resize(std::min(F, ctx.results.size()));
}

// Walks the line from P first and then visits the knot at P, so that both sides of the point end
// up in one result. With retry set, a walk that returns zero is given up and the trace starts
// again from the last point of the same string. That call passes false, so there is at most one
// second try.
void traceFromLine(Command& cmd, DBPoint* P, bool retry) {
    TraceContext& ctx = cmd.ctx;
    openStationTables(cmd);
    ctx.results.clear();
    ctx.sources = 0;
    int own = trace_addResult(&ctx, LEITUNG, P, 0, 0);
    int power = 0;
    std::size_t before = ctx.results.size();
    int r = trace_walkLine(&ctx, P, 1, 0, 0, &power);
    if (!r) {
        // A walk that returned zero turns the start's own record into a mere connection. The index
        // can be negative, in which case there is no record to change.
        if (own >= 0) ctx.results[static_cast<std::size_t>(own)].kind = ANSCHLUSS;
        if (retry) {
            ctx.results.clear();
            DBPoint* last = DBlastPointOfString(DBownerOfPoint(P));
            // If P is already the last point there is no other end to try, and the function
            // returns with an empty list and without output.
            if (last && last != P) traceFromLine(cmd, last, false);
            return;
        }
    }
    std::size_t walked = ctx.results.size();
    // The colour is saved between the two steps because visiting the knot can replace it. If the
    // walk itself found power, its colour is put back afterwards.
    std::string colour = ctx.stationColour;
    int knotPower = 0;
    trace_visitKnot(&ctx, P, 1, 0, 0, &knotPower);
    if (power > 0)
        ctx.stationColour = colour;
    else if (knotPower > 0)
        for (std::size_t i = before; i < walked; ++i) {
            TraceResultElement& rec = ctx.results[i];
            if (rec.kind != STRANG && DBreturnPointerTyp(rec.element) == PT_POINT)
                rec.bits = trace_directionBits(static_cast<DBPoint*>(rec.element));
        }
    output(cmd);
}

// Carries the arguments of either trace function through the single void pointer that runStart
// receives. The flag is read only for a start from a knot, where it becomes F, and retry only for
// a start from a line.
struct Start {
    Command* cmd;
    DBPoint* point;
    int kind; // 0 from a knot, 1 from a line
    std::size_t flag;
    bool retry;
};
void runStart(void* data) {
    Start* s = static_cast<Start*>(data);
    if (s->kind == 0)
        traceFromKnot(*s->cmd, s->point, s->flag);
    else
        traceFromLine(*s->cmd, s->point, s->retry);
}

// Every start resets the power-source count; a deep limit runs the trace on a private stack.
bool start(Command& cmd, DBPoint* p, int kind, std::size_t flag, bool retry) {
    // Other state in the context, such as the connection and the records already in results, is
    // not reset here. The KNOT record that netFollow adds before the call depends on that.
    cmd.ctx.sources = 0;
    Start s{&cmd, p, kind, flag, retry};
    // A limit of 500 asks for 500 * 10000 + 1000000 = 6000000 bytes, while a limit of 200 or less
    // asks for 0. The cast comes before the multiplication, so the product is formed in size_t.
    std::size_t bytes =
        cmd.ctx.depthLimit > 200 ? static_cast<std::size_t>(cmd.ctx.depthLimit) * 10000u + 1000000u : 0;
    if (!trace_onPrivateStack(bytes, runStart, &s)) {
        SYSmessageEx(cmd.ctx.wf, kSection, 38, MSG_ERROR);
        return false;
    }
    return true;
}

// Neighbouring objects of the same plan cause only one read of its settings, but a plan that turns
// up again after another is read again. Objects without a plan, and plans whose settings cannot be
// read, do not count as locked.
bool selectionInLockedPlan(WorkFile* wf) {
    DBPlan* last = nullptr;
    for (DBObject* o = DBfirstObjectOfSelectionList(wf); o; o = DBnextObjectOfSelectionList(o)) {
        DBPlan* p = DBplanOfObject(o);
        if (p == last) continue;
        last = p;
        PlanSettings ps{};
        if (p && DBreturnPlanSettings(p, &ps, 1) == 0 && (ps.flags & 1)) return true;
    }
    return false;
}

// The order matters: the lock check comes before the template switches, and those return before
// any trace setting is read. The result is 1 on failure, except for CHECKTEMPLATE, where 1 means
// that the template exists.
CommandResult netFollow(int argc, char** argv, WorkFile* wf) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(wf, kSection, 1, MSG_WARNING);
        return 0;
    }
    Command cmd;
    int32_t mode = 0;
    SYShasValueSwitchLong(argc, argv, "MODE", &mode);
    cmd.mode = mode;
    g_debugFlag = SYShasSwitch(argc, argv, "DEBUG") != 0;
    // A missing MODE leaves 0 and so skips this check. Storing a template with mode 2 or 3 goes
    // through it too and is refused on a locked plan.
    if (mode != 0 && mode != 4 && mode != 5 && mode != 6 && mode != 7 && selectionInLockedPlan(wf)) {
        SYSmessageEx(wf, kSection, 2, MSG_ERROR);
        return 1;
    }
    TraceContext& ctx = cmd.ctx;
    ctx.wf = wf;
    ctx.argc = argc;
    ctx.argv = argv;
    ctx.debug = g_debugFlag;
    // The name is cut to 99 characters both when a template is stored and when it is looked up, so
    // longer names still find each other.
    std::string name = textSwitch(argc, argv, "TEMPLATENAME", 99);
    bool named = SYShasValueSwitchText(argc, argv, "TEMPLATENAME") != nullptr;
    if (SYShasSwitch(argc, argv, "CHECKTEMPLATE")) return named && findTemplate(name.c_str()) ? 1 : 0;
    const Template* tpl = nullptr;
    // An unknown name leaves tpl null without a message, and the roles are then taken from the
    // command line.
    if (SYShasSwitch(argc, argv, "TEMPLATE") && named) tpl = findTemplate(name.c_str());
    if (SYShasSwitch(argc, argv, "SETTEMPLATE")) {
        if (!named) return 0;
        Template t;
        t.name = name;
        t.stop = trace_parseGroup(argc, argv, kStopGroup);
        t.dbstop = trace_parseGroup(argc, argv, kDbstopGroup);
        t.junction = trace_parseGroup(argc, argv, kJunctionGroup);
        t.pwrsrc = trace_parseGroup(argc, argv, kPwrsrcGroup);
        t.pwrpath = trace_parseGroup(argc, argv, kPwrpathGroup);
        t.subnetstop = trace_parseGroup(argc, argv, kSubnetstopGroup);
        t.leitungs = trace_parseGroup(argc, argv, kLeitungsGroup);
        // The colour entry becomes part of the stored template. A later trace with that template
        // therefore does not read COLORS again.
        if (mode == 2 || mode == 3) addColourEntry(argc, argv, t.leitungs);
        // The lock is taken only after parsing and covers just the insertion.
        CoreLock lock;
        templates().push_front(std::move(t));
        return 0;
    }
    // The trace settings.
    if (const char* v = SYShasValueSwitchText(argc, argv, "DefaultSchiene")) ctx.defaultBusbar = v;
    ctx.resetHighlight = SYShasSwitch(argc, argv, "RESETHIGHLIGHT");
    ctx.cache = SYShasSwitch(argc, argv, "CACHE");
    ctx.silent = SYShasSwitch(argc, argv, "SILENT");
    int32_t n = 0;
    // The comparison tests what the call returns, not the number read: n is taken over only if the
    // switch yielded a value, and otherwise the setting keeps its default.
    if (SYShasValueSwitchLong(argc, argv, "PwrMultiSource", &n) > 0) ctx.pwrMultiSource = n;
    if (SYShasValueSwitchLong(argc, argv, "MAX_TRACE", &n) > 0) ctx.depthLimit = n;
    if (SYShasValueSwitchLong(argc, argv, "OFFSET_COLLISION", &n) > 0) ctx.offsetCollision = n;
    if (SYShasValueSwitchLong(argc, argv, "PwrNoSource", &n) > 0) ctx.pwrNoSource = n;
    ctx.reloadLayer = textSwitch(argc, argv, "RELOAD", 299);
    if (!ctx.reloadLayer.empty()) {
        char* end = nullptr;
        long seg = std::strtol(ctx.reloadLayer.c_str(), &end, 10);
        // Text that begins with a number names a segment, so "12abc" looks up segment 12. With
        // "abc" strtol leaves end at the start of the text, and no segment is looked up.
        if (end && end != ctx.reloadLayer.c_str())
            ctx.reloadSegment = DBsegmentFromID(wf, static_cast<int>(seg));
    }
    ctx.format = textSwitch(argc, argv, "FORMAT");
    cmd.userExit = SYShasValueSwitchText(argc, argv, "USEREXIT");
    double d = 0;
    if (SYShasValueSwitchDouble(argc, argv, "TOLERANZ", &d) > 0) ctx.tolerance = d;
    if (SYShasValueSwitchDouble(argc, argv, "MAX_DISTANCE", &d) > 0) ctx.distanceLimit = d;
    ctx.readOnly = SYShasSwitch(argc, argv, "READONLY");
    ctx.colOnlyFromPwr = SYShasSwitch(argc, argv, "COL_ONLY_FROM_PWRSRC");
    ctx.markRing = SYShasSwitch(argc, argv, "Mark_Ring_Collision");
    ctx.colKnots = SYShasSwitch(argc, argv, "COL_4_KNOTS");
    ctx.createColQtx = SYShasSwitch(argc, argv, "CREATE_COL_QTX");
    ctx.tempState = SYShasSwitch(argc, argv, "TEMPSTATE");
    ctx.worldAttr = textSwitch(argc, argv, "WORLD_QTX");
    ctx.colourColumn = textSwitch(argc, argv, "DBCOLOR");
    // The column name must pass before anything is built from it, and a failure ends the command
    // before any trace starts. An empty name needs no check because "con" takes its place in
    // feederRecord.
    if (!ctx.colourColumn.empty() && !trace_checkedIdentifier(ctx.colourColumn)) {
        SYSmessageEx(wf, kSection, 39, MSG_ERROR, nullptr, ctx.colourColumn.c_str());
        return 1;
    }
    ctx.colourAttr = textSwitch(argc, argv, "QTX");
    ctx.dirAttr = textSwitch(argc, argv, "PWRDIRQTX");
    ctx.dirExistsAttr = textSwitch(argc, argv, "EXISTPWRDIRQTX");
    ctx.isaName = textSwitch(argc, argv, "DBISA");
    ctx.odbcName = textSwitch(argc, argv, "DBODBC", 299);
    ctx.scadaName = textSwitch(argc, argv, "SCADANAME");
    // A DBCOLOR of "farbe" with TEMPSTATE gives ".farbeT"; with neither switch the record is
    // ".con".
    ctx.feederRecord =
        "." + (ctx.colourColumn.empty() ? std::string("con") : ctx.colourColumn) + (ctx.tempState ? "T" : "");
    // Start roles come from the command line even when a template is used, since a template does
    // not store them.
    Roles startRoles = trace_parseGroup(argc, argv, kStartGroup);
    if (tpl) {
        ctx.stop = tpl->stop;
        ctx.dbstop = tpl->dbstop;
        ctx.junction = tpl->junction;
        ctx.pwrsrc = tpl->pwrsrc;
        ctx.pwrpath = tpl->pwrpath;
        ctx.subnetstop = tpl->subnetstop;
        ctx.leitungs = tpl->leitungs;
    } else {
        ctx.stop = trace_parseGroup(argc, argv, kStopGroup);
        ctx.dbstop = trace_parseGroup(argc, argv, kDbstopGroup);
        ctx.junction = trace_parseGroup(argc, argv, kJunctionGroup);
        ctx.pwrsrc = trace_parseGroup(argc, argv, kPwrsrcGroup);
        ctx.pwrpath = trace_parseGroup(argc, argv, kPwrpathGroup);
        ctx.subnetstop = trace_parseGroup(argc, argv, kSubnetstopGroup);
        ctx.leitungs = trace_parseGroup(argc, argv, kLeitungsGroup);
        if (mode == 2 || mode == 3) addColourEntry(argc, argv, ctx.leitungs);
    }
    if (const char* scada = SYShasValueSwitchText(argc, argv, "SCADADB"))
        ctx.scada = EXTDBgetConnection(scada);

    CommandResult result = 0;
    DBItem* id = nullptr;
    // Start roles take precedence over ID, and ID over the open point. With start roles, a failed
    // start only sets the result to 1 and the remaining starts still run.
    if (startRoles) {
        uint32_t* saved = DBsaveSelectionEx(wf, 0);
        // The objects are gathered before the first trace, so a change of the selection during a
        // trace cannot upset the loop over them.
        std::vector<DBObject*> objects;
        for (DBObject* o = DBfirstObjectOfSelectionList(wf); o; o = DBnextObjectOfSelectionList(o))
            objects.push_back(o);
        for (DBObject* o : objects)
            for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
                for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p))
                    if (trace_matchRole(p, startRoles.get(), nullptr, nullptr) && !start(cmd, p, 0, 0, false))
                        result = 1;
        Free(saved);
    } else if (SYShasValueSwitchPointer(argc, argv, "ID", &id)) {
        if (!id) return 1;
        uint16_t k = DBreturnPointerTypOf(wf, id);
        DBPoint* p = nullptr;
        // An object is replaced by the first point of its first symbol, or failing that by its
        // first string. If it has neither, or that symbol has no point, the type stays PT_OBJECT
        // and the command returns 1.
        if (k == PT_OBJECT) {
            DBObject* o = static_cast<DBObject*>(id);
            if (DBSymbol* s = DBfirstSymbolElementOfObject(o))
                p = DBfirstPointOfString(s);
            else if (DBString* s = DBfirstStringElementOfObject(o))
                id = s, k = PT_STRING;
            if (p) id = p, k = PT_POINT;
        }
        if (k == PT_POINT) {
            p = static_cast<DBPoint*>(id);
            bool symbol = DBreturnPointerTyp(DBownerOfPoint(p)) == PT_SYMBOL;
            // The record is added before the start, and the flag of 1 tells traceFromKnot to keep
            // it in front of every feeder's result.
            if (symbol) trace_addResult(&ctx, KNOT, p, 1, 0);
            if (!start(cmd, p, 0, symbol ? 1 : 0, false)) result = 1;
        } else if (k == PT_STRING && DBfirstPointOfString(static_cast<DBString*>(id))) {
            // The trace begins at the string's first point, with the retry from its last point
            // allowed.
            if (!start(cmd, DBfirstPointOfString(static_cast<DBString*>(id)), 1, 0, true)) result = 1;
        } else {
            return 1;
        }
    } else {
        DBPoint* p = DBgetOpenPoint(wf);
        if (!p) {
            SYSmessageEx(wf, kSection, 3, MSG_ERROR);
            return 1;
        }
        DBElement* e = DBgetOpenElement(wf);
        // Either an open string element or a point that belongs to a string makes this a start
        // from a line. The trace then stays at the open point and does not try the other end.
        bool line =
            (e && DBreturnPointerTyp(e) == PT_STRING) || DBreturnPointerTyp(DBownerOfPoint(p)) == PT_STRING;
        if (!start(cmd, p, line ? 1 : 0, 0, false)) result = 1;
    }
    if (ctx.resetHighlight)
        for (DBPoint* p : ctx.visited)
            DBhighlight(DBownerOfPoint(p), 8);
    return result;
}

} // namespace

// The debug plan "DEBUG" of segment 64999 with a marker object at (x, y).
void trace_debugMarker(WorkFile* wf, double x, double y, int number) {
    DBSegment* seg = DBsegmentFromID(wf, 64999);
    if (!seg) seg = DBaddSegment(wf, 64999);
    if (!seg) return;
    DBPlan* plan = DBplanOfSegmentByName(seg, "DEBUG");
    if (!plan) plan = DBaddPlan(seg, "DEBUG", 1, 0, 0, 1000, 1000, 1000, ".\\", 1, 0, 0, 3, "RUZ", 0.01);
    if (!plan) return;
    DBObject* o = DBaddObject(plan, nullptr, 0);
    if (!o) return;
    const double xyz[3] = {x, y, 0};
    // The number is passed as its two low bytes: 300 becomes 44 and 1. Bits above the lower 16 are
    // lost.
    DBaddPointElement(o, xyz, 3, number & 0xFF, (number >> 8) & 0xFF, 1);
    DBselectObjectsByObjectlist(wf, 1, &o, 1);
}

} // namespace verfolg

// An exception must not leave the exported function, so each one becomes the result 1.
TERVALO_EXPORT CommandResult NetFollow(int argc, char** argv, WorkFile* wf) {
    try {
        return verfolg::netFollow(argc, argv, wf);
    } catch (...) {
        return 1;
    }
}
