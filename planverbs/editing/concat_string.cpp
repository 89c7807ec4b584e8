// ConcatString: line strings that meet end to end joined into one new string of the open object. With
// "connect" the whole selection is joined as a knot network (CreateNet); otherwise the user picks a first
// string and the chain that continues it at both ends is followed, automatically or string by string
// ("/CST"), confirmed, and written as a new string; the source strings go unless "/noDel". Strings taken
// against their stored order are copied reversed, so arcs stay arcs. One undo step.
//
// Run by text, picks are "#P x y" lines on a string point, "#CLS" closes a side, "#EBD" ends a side, "#CON"
// breaks off; the confirmation is a yes or no line.
#include <cstring>
#include <string>
#include <vector>

#include "editing/constr.h"
#include "editing/edit_common.h"
#include "support/args.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr int kMostNames = 100;

struct QueueEntry {
    DBElement* string;
    int direction; // 0 as stored, -1 reversed
};

// The chain under construction, in order along the joined string; the front grows at the chain's start.
struct StringQueue {
    std::vector<QueueEntry> front; // reversed: the last entry is the chain's first string
    std::vector<QueueEntry> back;
    void concat_queuePushFront(DBElement* s, int d) { front.push_back({s, d}); }
    void concat_queuePushBack(DBElement* s, int d) { back.push_back({s, d}); }
    bool concat_queueIsEmpty() const { return front.empty() && back.empty(); }
    void clear() {
        front.clear();
        back.clear();
    }
    std::vector<QueueEntry> inOrder() const {
        std::vector<QueueEntry> all(front.rbegin(), front.rend());
        all.insert(all.end(), back.begin(), back.end());
        return all;
    }
};

struct Run {
    WorkFile* ctx;
    DBElement* result;
    StringQueue queue;
    int nam;
    double radius;
};

bool queued(Run& run, DBElement* s, bool tell) {
    for (const auto* side : {&run.queue.front, &run.queue.back})
        for (const QueueEntry& e : *side)
            if (e.string == s) {
                if (tell)
                    if (IOPipes* pipes = DBgetIOpipes(run.ctx)) IOwprintf(pipes, "%s\n", edit_text("ConcatString", 12));
                return true;
            }
    return false;
}

void concat_markString(WorkFile* ctx, DBElement* s, int style, bool endsOnly) {
    DBPoint* first = DBfirstPointOfString(s);
    DBPoint* last = DBlastPointOfString(s);
    for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
        if (endsOnly && p != first && p != last) continue;
        double x, y;
        if (edit_pointXY(p, x, y)) DBnewDisplayMarker(ctx, x, y, style);
    }
}

bool concat_isEndPoint(DBPoint* p) {
    DBElement* s = DBownerOfPoint(p);
    return s && (DBfirstPointOfString(s) == p || DBlastPointOfString(s) == p);
}

std::vector<DBPoint*> concat_endKnotsAt(Run& run, DBPoint* point) {
    std::vector<DBPoint*> kept;
    double x, y;
    if (!edit_pointXY(point, x, y)) return kept;
    std::vector<DBPoint*> hits(1000);
    int count = static_cast<int>(hits.size());
    DBidentifyObjectUsingKnots(run.ctx, x, y, run.radius, &count, hits.data(), IDK_STRINGS | IDK_EVERY_POINT, nullptr);
    for (int i = 0; i < count; ++i)
        if (concat_isEndPoint(hits[static_cast<std::size_t>(i)])) kept.push_back(hits[static_cast<std::size_t>(i)]);
    return kept;
}

int concat_countOtherEnds(Run& run, DBPoint* point) {
    std::vector<DBPoint*> at = concat_endKnotsAt(run, point);
    return at.empty() ? 0 : static_cast<int>(at.size()) - 1;
}

bool concat_touchesEnd(DBPoint* p, DBElement* t, DBElement* s) {
    if (!t || t == s) return false;
    DBPoint* f = DBfirstPointOfString(t);
    DBPoint* l = DBlastPointOfString(t);
    if (!f || !l || p == f || p == l) return false;
    return raba_samePoint(p, f) || raba_samePoint(p, l);
}

DBElement* concat_findContinuation(Run& run, DBPoint* p) {
    for (DBPoint* q : concat_endKnotsAt(run, p)) {
        if (q == p) continue;
        DBElement* s = DBownerOfPoint(q);
        if (queued(run, s, true) || s == run.result) continue;
        return s;
    }
    return nullptr;
}

DBElement* concat_pickString(WorkFile* ctx, const char* prompt, int* status) {
    double x = 0, y = 0;
    DBPoint* point = nullptr;
    int st = 0;
    int found = SYSidentifyCoordinate(ctx, &x, &y, &point, 0x1E0u | 0x200u | 0x08000000u, IDK_STRINGS, IDK_STRINGS,
                                      IDK_STRINGS, IDK_STRINGS, prompt, &st);
    if (status) *status = found && point ? 3 : st;
    DBElement* owner = found && point ? DBownerOfPoint(point) : nullptr;
    return owner && DBreturnPointerTyp(owner) == PT_STRING ? owner : nullptr;
}

// Takes T as the next string beyond P on one side: its far end becomes the side's end.
DBPoint* accept(Run& run, bool startSide, DBPoint* p, DBElement* t) {
    DBPoint* f = DBfirstPointOfString(t);
    DBPoint* l = DBlastPointOfString(t);
    DBPoint* far = raba_samePoint(f, p) ? l : f;
    concat_markString(run.ctx, t, 3, run.nam != 0);
    if (startSide)
        run.queue.concat_queuePushFront(t, far == l ? -1 : 0);
    else
        run.queue.concat_queuePushBack(t, far == f ? -1 : 0);
    return far;
}

// Follows the chain beyond P on one side (mode 1 automatic, 2 step by step): 1 or 0 when it stopped, -1 when
// the user broke off. A loop, not a recursion: a chain of many thousand strings needs no stack.
int traceSide(Run& run, bool startSide, DBPoint* p, int mode, bool close) {
    WorkFile* ctx = run.ctx;
    for (;; close = false) {
        int n = concat_countOtherEnds(run, p);
        DBElement* t = nullptr;
        if (n == 0) {
            SYSmessageShow(ctx, "ConcatString", 11);
            return 0;
        }
        if (n == 1 && mode == 1) {
            t = concat_findContinuation(run, p);
            if (!t) return 1;
        } else if (n == 1) {
            for (bool first = true; !t; first = false) {
                int status = 7;
                DBElement* picked = nullptr;
                if (!(close && first)) picked = concat_pickString(ctx, edit_text("ConcatString", 7), &status);
                if (status == 3) {
                    if (!concat_touchesEnd(p, picked, run.result)) {
                        SYSmessageShow(ctx, "ConcatString", 8);
                        continue;
                    }
                    if (queued(run, picked, true)) return 1;
                    t = picked;
                } else if (status == 7) {
                    t = concat_findContinuation(run, p);
                    if (!t) return 1;
                } else if (status == 8) {
                    return 0;
                } else {
                    run.queue.clear();
                    return -1;
                }
            }
        } else if (mode == 1) {
            SYSmessageShow(ctx, "ConcatString", 11);
            return 0;
        } else {
            // A branching knot: the user chooses the branch.
            int prompt = startSide && close ? 9 : 10;
            while (!t) {
                int status = 0;
                DBElement* picked = concat_pickString(ctx, edit_text("ConcatString", prompt), &status);
                if (status == 3) {
                    if (!concat_touchesEnd(p, picked, run.result)) {
                        SYSmessageShow(ctx, "ConcatString", 8);
                        continue;
                    }
                    if (queued(run, picked, true)) continue;
                    t = picked;
                } else if (status == 1 || status == 7) {
                    if (startSide) {
                        prompt = 9;
                    } else {
                        SYSmessageShow(ctx, "ConcatString", 9);
                    }
                } else if (status == 8) {
                    return 0;
                } else {
                    run.queue.clear();
                    return -1;
                }
            }
        }
        p = accept(run, startSide, p, t);
    }
}

// Copies the points of `source` into `target`, from its second point when `skipFirst`; in reverse order when
// `reversed`, each point then taking the link code of the point that followed it (the new first one code 3).
bool appendPoints(DBElement* target, DBElement* source, bool skipFirst, bool reversed) {
    std::vector<PointSettings> pts;
    for (DBPoint* p = DBfirstPointOfString(source); p; p = DBnextPointOfString(p)) {
        PointSettings s{};
        if (DBreturnPointSettings(p, &s, 1) != 0) break;
        pts.push_back(s);
    }
    std::size_t n = pts.size();
    for (std::size_t i = skipFirst ? 1 : 0; i < n; ++i) {
        PointSettings s = reversed ? pts[n - 1 - i] : pts[i];
        int link = reversed ? (i == 0 ? 3 : pts[n - i].linkCode) : s.linkCode;
        // z goes along with a point that carries it.
        double xyz[3] = {s.x, s.y, s.dimension != 0 ? s.z : 0.0};
        if (!DBaddPointExisting(target, xyz, link, s.pointSymbol, s.pointClass, s.dimension, 0, 0)) return false;
    }
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult ConcatString(int argc, char** argv, WorkFile* ctx) {
    std::vector<char*> words(argv, argv + argc);
    int n = argc;
    std::vector<char*> names(kMostNames + 1);
    int nameCount = 0;
    bool strict = false;
    std::string joinText;
    if (const char* v = SYShasValueSwitchText(argc, argv, "JOINQTX")) {
        joinText = v;
        // More names than the room are not taken: the split stops at the room.
        std::vector<char*> all(joinText.size() + 2);
        int got = edit_splitWords(joinText.data(), ",", all.data());
        nameCount = got > kMostNames ? kMostNames : got;
        for (int i = 0; i < nameCount; ++i)
            names[static_cast<std::size_t>(i)] = all[static_cast<std::size_t>(i)];
        strict = !SYShasSwitch(argc, argv, "force");
    }
    if (SYShasSwitch(argc, argv, "connect")) return CreateNet(ctx, names.data(), nameCount, strict);
    int dky = 0, nam = 0, step = 0, keep = 0, help = 0;
    bool dkyGiven = args_takeInt(&n, words.data(), "DKY/", &dky, DBgetVariableLong(ctx, "DKY", 0, 8)) != 0;
    args_takeInt(&n, words.data(), "NAM/", &nam, DBgetVariableLong(ctx, "NAM", 0, 8));
    args_takeFlag(&n, words.data(), "/CST", &step);
    args_takeFlag(&n, words.data(), "/noDel", &keep);
    args_takeFlag(&n, words.data(), "/H", &help);
    if (help) {
        SYSmessageShow(ctx, "ConcatString", 999);
        return 0;
    }
    args_print(n, words.data(), edit_text("ConcatString", 2), ctx);
    raba_takeToleranceFromPlan(ctx);
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSmessageShow(ctx, "ConcatString", 4);
        return 0;
    }
    int status = 0;
    DBElement* first = concat_pickString(ctx, edit_text("ConcatString", 1), &status);
    if (!first) {
        SYSmessageShow(ctx, "ConcatString", 5);
        return 0;
    }
    if (!edit_prepareObject(ctx, object) || !edit_prepareElement(ctx, first)) return 0;
    Run run{ctx, nullptr, {}, nam, 0.00005};
    PlanSettings ps{};
    if (DBPlan* plan = DBgetOpenPlan(ctx); plan && DBreturnPlanSettings(plan, &ps, 1) == 0) run.radius = ps.resolution / 2;
    if (!(run.radius > 0)) run.radius = 1e-9;
    StringSettings fs{};
    DBreturnStringSettings(static_cast<DBString*>(first), &fs, 1);
    concat_markString(ctx, first, 3, nam != 0);
    run.result = DBaddString(object, 1, dkyGiven ? dky : fs.dky, fs.dka);
    if (!run.result) return 0;
    DBPoint* f = DBfirstPointOfString(first);
    DBPoint* l = DBlastPointOfString(first);
    int a = concat_countOtherEnds(run, f), b = concat_countOtherEnds(run, l);
    if (a + b < 1) {
        DBdeleteElement(run.result);
        SYSmessageShow(ctx, "ConcatString", 6);
        return 0;
    }
    run.queue.concat_queuePushBack(first, 0);
    int rs = 0, re = 0;
    if (!step) {
        if (a) rs = traceSide(run, true, f, 1, false);
        if (b) re = traceSide(run, false, l, 1, false);
    } else {
        for (bool done = false; !done;) {
            DBElement* t = concat_pickString(ctx, edit_text("ConcatString", 7), &status);
            if (status == 3 && t) {
                if (concat_touchesEnd(f, t, run.result)) {
                    DBPoint* tf = DBfirstPointOfString(t);
                    DBPoint* tl = DBlastPointOfString(t);
                    DBPoint* far = raba_samePoint(tf, f) ? tl : tf;
                    concat_markString(ctx, t, 3, nam != 0);
                    run.queue.concat_queuePushFront(t, raba_samePoint(tl, f) ? 0 : -1);
                    f = far;
                    rs = traceSide(run, true, f, 2, false);
                } else if (concat_touchesEnd(l, t, run.result)) {
                    DBPoint* tf = DBfirstPointOfString(t);
                    DBPoint* tl = DBlastPointOfString(t);
                    l = raba_samePoint(tf, l) ? tl : tf;
                    run.queue.concat_queuePushBack(t, l == tl ? 0 : -1);
                    concat_markString(ctx, t, 3, nam != 0);
                    re = traceSide(run, false, l, 2, false);
                } else {
                    SYSmessageShow(ctx, "ConcatString", 8);
                    continue;
                }
                done = true;
            } else if (status == 3) {
                SYSmessageShow(ctx, "ConcatString", 5);
                SYSmessageShow(ctx, "ConcatString", 1);
            } else if (status == 7) {
                if (a) rs = traceSide(run, true, f, 2, true);
                if (b) re = traceSide(run, false, l, 2, true);
                done = true;
            } else if (status == 8) {
                continue;
            } else {
                DBdeleteElement(run.result);
                return 0;
            }
        }
    }
    if (run.queue.concat_queueIsEmpty() || rs == -1 || re == -1) {
        DBdeleteElement(run.result);
        return 0;
    }
    if (!keep)
        for (const QueueEntry& e : run.queue.inOrder())
            if (!edit_planWritable(ctx, DBownerOfElement(e.string))) {
                DBdeleteElement(run.result);
                return 0;
            }
    int answer = IOyesNo3(ctx, edit_text("ConcatString", 3), 1, 0, "constr", __LINE__, 0);
    if (answer != 1) {
        DBdeleteElement(run.result);
        return 0;
    }
    bool firstEntry = true;
    for (const QueueEntry& e : run.queue.inOrder()) {
        if (e.direction == -1) {
            StringSettings ss{};
            DBreturnStringSettings(static_cast<DBString*>(e.string), &ss, 1);
            DBElement* temp = DBaddString(object, ss.dimension, ss.dky, ss.dka);
            if (temp) {
                appendPoints(temp, e.string, false, true);
                appendPoints(run.result, temp, !firstEntry, false);
                DBdeleteElement(temp);
            }
        } else {
            appendPoints(run.result, e.string, !firstEntry, false);
        }
        firstEntry = false;
        if (!keep) {
            edit_prepareElement(ctx, e.string);
            DBdeleteElement(e.string);
        }
    }
    DBsetOpenElement(ctx, run.result);
    return 0;
}
