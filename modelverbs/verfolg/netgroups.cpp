// NetByAttribute: the selected line objects that carry the same value of an attribute form one network,
// coloured as a trace result. NetHierarchy: peripheral symbols that touch exactly one main-line end run a
// command with that point open, pass after pass while anything changes (at most 1001 passes).
#include <cstdio>
#include <cstring>

#include "selection.h"
#include "verfolg/trace.h"

namespace verfolg {

namespace {

// The count starts as the room in the array and is passed by address to DBreturnObjectKeys. A
// failed call sets it to 0, so that unfilled slots are not read as keys.
struct Keys {
    int16_t keys[100];
    int count = 100;
};
Keys keysOf(DBObject* o) {
    Keys k;
    if (DBreturnObjectKeys(o, &k.count, k.keys) != 0) k.count = 0;
    return k;
}

// One matching line entry is enough, and without roles nothing matches. This looks at the object's
// keys only; each string must still pass trace_matchRole before it joins a network.
bool keysSatisfyLine(const TraceRoleList* roles, DBObject* o) {
    if (!roles) return false;
    Keys k = keysOf(o);
    for (const TraceRoleEntry& e : roles->lines)
        if (SYSshortfieldMapsArray(e.keys.empty() ? nullptr : e.keys.data(), k.keys, k.count)) return true;
    return false;
}

CommandResult netByAttribute(int argc, char** argv, WorkFile* wf) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(wf, "NETBYATR", 1, MSG_WARNING);
        return 0;
    }
    TraceContext ctx;
    ctx.wf = wf;
    ctx.argc = argc;
    ctx.argv = argv;
    ctx.tolerance = 1e-07;
    double d = 0;
    if (SYShasValueSwitchDouble(argc, argv, "TOLERANZ", &d) > 0) ctx.tolerance = d;
    std::string attr = "STK";
    if (const char* v = SYShasValueSwitchText(argc, argv, "NETQTX")) attr = v;
    int32_t mode = 0;
    SYShasValueSwitchLong(argc, argv, "MODE", &mode);
    bool optimize = SYShasSwitch(argc, argv, "OPTIMIZE") != 0;
    ctx.silent = SYShasSwitch(argc, argv, "SILENT") != 0;
    ctx.leitungs = trace_parseGroup(argc, argv, kLeitungsGroup);
    int32_t colours[257];
    if ((mode == 2 || mode == 3) && SYShasValueSwitchLongfield(argc, argv, "COLORS", colours, 257) &&
        colours[0] > 0) {
        ctx.leitungs = std::make_shared<TraceRoleList>(*ctx.leitungs);
        TraceRoleEntry e;
        e.kind = kLineRole;
        e.flags = kMidContacts;
        e.numbers.assign(colours, colours + 1 + colours[0]);
        ctx.leitungs->lines.insert(ctx.leitungs->lines.begin(), std::move(e));
    }
    // The loops run over this copy because the selection itself changes while networks are
    // gathered.
    std::vector<DBObject*> list;
    for (DBObject* o = DBfirstObjectOfSelectionList(wf); o; o = DBnextObjectOfSelectionList(o))
        list.push_back(o);
    uint32_t* saved = DBsaveSelectionEx(wf, 0);
    std::size_t total = list.size();
    int shown = -1;
    // Each object not yet highlighted opens a network and draws in the later objects with the same
    // value. The highlight doubles as the mark for "already handled", so objects highlighted
    // before the command started are passed over as well.
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A break leaves through the end of the function, so the selection is still restored and
        // its saved copy freed.
        if (DBgetBreak(wf) & 0x0E) break;
        DBObject* o = list[i];
        if (DBreturnHighlight(o) != 0 || !keysSatisfyLine(ctx.leitungs.get(), o)) continue;
        if (total > 100 && !(getEcho(wf) & ECHO_SILENT)) {
            // Progress is shown only for more than 100 objects and only when the whole percentage
            // has grown. Object index 49 of 200 gives 50 / 200, so 25%.
            int percent = static_cast<int>(static_cast<double>(i + 1) / static_cast<double>(total) * 100.0);
            if (percent > shown) {
                shown = percent;
                SYSprintf(wf, 0, 1, nullptr, "%d%%\n", percent);
            }
        }
        // The previous network has deselected the neighbours it met, so each network starts again
        // from the saved selection.
        if (saved) DBrestoreSelection(wf, saved);
        // A missing attribute is kept apart from one with an empty value: two objects belong
        // together only if both the text and this flag agree.
        bool hasValue = false;
        std::string value = trace_attr(o, attr, &hasValue);
        for (std::size_t j = i; j < list.size(); ++j) {
            DBObject* x = list[j];
            // With OPTIMIZE, an object deselected below as the neighbour of a line already
            // gathered is left out of this network.
            if (optimize && !DBobjectIsSelected(x)) continue;
            if (!keysSatisfyLine(ctx.leitungs.get(), x)) continue;
            bool xHas = false;
            if (trace_attr(x, attr, &xHas) != value || xHas != hasValue) continue;
            // The object is marked before its strings are tested, so it does not open another
            // network even if none of them matches.
            DBhighlight(x, 2);
            for (DBString* s = DBfirstStringElementOfObject(x); s; s = DBnextStringElementOfObject(s)) {
                DBPoint* first = DBfirstPointOfString(s);
                // The first point alone decides whether the string belongs, but then the knots at
                // all its points are searched for connections.
                if (!first || !trace_matchRole(first, ctx.leitungs.get(), nullptr, nullptr)) continue;
                trace_addResult(&ctx, LEITUNG, first, 0, 0);
                DBhighlight(s, 2);
                for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
                    KnotCandidates c;
                    for (DBPoint* n : trace_knotNeighbours(p, &ctx, true, c)) {
                        if (n == p) continue;
                        trace_addResult(&ctx, ANSCHLUSS, n, 0, 0);
                        DBObject* no = trace_objectOf(n);
                        // The deselection holds until the next network or the end of the command
                        // restores the selection.
                        if (no) DBselectObjectsByObjectlist(wf, SEL_NOT, &no, 1);
                    }
                }
            }
        }
        trace_outputResult(&ctx, mode, nullptr);
        ctx.results.clear();
    }
    if (saved) {
        DBrestoreSelection(wf, saved);
        Free(saved);
    }
    return 0;
}

// A pass counts the symbols that qualified, not what the command did to them. The loop therefore
// ends early only when a pass finds none left or the user breaks, so the command has to change
// things such that its symbol no longer qualifies.
CommandResult netHierarchy(int argc, char** argv, WorkFile* wf) {
    Roles peri = trace_parseGroup(argc, argv, kPerisymGroup);
    Roles periLine = trace_parseGroup(argc, argv, kPerilineGroup);
    (void)periLine; // parsed as the command line gives it; it decides nothing here
    Roles main = trace_parseGroup(argc, argv, kMainlineGroup);
    const char* command = SYShasValueSwitchText(argc, argv, "CMDMAIN2PERI");
    int changes = 1;
    for (int pass = 0; pass < 1001 && changes > 0; ++pass) {
        changes = 0;
        // The selection is read afresh in each pass, while within a pass the copy keeps the loop
        // independent of what the command does to it.
        std::vector<DBObject*> selected;
        for (DBObject* o = DBfirstObjectOfSelectionList(wf); o; o = DBnextObjectOfSelectionList(o))
            selected.push_back(o);
        for (DBObject* o : selected) {
            if (DBgetBreak(wf) & 0x0E) return 0;
            for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
                DBPoint* p = DBfirstPointOfString(s);
                if (!p || !trace_matchRole(p, peri.get(), nullptr, nullptr)) continue;
                DBhighlight(s, 2);
                // The symbol's point goes into slot 0 as the seed, and n carries the limit of 100
                // in and the number of hits out. The seed can be among the hits, so it is skipped
                // below.
                DBPoint* hits[101];
                hits[0] = p;
                int n = 100;
                DBidentifyObjectUsingKnots(wf, 0, 0, 1e-9, &n, hits, 0x101 | IDK_SEED, nullptr);
                bool onMain = false;
                int ends = 0;
                DBPoint* end = nullptr;
                for (int i = 0; i < n && !onMain; ++i) {
                    DBPoint* q = hits[i];
                    if (q == p || !trace_matchRole(q, main.get(), nullptr, nullptr)) continue;
                    // A point with neighbours on both sides lies within a main line, which rules
                    // the symbol out and stops the search. A point lacking one of them is an end.
                    if (DBpreviousPointOfString(q) && DBnextPointOfString(q))
                        onMain = true;
                    else {
                        ++ends;
                        end = q;
                    }
                }
                // A symbol between two main-line ends gives ends = 2 and is passed over, as is one
                // that touches none. With exactly one, end is that point.
                if (onMain || ends != 1) continue;
                ++changes;
                // The point must be open before the command runs, since the command takes no other
                // argument that would tell it where to work.
                DBsetOpenPoint(wf, end);
                if (command) {
                    CommandResult r = SYSdispatchBefehlsSequenzEx(wf, command, 0);
                    // A text result belongs to the caller and has to be freed here; other results
                    // need nothing.
                    if (CR_isText(r)) CR_free(r);
                }
            }
        }
    }
    return 0;
}

} // namespace

} // namespace verfolg

// Both exported functions turn any exception into the result 1, so that none reaches the caller.
TERVALO_EXPORT CommandResult NetByAttribute(int argc, char** argv, WorkFile* wf) {
    try {
        return verfolg::netByAttribute(argc, argv, wf);
    } catch (...) {
        return 1;
    }
}

TERVALO_EXPORT CommandResult NetHierarchy(int argc, char** argv, WorkFile* wf) {
    try {
        return verfolg::netHierarchy(argc, argv, wf);
    } catch (...) {
        return 1;
    }
}
