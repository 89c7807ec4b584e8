// Trace results: the record list of a trace, its output by "MODE" (display keys, colour attributes, power
// directions, power paths, conflict reports) and the user exit's text.
//
// The colour positions of MODE 3 and MODE 6 are process-wide and stay from one command to the next while the
// library is loaded; MODE 2 and MODE 5 reset them.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "selection.h"
#include "verfolg/trace.h"

namespace verfolg {

namespace {
// Last position in the colour list that MODE 2 or MODE 3 took. It starts at -1 because MODE 3
// begins its search one past it, so the first search begins at position 0.
std::atomic<int> g_mode3Position{-1};
// Last position that a MODE 5 or MODE 6 search took. It starts at 0, not -1, because those
// searches begin at 1: position 0 is left out, being the default for networks without a source.
std::atomic<int> g_mode6Position{0};

// Indexed directly by the record kind, so the order of the words must follow the numeric values of
// the kinds. Slot 0 is empty and stands for no kind.
const char* const kWords[] = {"",     "LEITUNG", "STOP",  "DBSTOP_ON", "DBSTOP_OFF",  "ANSCHLUSS",
                              "KNOT", "START",   "POWER", "STRANG",    "OFFEN_INNEN", "IMPULS"};
} // namespace

// The bound 11 is the last index of kWords and appears again in trace_userExitText. A new kind
// needs the table and both checks changed together.
const char* trace_kindWord(int kind) {
    return kind >= 1 && kind <= 11 ? kWords[kind] : "";
}

// Stores a record with number 0 and an empty text. The return value is that of
// trace_addResultText: the record's index, or -1 for a null element.
int trace_addResult(TraceContext* ctx, int kind, DBItem* element, int level, double key) {
    return trace_addResultText(ctx, kind, element, level, key, 0, "");
}

// Appends one record and returns its index. Callers should keep the index and not a reference,
// since a later push_back may move the records to new memory.
int trace_addResultText(TraceContext* ctx, int kind, DBItem* element, int level, double key, int number,
                        const std::string& text) {
    // A null element is reported and not stored, so records added here can be passed on to the
    // element functions without a null test.
    if (!element) {
        SYSmessageEx(ctx->wf, kSection, 4, MSG_REPORT);
        return -1;
    }
    TraceResultElement r;
    r.kind = kind;
    r.element = element;
    r.level = level;
    r.key = key;
    r.bits = number;
    // Cuts the text to at most 19 characters; shorter and empty texts are taken whole. This also
    // bounds what trace_userExitText prints into its fixed buffer for a STRANG record.
    r.text = text.substr(0, 19);
    ctx->results.push_back(std::move(r));
    return static_cast<int>(ctx->results.size()) - 1;
}

namespace {

// The switch values of one command, filled once in trace_outputResult and then handed to the
// helpers as const. It borrows ctx and does not own it.
struct Output {
    TraceContext* ctx;
    // A range list with its length in front: the count of values, then pairs of lower and upper
    // bound. {2, 1, 255} means two values that form the single range 1 to 255.
    std::vector<int32_t> colors;
    int pwrNoSource = 0;
    std::string qtx = "STK", colourQtx = "COL";
    bool qtxGiven = false;
    bool silent = false, debug = false, tempQtx = false, notUndef = false;
    const int32_t* list() const { return colors.data(); }
    // Yields 0 past the end of the list, and the search loops stop on that 0. A colour 0 inside
    // the list would therefore end a search as well, so 0 cannot serve as a selectable colour.
    int colourOf(int index) const { return pulldown_nthInRanges(list(), index); }
};

// Goes from a point to the line that owns it, and gives null for other elements and for points of
// symbols. Two points of one line give the same pointer, which the preparation in
// trace_outputResult uses to recognise a line.
DBString* lineOf(DBItem* element) {
    if (DBreturnPointerTyp(element) != PT_POINT) return nullptr;
    DBElement* e = DBownerOfPoint(static_cast<DBPoint*>(element));
    return e && DBreturnPointerTyp(e) == PT_STRING ? static_cast<DBString*>(e) : nullptr;
}

// Sets one attribute on the element's object, creating it if needed; an element without an object
// is passed over silently. With TEMP_QTX it uses the same mode 257 and system flag as the
// ".pwrPath" marks in markPowerPaths.
void writeValue(const Output& o, DBItem* element, const std::string& name, const std::string& value) {
    DBObject* obj = trace_objectOf(element);
    if (!obj) return;
    DBInfo* info = DBfindChangeInfoElement(obj, name.c_str(), value.c_str(), -1, 1, o.tempQtx ? 257 : 1);
    if (info && o.tempQtx) DBsetSysflags(info, 0, 8);
}

// The number at the start of a value: characters below 33 skipped, digits required; -1 without.
int leadingNumber(const std::string& v) {
    std::size_t i = 0;
    // The cast matters: where char is signed, bytes above 127 would be negative and be skipped as
    // if they were blanks.
    while (i < v.size() && static_cast<unsigned char>(v[i]) < 33)
        ++i;
    // A sign is not accepted, so a negative result can only mean that there is no number. "
    // 12abc" gives 12, while "-5" and "abc" give -1.
    if (i >= v.size() || !std::isdigit(static_cast<unsigned char>(v[i]))) return -1;
    return std::atoi(v.c_str() + i);
}

// Reads the colour stored on the element's object, -1 if the attribute is missing or empty. Text
// without a leading number reads as 0, which is never a colour the searches choose.
int colourAttribute(const Output& o, DBItem* element) {
    bool exists = false;
    std::string v = trace_attr(trace_objectOf(element), o.colourQtx, &exists);
    if (!exists || v.empty()) return -1;
    return std::atoi(v.c_str());
}

// Blocks until the user answers and throws the answer away. The callers reach it only in debug
// mode.
void waitForLine(TraceContext* ctx) {
    char line[100];
    IOnextAnswerKind(ctx->wf, "continue");
    IOgetText(ctx->wf, line, sizeof line);
}

// Prints the heading once for each caller's run; the caller owns the flag. In silent mode the flag
// stays false, so a caller can also use it to tell whether anything was printed.
void conflictHeader(const Output& o, bool& headed) {
    if (headed || o.silent) return;
    headed = true;
    SYSprintf(o.ctx->wf, 0, 1, nullptr, "\n\n\n");
    SYSmessageEx(o.ctx->wf, kSection, 26, MSG_REPORT);
}

void report27(const Output&, DBItem* element, int number, DBItem* second = nullptr) {
    std::string text = trace_messageText(27, number);
    SYSprintError2(element, 2, kModule, __LINE__, text.c_str(), "Warnung", second);
}

// The existing colour index of the traced network, -1 without one.
int existingIndex(const Output& o) {
    TraceContext* ctx = o.ctx;
    // With a colour column and a connection, the station's colour alone decides and the records
    // are not looked at. Here 0 counts as no index, whereas an attribute value of 0 on a line is
    // accepted below.
    if (!ctx->colourColumn.empty() && ctx->connection) {
        int n = leadingNumber(ctx->stationColour);
        return n > 0 ? n : -1;
    }
    int index = -1;
    DBItem* firstElement = nullptr;
    bool headed = false, firstReported = false;
    for (const TraceResultElement& r : ctx->results) {
        if (r.kind != LEITUNG) continue;
        int n = leadingNumber(trace_attr(trace_objectOf(r.element), o.qtx));
        if (n < 0) continue;
        // The first line with a number sets the index that later lines are compared with. It is
        // remembered so that it can be named as the other side of the first conflict.
        if (index < 0) {
            index = n;
            firstElement = r.element;
            continue;
        }
        if (n == index) continue;
        // Silent mode suppresses only the reports; which index wins is decided below in the same
        // way.
        if (!o.silent) {
            conflictHeader(o, headed);
            if (!firstReported) report27(o, firstElement, index);
            firstReported = true;
            report27(o, r.element, n);
            if (o.debug) {
                DBObject* obj = trace_objectOf(r.element);
                DBhighlight(obj, 4);
                waitForLine(ctx);
                DBhighlight(obj, 0);
            }
        }
        // After a conflict the later index wins, unless it is 0. Lines with 3, 5, 3 report the
        // first line and then both others, and the result is 3; lines with 3, 0 report the 0 but
        // keep 3.
        if (n >= 1) index = n;
    }
    if (headed && !o.silent) SYSprintf(ctx->wf, 0, 1, nullptr, "\n\n\n");
    return index;
}

// Writes the colour as decimal text to the line records, and to the knots if colKnots is set. A
// colour of -1 is written as "-1", which colourAttribute reads back as the same value it gives for
// no colour.
void writeColour(const Output& o, int colour) {
    char v[32];
    std::snprintf(v, sizeof v, "%d", colour);
    for (const TraceResultElement& r : o.ctx->results)
        if (r.kind == LEITUNG || (r.kind == KNOT && o.ctx->colKnots))
            writeValue(o, r.element, o.colourQtx, v);
}

// Stores each line's direction bits in the attribute dirAttr. markPowerPaths reads that attribute
// back to find its way, so where both run this one has to come first.
void writeDirections(const Output& o) {
    TraceContext* ctx = o.ctx;
    if (ctx->dirAttr.empty() || ctx->subnetstop) return;
    for (const TraceResultElement& r : ctx->results)
        if (r.kind == LEITUNG) writeValue(o, r.element, ctx->dirAttr, std::to_string(r.bits));
}

// Reads the settings first and then writes back just the masked fields, so the line's other
// settings stay as they are. If reading fails the line is left alone.
void setDisplayKey(DBString* s, int colour, bool both) {
    StringSettings st{};
    if (DBreturnStringSettings(s, &st, 1) != 0) return;
    st.dky = static_cast<uint16_t>(colour);
    uint32_t mask = STM_DKY;
    // The second key is changed only where it is already set; a line with 0 there keeps 0.
    if (both && st.dka != 0) {
        st.dka = static_cast<uint16_t>(colour);
        mask |= STM_DKA;
    }
    DBmodifyStringSettings(s, mask, &st, 1);
}

// Gives -1 for elements that are not on a line or whose settings cannot be read. That value equals
// no colour of a normal list, so such elements never block one.
int displayKeyOf(DBItem* element) {
    DBString* s = lineOf(element);
    StringSettings st{};
    if (!s || DBreturnStringSettings(s, &st, 1) != 0) return -1;
    return st.dky;
}

// Tells whether a line outside the network but connected to it has this colour. It relies on the
// preparation in trace_outputResult, which takes the network's own lines out of the ANSCHLUSS
// records.
bool connectedCarries(const Output& o, int colour) {
    for (const TraceResultElement& r : o.ctx->results)
        if (r.kind == ANSCHLUSS && colourAttribute(o, r.element) == colour) return true;
    return false;
}
// One line with the colour is enough; the network need not be coloured uniformly.
bool lineCarries(const Output& o, int colour) {
    for (const TraceResultElement& r : o.ctx->results)
        if (r.kind == LEITUNG && colourAttribute(o, r.element) == colour) return true;
    return false;
}

// The power paths from the network's stops towards the sources, marked ".pwrPath" on the lines' objects.
void markPowerPaths(const Output& o) {
    TraceContext* ctx = o.ctx;
    if (!ctx->pwrpath) return;
    // Loops over a copy, so records appended to ctx->results during the walk can neither
    // invalidate the loop nor become starting points themselves.
    for (const TraceResultElement& r : std::vector<TraceResultElement>(ctx->results)) {
        if (r.kind != STOP && r.kind != IMPULS && r.kind != DBSTOP_ON && r.kind != DBSTOP_OFF) continue;
        if (DBreturnPointerTyp(r.element) != PT_POINT) continue;
        DBPoint* at = static_cast<DBPoint*>(r.element);
        KnotCandidates c;
        DBPoint* path = nullptr;
        // A path starts only at a stop whose knot holds an element with a power path role. Other
        // stops are passed over, and for an IMPULS record this is worth a warning.
        if (!trace_findAtKnot(at, &path, ctx->pwrpath, ctx, c)) {
            if (r.kind == IMPULS)
                SYSprintError(r.element, 2, kModule, __LINE__, "Impulsspeisung nicht als Critical Path",
                              "Warnung");
            continue;
        }
        if (SYSglobalFlag(GF_DEBUG)) {
            PointSettings ps{};
            if (DBreturnPointSettings(at, &ps, 1) == 0) trace_debugMarker(ctx->wf, ps.x, ps.y, 6);
        }
        DBPoint* p = at;
        // The step limit ends the walk in a ring, where it would otherwise go round without end,
        // because lines already marked are not recognised.
        for (int step = 0; step < 1000 && p; ++step) {
            KnotCandidates nc;
            DBPoint* next = nullptr;
            for (DBPoint* n : trace_knotNeighbours(p, ctx, false, nc)) {
                if (n == p) continue;
                int bits = trace_directionBits(n);
                if (bits != 1 && bits != 2) continue;
                // A line without the direction attribute gives 0 here and fits neither case below,
                // so the walk does not enter it.
                int d = std::atoi(trace_attr(trace_objectOf(n), ctx->dirAttr).c_str());
                // Follows a line only against its stored direction, that is, back towards the
                // source. A neighbour with bits 2 needs the stored value 1, and one with bits 1
                // needs 2.
                if (!((bits == 2 && d == 1) || (bits == 1 && d == 2))) continue;
                KnotCandidates sc;
                DBPoint* S = nullptr;
                const TraceRoleEntry* db = trace_findAtKnot(n, &S, ctx->dbstop, ctx, sc);
                // A feeder role at the knot blocks this line unless the feeder passes or is fed by
                // impulse. The loop then tries the next neighbour rather than ending the path.
                if (db) {
                    FeederState st;
                    if (!trace_feederPasses(ctx, n, S, st, true, db) && !st.impulse) continue;
                }
                DBObject* obj = trace_objectOf(n);
                if (DBInfo* info = DBfindChangeInfoElement(obj, ".pwrPath", "1", -1, 1, 257))
                    DBsetSysflags(info, 0, 8);
                // Jumps to the far end of the line just marked, from where the next step looks at
                // the neighbours again.
                next = bits == 1 ? DBlastPointOfString(DBownerOfPoint(n))
                                 : DBfirstPointOfString(DBownerOfPoint(n));
                // Takes the first fitting neighbour only, so each stop yields one path without
                // branches. If none fits, next stays null and the walk ends.
                break;
            }
            p = next;
        }
    }
}

// Builds the text, stores it in the variable named by ResultALL if given, and then runs it as a
// command. The variable is set first so that the command can already read it. Without a user exit
// nothing happens, not even the variable.
void runUserExit(const Output& o, const char* userExit, int index, int colour) {
    if (!userExit) return;
    std::string text = trace_userExitText(o.ctx, userExit, index, colour);
    TraceContext* ctx = o.ctx;
    if (const char* name = SYShasValueSwitchText(ctx->argc, ctx->argv, "ResultALL")) {
        DBsetVariableText(ctx->wf, name, text.c_str(), 0);
    }
    if (const char* name = SYShasValueSwitchText(ctx->argc, ctx->argv, "ResultCPath")) {
        DBsetVariableText(ctx->wf, name, "NOT IMPLEMENTED", 0);
    }
    CommandResult r = SYSdispatchBefehl(ctx->wf, text.c_str());
    // A text result belongs to the caller and has to be freed here; its content is not used.
    if (CR_isText(r)) CR_free(r);
}

// Attaches the message to the first record's element, so with an empty record list there is
// nothing to report on and it returns.
void noFreeColour(const Output& o) {
    if (o.silent || o.ctx->results.empty()) return;
    SYSmessageEx(o.ctx->wf, kSection, 26, MSG_REPORT);
    std::string text = trace_messageText(28);
    SYSprintError(o.ctx->results.front().element, 2, kModule, __LINE__, "%s", "Warnung", text.c_str());
    if (o.debug) waitForLine(o.ctx);
}

} // namespace

// Joins the exit's name, the index, the colour and one group for each record into a single line.
// For index 3 and colour 7 it starts with the name and " 3 7 ", then a group such as "LEITUNG
// PTR_<hex> LEVEL/1,0.000000e+00". Index and colour may be -1, which means none was found.
std::string trace_userExitText(TraceContext* ctx, const char* userExit, int index, int colour) {
    char b[256];
    std::snprintf(b, sizeof b, " %d %d ", index, colour);
    std::string text = std::string(userExit) + b;
    for (const TraceResultElement& r : ctx->results) {
        text += ' ';
        // The blank has already been added, so a record of unknown kind leaves an extra blank but
        // no words.
        if (r.kind < 1 || r.kind > 11) continue;
        std::snprintf(b, sizeof b, "%s PTR_%lx LEVEL/%d,%e", trace_kindWord(r.kind),
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(r.element)), r.level,
                      r.key);
        text += b;
        // STRANG records carry three more fields: the number, the text and a fixed 0.
        if (r.kind == STRANG) {
            std::snprintf(b, sizeof b, " %d %s 0", r.bits, r.text.c_str());
            text += b;
        }
    }
    return text;
}

void trace_outputResult(TraceContext* ctx, int mode, const char* userExit) {
    // Preparation: a connection whose line was entered anyway is an open point inside the network.
    for (TraceResultElement& r : ctx->results) {
        if (r.kind != ANSCHLUSS) continue;
        DBString* s = lineOf(r.element);
        if (!s) continue;
        for (const TraceResultElement& l : ctx->results)
            if (l.kind == LEITUNG && lineOf(l.element) == s) {
                // The change of kind has to come before any colour search. Those searches treat
                // the colours of ANSCHLUSS records as taken, so otherwise the network would
                // collide with its own lines.
                r.kind = OFFEN_INNEN;
                break;
            }
    }
    Output o{ctx, {}};
    // Room for the count and 256 values, that is 128 ranges.
    int32_t buf[257];
    if (SYShasValueSwitchLongfield(ctx->argc, ctx->argv, "COLORS", buf, 257) && buf[0] > 0)
        o.colors.assign(buf, buf + 1 + buf[0]);
    else
        o.colors = {2, 1, 255};
    // Must follow the filling of the colour list, since the default is its first colour. The
    // PwrNoSource switch replaces it below.
    o.pwrNoSource = o.colourOf(0);
    int32_t v = 0;
    if (SYShasValueSwitchLong(ctx->argc, ctx->argv, "PwrNoSource", &v) > 0) o.pwrNoSource = v;
    if (const char* q = SYShasValueSwitchText(ctx->argc, ctx->argv, "QTX")) {
        o.qtx = q;
        // Remembers that the switch was present, since qtx has a default and cannot show it. MODE
        // 5 and MODE 6 take over an existing index only if QTX was given.
        o.qtxGiven = true;
    }
    if (const char* q = SYShasValueSwitchText(ctx->argc, ctx->argv, "COLOR_QTX")) o.colourQtx = q;
    o.silent = ctx->silent;
    o.debug = ctx->debug;
    o.tempQtx = SYShasSwitch(ctx->argc, ctx->argv, "TEMP_QTX") != 0;
    o.notUndef = SYShasSwitch(ctx->argc, ctx->argv, "NOTQTX_UNDEF_COLOR") != 0;
    // The number of sources affects the colour only if power source roles exist; without them a
    // count of 0 has no meaning here.
    bool pwrRoles = ctx->pwrsrc != nullptr;

    switch (mode) {
    // MODE 1 and MODE 4 show an index the network already has and never search for a new one. MODE
    // 1 sets display keys on the lines, MODE 4 writes colour attributes, directions and conflict
    // marks.
    case 1:
    case 4: {
        int index = existingIndex(o);
        int colour = -1;
        if (index < 0) {
            if (pwrRoles && ctx->sources == 0)
                colour = o.pwrNoSource;
            else if (pwrRoles && ctx->sources > 1 && ctx->pwrMultiSource != 0)
                colour = ctx->pwrMultiSource;
            // Without an index or a source rule, colour is still -1 and is written as such to mark
            // the network as undefined. NOTQTX_UNDEF_COLOR leaves the old attributes in place
            // instead.
            if (colour >= 0 || !o.notUndef) writeColour(o, colour);
        } else {
            // The index counts from 0 through the colour list, so with the default list of 1 to
            // 255 index 3 gives colour 4.
            colour = o.colourOf(index);
            if (mode == 1) {
                for (const TraceResultElement& r : ctx->results)
                    if (r.kind == LEITUNG)
                        if (DBString* s = lineOf(r.element)) setDisplayKey(s, colour, false);
            } else {
                // In MODE 4 the state of supply outranks the index: no source, or several with a
                // colour set for that case, replaces the colour just looked up. The index itself
                // stays and still goes to the user exit.
                if (pwrRoles && ctx->sources == 0)
                    colour = o.pwrNoSource;
                else if (pwrRoles && ctx->sources > 1 && ctx->pwrMultiSource != 0)
                    colour = ctx->pwrMultiSource;
                bool marked = false, headed = false;
                DBItem* first = nullptr;
                for (const TraceResultElement& r : ctx->results)
                    if (r.kind == LEITUNG) {
                        first = r.element;
                        break;
                    }
                for (const TraceResultElement& r : ctx->results) {
                    // A connected line with the same colour would make two networks look like one.
                    // Each such line is reported, while the network's own first line is named
                    // once, before the first of them.
                    if (r.kind != ANSCHLUSS || colourAttribute(o, r.element) != colour) continue;
                    if (!o.silent) {
                        conflictHeader(o, headed);
                        if (!marked && first) report27(o, first, index);
                        std::string text = trace_messageText(27, index);
                        char mark[64];
                        std::snprintf(mark, sizeof mark, " (!! %d !!)", index);
                        SYSprintError2(r.element, 2, kModule, __LINE__, (text + mark).c_str(), "Warnung",
                                       nullptr);
                    }
                    marked = true;
                }
                // The colour is written despite a conflict; the ".ERR" attribute then marks the
                // affected lines.
                writeColour(o, colour);
                if (marked)
                    for (const TraceResultElement& r : ctx->results)
                        if (r.kind == LEITUNG || (r.kind == KNOT && ctx->colKnots))
                            writeValue(o, r.element, ".ERR", "W1");
                writeDirections(o);
            }
        }
        if (ctx->pwrpath) {
            // Old marks go first, since markPowerPaths only adds marks and a path that no longer
            // exists would otherwise remain visible.
            for (const TraceResultElement& r : ctx->results)
                if (r.kind == LEITUNG)
                    if (DBObject* obj = trace_objectOf(r.element))
                        if (DBInfo* info = DBinfoElementOfObjectByName(obj, ".pwrPath"))
                            DBdeleteElement(info);
            markPowerPaths(o);
        }
        runUserExit(o, userExit, index, colour);
        break;
    }
    // MODE 2 and MODE 3 give an uncoloured network a display key that no connected line shows.
    // They work on display keys alone and do not run the user exit.
    case 2:
    case 3: {
        for (const TraceResultElement& r : ctx->results)
            if (r.kind == LEITUNG) {
                int k = displayKeyOf(r.element);
                // One line with a key from the list is enough for the network to count as
                // coloured. The return comes before the position is touched, so such a command
                // does not affect the next MODE 3.
                if (k >= 0 && SYSvalueIsInLongfield(k, o.list())) return;
            }
        int start = 0;
        if (mode == 2) {
            g_mode3Position = -1;
        } else {
            start = g_mode3Position + 1;
            // Wraps to the beginning once the list is used up. With the default list, position 254
            // is the last, so 255 gives colour 0 and the search starts at 0.
            if (o.colourOf(start) == 0) start = 0;
        }
        auto unused = [&](int i) {
            int c = o.colourOf(i);
            for (const TraceResultElement& r : ctx->results)
                if (r.kind == ANSCHLUSS && displayKeyOf(r.element) == c) return false;
            return true;
        };
        int chosen = -1;
        for (int i = start; chosen < 0 && o.colourOf(i) != 0; ++i)
            if (unused(i)) chosen = i;
        // Second round for MODE 3: the positions before the start, so that the whole list has been
        // tried before giving up.
        for (int i = 0; mode == 3 && chosen < 0 && i < start && o.colourOf(i) != 0; ++i)
            if (unused(i)) chosen = i;
        if (chosen < 0) {
            noFreeColour(o);
            return;
        }
        // MODE 2 stores its choice as well, so a following MODE 3 continues after it.
        g_mode3Position = chosen;
        int colour = o.colourOf(chosen);
        for (const TraceResultElement& r : ctx->results)
            if (r.kind == LEITUNG)
                if (DBString* s = lineOf(r.element)) setDisplayKey(s, colour, true);
        break;
    }
    // MODE 5 and MODE 6 try in turn: the colour for the supply state, the colour of an existing
    // index, a colour the network's lines already have, and a free one. They differ only in where
    // the last search starts.
    case 5:
    case 6: {
        if (pwrRoles && ctx->sources == 0) {
            writeColour(o, o.pwrNoSource);
            writeDirections(o);
            runUserExit(o, userExit, -1, o.pwrNoSource);
            return;
        }
        int colour = -1, index = -1;
        bool collision = false, fresh = false;
        if (ctx->sources > 1 && ctx->pwrMultiSource != 0 && pwrRoles) {
            colour = ctx->pwrMultiSource;
        } else if (o.qtxGiven) {
            int existing = existingIndex(o);
            if (existing >= 0) {
                int c = o.colourOf(existing);
                // The existing index is kept unless a connected line has its colour. In that case
                // collision moves the start of the following searches past offsetCollision; with
                // an offset of 10 they begin at position 11.
                if (connectedCarries(o, c))
                    collision = true;
                else {
                    colour = c;
                    index = existing;
                }
            }
        }
        if (colour < 0) {
            for (int i = collision ? ctx->offsetCollision + 1 : 1; o.colourOf(i) != 0; ++i) {
                int c = o.colourOf(i);
                // Prefers a colour that some line of the network already has, so that an extended
                // network keeps its colour where possible.
                if (lineCarries(o, c) && !connectedCarries(o, c)) {
                    colour = c;
                    index = i;
                    fresh = true;
                    break;
                }
            }
        }
        if (colour < 0) {
            int start;
            if (mode == 6) {
                start = g_mode6Position + 1;
                if (o.colourOf(start) == 0) start = 1;
            } else {
                start = collision ? ctx->offsetCollision + 1 : 1;
                // MODE 5 starts from the front each time. The reset is reached only when a search
                // is needed, and a hit below stores its position again.
                g_mode6Position = 0;
            }
            for (int i = start; o.colourOf(i) != 0; ++i)
                if (!connectedCarries(o, o.colourOf(i))) {
                    colour = o.colourOf(i);
                    index = i;
                    fresh = true;
                    g_mode6Position = i;
                    break;
                }
        }
        if (colour >= 0) {
            writeColour(o, colour);
            writeDirections(o);
        } else {
            noFreeColour(o);
        }
        // Stores the index, not the colour, on the STRANG objects. fresh is set only by the two
        // searches, so an index read from the network or a colour for several sources is not
        // written.
        if (fresh && ctx->createColQtx)
            for (const TraceResultElement& r : ctx->results)
                if (r.kind == STRANG)
                    DBmodifyAttributeValue(trace_objectOf(r.element), o.qtx.c_str(),
                                           std::to_string(index).c_str(), 1);
        // Runs after writeDirections, whose values it follows, and also when no colour was found.
        markPowerPaths(o);
        runUserExit(o, userExit, index, colour);
        break;
    }
    // MODE 7 only asks: it passes the first free position from 1 on and its colour to the user
    // exit and changes no element. If none is free both values are -1.
    case 7: {
        for (int i = 1; o.colourOf(i) != 0; ++i)
            if (!connectedCarries(o, o.colourOf(i))) {
                runUserExit(o, userExit, i, o.colourOf(i));
                return;
            }
        runUserExit(o, userExit, -1, -1);
        break;
    }
    default:
        break;
    }
}

} // namespace verfolg
