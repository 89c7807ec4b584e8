// JoinObjects: merges objects of the selection that belong together by the values of their attributes.
// Sources carry one of the "SrcKey" keys and their joining value in the attribute "srcQtx"; their elements go
// into a destination, and the source is deleted. The mode follows from the switches given:
// 1. JoinKey, JoinSrcQtx, JoinDestQtx, DestKey, destQtx: a linking object ties a source to a destination;
// 2. DestKey, destQtx, srcQTXisPart: a destination's value lists the values of its sources (appendAttr/
//    appends attributes of that name to the destination's value);
// 3. DestKey, destQtx: a source goes into the first destination of equal value (in value order);
// 4. otherwise the sources of equal value are merged into the first of them (the others stay, empty).
// Sources without partner stay as they are. A plan that may not be written keeps its objects (with a
// message); the whole run is one undo step.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editing/edit_common.h"
#include "editing/info_text.h"

namespace {
constexpr const char* kSection = "Join";
constexpr int kKeyRoom = 201;              // count and up to 100 (from, to) pairs
constexpr std::size_t kJoinedLimit = 2044; // characters of an appended attribute value

struct KeyList {
    int16_t list[kKeyRoom] = {0};
    bool given = false;
    void read(int argc, char** argv, const char* name) {
        given = SYShasValueSwitchShortfield(argc, argv, name, list, kKeyRoom) && list[0] > 0;
    }
};

bool join_objectHasKey(DBObject* object, const KeyList& keys) {
    int16_t k[100];
    int count = 100;
    if (DBreturnObjectKeys(object, &count, k) != 0) return false;
    for (int i = 0; i < count; ++i)
        if (SYSvalueIsInShortfield(k[i], keys.list)) return true;
    return false;
}

// The attribute's value; false when the object has no such attribute.
bool join_value(DBObject* object, const char* name, std::string& value) {
    MemText buffer;
    if (SYSmemMerkerMake(&buffer) != 0) return false;
    bool found = DBreturnAttributeValue(object, name, &buffer) == 0;
    value = found && buffer.text ? std::string(buffer.text) : std::string();
    SYSmemMerkerRemove(&buffer);
    return found;
}

bool join_sameAttributeValue(DBObject* a, DBObject* b, const char* nameA, const char* nameB) {
    std::string va, vb;
    return join_value(a, nameA, va) && join_value(b, nameB, vb) && va == vb;
}

std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

struct Options {
    const char* srcQtx = nullptr;
    bool ignoreObjectAttributes = false;
    const char* elementAttribute = nullptr; // "addelemattr"
    const char* appendAttribute = nullptr;  // "appendAttr"
};

void join_addAttribute(WorkFile* ctx, DBObject* object, const std::string& name, const std::string& value,
                       bool append) {
    DBInfo* old = DBinfoElementOfObjectByName(object, name.c_str());
    if (!old) {
        DBaddInfo(object, name.c_str(), value.c_str(), static_cast<int>(value.size() + 1), 1);
        return;
    }
    if (!append) return;
    edit_InfoText existing;
    if (!edit_readInfoText(old, existing)) return;
    std::string joined = existing.value + "," + value;
    // A value that would grow beyond the bound is left as it was rather than cut.
    if (characters(joined) > kJoinedLimit) {
        SYSmessageShow(ctx, kSection, 3, existing.name.c_str());
        return;
    }
    if (DBdeleteElement(old) != 0) return;
    if (!DBaddInfo(object, existing.name.c_str(), joined.c_str(), static_cast<int>(joined.size() + 1), 1))
        DBaddInfo(object, existing.name.c_str(), existing.value.c_str(),
                  static_cast<int>(existing.value.size() + 1), 1);
}

bool graphical(DBElement* e) {
    switch (DBreturnPointerTyp(e)) {
    case PT_STRING:
    case PT_TEXT:
    case PT_SYMBOL:
    case PT_POINTELEMENT:
    case PT_RASTER:
        return true;
    default:
        return false;
    }
}

bool copyable(DBElement* e) {
    return graphical(e) || DBreturnPointerTyp(e) == PT_INFO;
}

DBElement* copyInto(DBElement* e, DBObject* target) {
    return DBcopyElement(e, target, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1);
}

// The copies made for one source: when one cannot be made, those made are taken back and the source stays
// whole, so that nothing is lost.
struct CopyRun {
    DBObject* target;
    std::vector<DBElement*> made;
    bool ok = true;
    DBElement* copy(DBElement* e) {
        DBElement* c = ok ? copyInto(e, target) : nullptr;
        if (c)
            made.push_back(c);
        else
            ok = false;
        return c;
    }
    bool finish() {
        if (!ok)
            for (DBElement* c : made)
                DBdeleteElement(c);
        return ok;
    }
};

bool copyAll(DBObject* source, DBObject* target) {
    CopyRun run{target};
    for (DBElement* e = DBfirstElementOfObject(source); e && run.ok; e = DBnextElementOfObject(e))
        if (copyable(e)) run.copy(e);
    return run.finish();
}

// The copy choice of the modes 2 and 3: everything, the graphics only, or the graphics each with the source's
// attributes of one name ("*": all) as information records.
bool join_copyByChoice(DBObject* source, DBObject* target, const Options& o) {
    if (!o.ignoreObjectAttributes && !o.elementAttribute) return copyAll(source, target);
    std::vector<edit_InfoText> attributes;
    if (o.elementAttribute)
        for (DBInfo* i = DBfirstInfoElementOfObject(source); i; i = DBnextInfoElementOfObject(i)) {
            edit_InfoText a;
            if (edit_readInfoText(i, a) && (std::strcmp(o.elementAttribute, "*") == 0 ||
                                            SYSstrcasecmp(a.name.c_str(), o.elementAttribute) == 0))
                attributes.push_back(a);
        }
    CopyRun run{target};
    for (DBElement* e = DBfirstGraphicalElementOfObject(source); e && run.ok;
         e = DBnextGraphicalElementOfObject(e)) {
        DBElement* copy = run.copy(e);
        if (!copy) break;
        for (const edit_InfoText& a : attributes)
            DBaddInformationRecord(copy, a.name.c_str(), a.value.c_str(),
                                   static_cast<int>(a.value.size() + 1));
    }
    return run.finish();
}

// Both objects may be changed: the destination receives, the source is deleted afterwards.
bool join_prepare(WorkFile* ctx, DBObject* source, DBObject* destination) {
    return source != destination && edit_planWritable(ctx, source) && edit_prepareObject(ctx, destination);
}

struct JoinEntry {
    DBObject* object;
    std::string value;
};

bool byValue(const JoinEntry& a, const JoinEntry& b) {
    return std::strcmp(a.value.c_str(), b.value.c_str()) < 0;
}

int join_countSelection(WorkFile* ctx) {
    return DBcountSelectedObjects(ctx);
}

void join_throughLinks(WorkFile* ctx, const KeyList& src, const KeyList& link, const KeyList& dest,
                       const char* srcQtx, const char* linkSrcQtx, const char* linkDestQtx,
                       const char* destQtx) {
    std::vector<DBObject*> done;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o;) {
        DBObject* following = DBnextObjectOfSelectionList(o);
        if (join_objectHasKey(o, src)) {
            DBObject* l = DBfirstObjectOfSelectionList(ctx);
            for (; l; l = DBnextObjectOfSelectionList(l))
                if (join_objectHasKey(l, link) && join_sameAttributeValue(l, o, linkSrcQtx, srcQtx)) break;
            DBObject* d = l ? DBfirstObjectOfSelectionList(ctx) : nullptr;
            for (; d; d = DBnextObjectOfSelectionList(d))
                if (join_objectHasKey(d, dest) && join_sameAttributeValue(d, l, destQtx, linkDestQtx)) break;
            // A destination that is the source itself receives nothing and loses nothing.
            if (d && join_prepare(ctx, o, d) && copyAll(o, d)) done.push_back(o);
        }
        // The source goes once the walk has moved past it.
        for (DBObject* s : done)
            DBdeleteObject(s);
        done.clear();
        o = following;
    }
}

std::vector<JoinEntry> join_sourceTable(WorkFile* ctx, const KeyList& src, const char* srcQtx,
                                        bool needInfo) {
    std::vector<JoinEntry> table;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        if (!join_objectHasKey(o, src)) continue;
        if (needInfo && !DBinfoElementOfObjectByName(o, srcQtx)) continue;
        std::string v;
        if (!join_value(o, srcQtx, v) && !needInfo) continue;
        table.push_back({o, v});
    }
    return table;
}

void join_listedValues(WorkFile* ctx, const KeyList& src, const KeyList& dest, const char* destQtx,
                       const Options& opt) {
    std::vector<JoinEntry> sources = join_sourceTable(ctx, src, opt.srcQtx, true);
    if (sources.empty()) return;
    std::stable_sort(sources.begin(), sources.end(), byValue);
    for (DBObject* d = DBfirstObjectOfSelectionList(ctx); d; d = DBnextObjectOfSelectionList(d)) {
        if (join_objectHasKey(d, src) || !join_objectHasKey(d, dest) ||
            !DBinfoElementOfObjectByName(d, destQtx))
            continue;
        std::string list;
        join_value(d, destQtx, list);
        std::string copy = list;
        char* cursor = copy.data();
        while (char* word = SYSstrtok(&cursor, " ,\r\n", nullptr)) {
            if (!*word) continue;
            auto at = std::lower_bound(sources.begin(), sources.end(), JoinEntry{nullptr, word}, byValue);
            while (at != sources.end() && at->value == word && !at->object)
                ++at;
            if (at == sources.end() || at->value != word || !join_prepare(ctx, at->object, d)) continue;
            DBObject* s = at->object;
            if (opt.appendAttribute) {
                CopyRun run{d};
                for (DBElement* e = DBfirstGraphicalElementOfObject(s); e && run.ok;
                     e = DBnextGraphicalElementOfObject(e))
                    run.copy(e);
                if (!run.finish()) continue;
                for (DBInfo* i = DBfirstInfoElementOfObject(s); i; i = DBnextInfoElementOfObject(i)) {
                    edit_InfoText a;
                    if (edit_readInfoText(i, a))
                        join_addAttribute(ctx, d, a.name, a.value,
                                          SYSstrcasecmp(a.name.c_str(), opt.appendAttribute) == 0);
                }
            } else if (!join_copyByChoice(s, d, opt)) {
                continue;
            }
            DBdeleteObject(s);
            at->object = nullptr;
        }
    }
}

void join_mergeTables(WorkFile* ctx, std::vector<JoinEntry>& sources, std::vector<JoinEntry>& destinations,
                      const Options& opt) {
    std::size_t j = 0;
    for (JoinEntry& s : sources) {
        while (j < destinations.size() && std::strcmp(s.value.c_str(), destinations[j].value.c_str()) > 0)
            ++j;
        if (j == destinations.size()) break;
        if (s.value != destinations[j].value || !join_prepare(ctx, s.object, destinations[j].object))
            continue;
        if (join_copyByChoice(s.object, destinations[j].object, opt)) DBdeleteObject(s.object);
    }
}

void join_equalValues(WorkFile* ctx, const KeyList& src, const KeyList& dest, const char* destQtx,
                      const Options& opt) {
    std::vector<JoinEntry> sources, destinations;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        std::string v;
        if (join_objectHasKey(o, src)) {
            join_value(o, opt.srcQtx, v);
            sources.push_back({o, v});
        } else if (join_objectHasKey(o, dest)) {
            join_value(o, destQtx, v);
            destinations.push_back({o, v});
        }
    }
    if (sources.empty() || destinations.empty()) return;
    std::stable_sort(sources.begin(), sources.end(), byValue);
    std::stable_sort(destinations.begin(), destinations.end(), byValue);
    join_mergeTables(ctx, sources, destinations, opt);
}

void join_groupEqualValues(WorkFile* ctx, const KeyList& src, const char* srcQtx) {
    std::vector<JoinEntry> table = join_sourceTable(ctx, src, srcQtx, false);
    std::stable_sort(table.begin(), table.end(), byValue);
    for (std::size_t run = 0; run < table.size();) {
        std::size_t end = run + 1;
        while (end < table.size() && table[end].value == table[run].value)
            ++end;
        DBObject* first = table[run].object;
        for (std::size_t k = run + 1; k < end; ++k) {
            DBObject* other = table[k].object;
            if (!edit_prepareObject(ctx, other) || !edit_prepareObject(ctx, first)) continue;
            for (DBElement* e = DBfirstElementOfObject(other); e;) {
                DBElement* following = DBnextElementOfObject(e);
                if (copyable(e) && copyInto(e, first)) DBdeleteElement(e);
                e = following;
            }
        }
        run = end;
    }
}
} // namespace

TERVALO_EXPORT CommandResult JoinObjects(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 1,
                     (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? MSG_WINDOW
                                                                               : MSG_HELP_CONSOLE);
        return 0;
    }
    KeyList src, link, dest;
    src.read(argc, argv, "SrcKey");
    Options opt;
    opt.srcQtx = SYShasValueSwitchText(argc, argv, "srcQtx");
    if (!src.given || !opt.srcQtx || !*opt.srcQtx) {
        SYSmessageEx(ctx, kSection, 2, MSG_ERROR, nullptr);
        return 1;
    }
    opt.ignoreObjectAttributes = SYShasSwitch(argc, argv, "ignoreobjattr");
    opt.elementAttribute = SYShasValueSwitchText(argc, argv, "addelemattr");
    link.read(argc, argv, "JoinKey");
    dest.read(argc, argv, "DestKey");
    const char* linkSrcQtx = SYShasValueSwitchText(argc, argv, "JoinSrcQtx");
    const char* linkDestQtx = SYShasValueSwitchText(argc, argv, "JoinDestQtx");
    const char* destQtx = SYShasValueSwitchText(argc, argv, "destQtx");
    if (link.given && linkSrcQtx && dest.given && destQtx && linkDestQtx) {
        join_throughLinks(ctx, src, link, dest, opt.srcQtx, linkSrcQtx, linkDestQtx, destQtx);
        return 0;
    }
    if (join_countSelection(ctx) == 0) return 0;
    if (dest.given && destQtx) {
        if (SYShasSwitch(argc, argv, "srcQTXisPart")) {
            opt.appendAttribute = SYShasValueSwitchText(argc, argv, "appendAttr");
            join_listedValues(ctx, src, dest, destQtx, opt);
        } else {
            join_equalValues(ctx, src, dest, destQtx, opt);
        }
        return 0;
    }
    join_groupEqualValues(ctx, src, opt.srcQtx);
    return 0;
}
