// DiffLouAndWF: finds objects that agree within a tolerance (DBcompTwoObjects), in three modes:
// - file mode: each object of a LOU file (FILE/, else every "*.DAT" of PLM$DATA) is read into the special
// plan
//   "Spezialplan" of segment 65000 and compared with the selected objects; a selected object that has a
//   partner gets key K (KEY/, default 40000) and the partner leaves the special plan, so that the plan keeps
//   exactly the LOU objects without partner, each with key K + 1;
// - OBJ: the open object against every selected object; ALL: the selected objects among themselves, sorted by
//   their left edge so that only objects whose x extents meet (within the tolerance) and whose key sums agree
//   are compared. The matches are selected, deleted (asked, or FORCE) or only highlighted (PTR).
// The special segment is made anew at every call and is the session's own: it is neither saved nor undone.
// The keys added to work-file objects and the deletions are one undo step. isLineUnderLine belongs here and
// does nothing.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "compare.h"
#include "editing/edit_common.h"
#include "editing/lou.h"
#include "support/args.h"
#include "support/files.h"

namespace {
constexpr const char* kSection = "CmpLouDB";
constexpr int kSpecialSegment = 65000;

enum Action : int { kDelete = 0x01, kForce = 0x02, kSelect = 0x04, kPointer = 0x08, kBoth = 0x20 };

struct Comparison {
    double tolerance = 0.01;
    uint32_t flags = 0;
    int noAngle = 0;
    const char* ignore = nullptr;
    const char* better = nullptr;
    int compare(DBObject* a, DBObject* b) const {
        return DBcompTwoObjects(a, b, tolerance, flags, noAngle, ignore, better);
    }
};

void print(WorkFile* ctx, const char* text) {
    if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s", text);
}

DBSegment* diff_makeSpecialSegment(WorkFile* ctx) {
    if (DBSegment* old = DBsegmentFromID(ctx, kSpecialSegment)) DBdeleteSegment(old);
    return DBaddSegment(ctx, kSpecialSegment);
}

DBPlan* diff_makeSpecialPlan(DBSegment* segment) {
    if (!segment) return nullptr;
    DBPlan* plan = DBaddPlan(segment, "Spezialplan", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0,
                             3, "LOU", 1.0);
    if (plan) DBsetSysflags(plan, 0, SYSF_VOLATILE);
    return plan;
}

DBPlan* diff_findPlanByName(WorkFile* ctx, const char* name) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
        if (DBPlan* p = DBplanOfSegmentByName(s, name)) return p;
    return nullptr;
}

// The next entry of a ';' list, at most 255 characters; false after the last one (or at a longer entry).
bool diff_nextListEntry(const std::string& list, std::size_t& at, std::string& entry) {
    if (at >= list.size()) return false;
    std::size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    entry = list.substr(at, end - at);
    at = end + 1;
    return entry.size() < 255;
}

bool diff_markObject(WorkFile* ctx, DBObject* object, int16_t key) {
    if (!edit_prepareObject(ctx, object)) return false;
    return DBaddObjectKeys(object, key) == 0;
}

// One LOU file against the selection; false when it cannot be opened or read.
bool diff_compareLouFile(WorkFile* ctx, const char* path, DBPlan* special, int16_t found, int16_t alone,
                         const Comparison& cmp) {
    LouFile file;
    std::string why;
    if (!lou_open(path, file, why)) {
        SYSmessageShow(ctx, kSection, 2, path);
        return false;
    }
    LouValue head;
    for (;;) {
        int k = lou_readKeyword(file);
        if (k == LOU_EOF) break;
        if (k == LOU_H || k == LOU_H1) {
            lou_readValueText(file, head);
            if (!diff_findPlanByName(ctx, head.name.c_str())) {
                print(ctx, "\n");
                SYSmessageShow(ctx, kSection, 3, head.name.c_str());
            }
        } else if (k == LOU_H3) {
            lou_readHeader(file);
        } else if (k == LOU_O) {
            DBObject* lou = nullptr;
            lou_readObject(ctx, file, special, &lou, head);
            if (!lou) continue;
            bool taken = false, deleted = false;
            for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o && !taken && DBcast<DBPlan>(special);
                 o = DBnextObjectOfSelectionList(o)) {
                if (o == lou || cmp.compare(lou, o) != 0) continue;
                if (!deleted && DBdeleteObjectReal(lou) == 0) deleted = taken = true;
                diff_markObject(ctx, o, found);
            }
            if (!deleted) DBaddObjectKeys(lou, alone);
        }
    }
    return true;
}

CommandResult diff_fileMode(WorkFile* ctx, int argc, char** argv, DBPlan* special, int key,
                            const Comparison& cmp) {
    auto found = static_cast<int16_t>(static_cast<uint16_t>(key)),
         alone = static_cast<int16_t>(static_cast<uint16_t>(key + 1));
    char value[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$DATA", value, "", 8);
    char name[256] = "";
    long read = 0;
    if (args_takeText(&argc, argv, "FILE/", name, "", sizeof name)) {
        char path[CORE_PATH_MAX] = "";
        if (*name && SYSfullPath("PLM$DATA", "", name, ".DAT", path, DBgetPath(20), value, 0) == 0 &&
            diff_compareLouFile(ctx, path, special, found, alone, cmp)) {
            read = 1;
            print(ctx, ".\n");
        } else if (!*path) {
            SYSmessageShow(ctx, kSection, 2, name);
        }
    } else {
        std::string directory = *value ? value : DBgetPath(20);
        if (!directory.empty() && directory.back() != '/' && directory.back() != '\\' &&
            directory.back() != ';')
            directory += '/';
        char* list = util_findAllFiles(directory.c_str(), "*.DAT", 1);
        std::string files = list ? list : "";
        Free(list);
        if (files.empty()) {
            SYSmessageShow(ctx, kSection, 1);
        } else {
            std::size_t at = 0;
            std::string entry;
            while (diff_nextListEntry(files, at, entry)) {
                if (entry.empty()) continue;
                if (diff_compareLouFile(ctx, entry.c_str(), special, found, alone, cmp)) {
                    ++read;
                    print(ctx, ".");
                }
            }
            print(ctx, "\n");
        }
    }
    SYSmessageShow(ctx, kSection, 4, static_cast<int>(read));
    return CR_fromLong(read);
}

struct FoundList {
    std::vector<DBObject*> items;
    std::unordered_set<DBObject*> seen;
    bool add(DBObject* o) {
        if (!seen.insert(o).second) return false;
        items.push_back(o);
        return true;
    }
};

// Deletes an object with its set elements and set entries (each kind at most 1000 times).
void diff_deleteWithSets(WorkFile* ctx, DBObject* o) {
    if (!edit_prepareObject(ctx, o)) return;
    for (int i = 0; i < 1000; ++i)
        if (DBSet* s = DBfirstSetElementOfObject(o); !s || DBdeleteElement(s) != 0) break;
    for (int i = 0; i < 1000; ++i)
        if (DBSetMaster* s = DBfirstMasterElementOfObject(o); !s || DBdeleteElement(s) != 0) break;
    for (int i = 0; i < 1000; ++i)
        if (DBSetMember* s = DBfirstMemberElementOfObject(o); !s || DBdeleteElement(s) != 0) break;
    if (int r = DBdeleteObject(o); r != 0) SYSerrorMessage(ctx, r);
}

void diff_deleteObject(WorkFile* ctx, DBObject* o) {
    if (!edit_planWritable(ctx, o)) return;
    if (int r = DBdeleteObject(o); r != 0) SYSerrorMessage(ctx, r);
}

// The action over the found list: select, delete (asked unless FORCE) or nothing (PTR). `askedDeletesSets`:
// an answer Yes deletes the set entries as FORCE does (the ALL mode).
void diff_act(WorkFile* ctx, int action, FoundList& list, bool emptySelects, bool askedDeletesSets) {
    if (action & kSelect) {
        if (list.items.empty() && !emptySelects)
            DBdeselectAll(ctx);
        else
            DBselectObjectsByObjectlist(ctx, SEL_NEW, list.items.data(), static_cast<int>(list.items.size()));
        return;
    }
    if (!(action & kDelete)) return;
    for (std::size_t i = list.items.size(); i-- > 0;) {
        DBObject* o = list.items[i];
        DBhighlight(o, 4);
        if (action & kForce) {
            diff_deleteWithSets(ctx, o);
            continue;
        }
        if (IOyesNo2(ctx, kSection, 5, 1, 0) != 1) continue;
        if (askedDeletesSets)
            diff_deleteWithSets(ctx, o);
        else
            diff_deleteObject(ctx, o);
    }
}

CommandResult diff_compareWithObject(WorkFile* ctx, int action, const Comparison& cmp) {
    DBObject* open = DBgetOpenObject(ctx);
    if (!open) {
        SYSmessageShow(ctx, kSection, 6);
        return 0;
    }
    DBhighlight(open, 2);
    FoundList list;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        if (o != open && cmp.compare(open, o) == 0) list.add(o);
    if ((action & kBoth) && !list.items.empty()) list.add(open);
    diff_act(ctx, action, list, false, false);
    return 0;
}

struct SortRecord {
    DBObject* object;
    long keySum;
    double left, right;
};

bool diff_compareByLeftEdge(const SortRecord& a, const SortRecord& b) {
    return a.left < b.left;
}

CommandResult diff_findDuplicates(WorkFile* ctx, int action, const Comparison& cmp) {
    std::vector<SortRecord> records;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        int16_t keys[100];
        int count = 100;
        long sum = 0;
        if (DBreturnObjectKeys(o, &count, keys) == 0)
            for (int i = 0; i < count; ++i)
                sum += keys[i];
        ObjectSettings s{};
        DBreturnObjectSettings(o, &s, 1);
        // Objects without graphics have no extent: they sort last and meet only each other.
        if (!(s.xmax >= s.xmin)) s.xmin = s.xmax = HUGE_VAL;
        records.push_back({o, sum, s.xmin, s.xmax});
    }
    if (records.empty()) return 0;
    std::sort(records.begin(), records.end(), diff_compareByLeftEdge);
    uint32_t echo = getEcho(ctx);
    FoundList list;
    int total = static_cast<int>(records.size()), done = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SortRecord& o = records[i];
        ++done;
        bool newMatch = false;
        for (std::size_t j = i + 1; j < records.size(); ++j) {
            const SortRecord& c = records[j];
            if (c.keySum != o.keySum) continue;
            // Extents that agree within the tolerance still meet.
            if (c.left > o.right + cmp.tolerance) break;
            int r = cmp.compare(o.object, c.object);
            if (r == 0 || r == 2)
                newMatch = list.add(c.object) || newMatch;
            else if (r == 3)
                newMatch = list.add(o.object) || newMatch;
        }
        if ((action & kBoth) && newMatch) list.add(o.object);
        if (echo & ECHO_VERBOSE) print(ctx, (echo & ECHO_SILENT) ? "." : ".\n");
        if (!(echo & ECHO_SILENT) && done % 1024 == 0)
            SYSmessageShow(ctx, "CheckLou", 1, done, static_cast<int>(list.items.size()), total);
    }
    diff_act(ctx, action, list, true, true);
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult DiffLouAndWF(int argc, char** argv, WorkFile* ctx) {
    DBPlan* special = diff_makeSpecialPlan(diff_makeSpecialSegment(ctx));
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, kSection, 999);
        return 0;
    }
    Comparison cmp;
    if (SYShasSwitch(argc, argv, "NOSETS")) cmp.flags |= COMP_NO_SETS;
    bool both = SYShasSwitch(argc, argv, "BOTH");
    if (SYShasValueSwitchDouble(argc, argv, "TOLERANCE", &cmp.tolerance) && !(cmp.tolerance >= 0)) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 0;
    }
    if (SYShasSwitch(argc, argv, "NOQTX")) cmp.flags |= COMP_NO_ATTRIBUTES;
    if (SYShasSwitch(argc, argv, "GETBETTER")) cmp.flags |= COMP_GET_BETTER;
    cmp.ignore = SYShasValueSwitchText(argc, argv, "IGNORE");
    cmp.better = SYShasValueSwitchText(argc, argv, "BETTER");
    if (!SYShasSwitch(argc, argv, "CHECK")) {
        SYSmessageShow(ctx, kSection, 999);
        return 0;
    }
    if (both && ((cmp.flags & COMP_GET_BETTER) || cmp.better)) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 0;
    }
    std::vector<char*> words(argv, argv + argc);
    words.push_back(nullptr);
    int n = argc;
    int key = 40000;
    args_takeInt(&n, words.data(), "KEY/", &key, 40000);
    // Keys are 16-bit words: 40000 is stored as the word 0x9C40.
    if (key < -32768 || key > 65534) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 0;
    }
    cmp.noAngle = SYShasSwitch(n, words.data(), "NOANGLE") ? 1 : 0;
    int action = SYShasSwitch(n, words.data(), "SEL") ? kSelect
                 : SYShasSwitch(n, words.data(), "DEL")
                     ? kDelete | (SYShasSwitch(n, words.data(), "FORCE") ? kForce : 0)
                 : SYShasSwitch(n, words.data(), "PTR") ? kPointer
                                                        : kSelect;
    if (both) action |= kBoth;
    if (SYShasSwitch(n, words.data(), "OBJ")) return diff_compareWithObject(ctx, action, cmp);
    if (SYShasSwitch(n, words.data(), "ALL")) return diff_findDuplicates(ctx, action, cmp);
    if (!special) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 0;
    }
    return diff_fileMode(ctx, n, words.data(), special, key, cmp);
}

TERVALO_EXPORT CommandResult isLineUnderLine(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    (void)ctx;
    return 0;
}
