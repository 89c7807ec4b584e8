// Work-file maintenance: identifiers, the loading mark, re-indexing, the tree dump, clearing, the text scale
// and the per-segment key selection.
#include <algorithm>
#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/lock.h"
#include "internal/session.h"
#include "io.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

// Random bytes are stamped with the version and variant bits and then handed out in either or both
// forms. Either output may be null. `text` needs room for 37 characters: 32 hex digits, 4 hyphens
// and the closing zero. When getrandom fails the result is 1 and both outputs stay as they were.
int DBnewUUID(WorkFile* ctx, char* text, unsigned char* bytes16) noexcept {
    (void)ctx;
    unsigned char b[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop continues at b + got until the
    // 16 are there.
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n <= 0) return 1;
        got += static_cast<std::size_t>(n);
    }
    // The low bits stay random: 0xAB in b[6] becomes 0x4B, and 0xFF in b[8] becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    if (bytes16) std::memcpy(bytes16, b, sizeof b);
    if (text)
        std::snprintf(text, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                      b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                      b[15]);
    return 0;
}

// Hands back the mark as it was, so that a caller can restore it afterwards. Without a model the
// result is also 0, the same as for a mark that was off.
int DBsetLoadingStatus(WorkFile* ctx, int loading) noexcept {
    ModelChange change;
    Model* m = modelOf(ctx);
    if (!m) return 0;
    int before = m->loading;
    m->loading = loading ? 1 : 0;
    return before;
}

int DBreIndex(WorkFile* ctx) noexcept {
    ModelChange change;
    Model* m = modelOf(ctx);
    if (!m) return ERR_NO_WORKFILE;
    try {
        // The flag goes down before the containers are emptied: if a later step throws, the next
        // findObjectById still sees an unbuilt index and builds it from the chains.
        m->idIndexBuilt = false;
        m->idIndex.clear();
        m->blockIds.clear();
        m->classesDirty = true;
        for (SegmentRec* s = m->first; s; s = s->next)
            for (PlanRec* p = s->first; p; p = p->next)
                for (ObjectRec* o = p->first; o; o = o->next)
                    refreshExtent(o);
        // The identifier 0/0 and the result do not matter here; the call is made for its side
        // effect.
        findObjectById(*m, 0, 0, nullptr); // builds the index again
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}

namespace {
// The tree of the work file, line by line, to `out` (a printf-like sink).
template <class Out> void dumpTree(Model& m, int level, Out out) {
    // Below level 2 the tree ends at the plans, level 2 adds the objects, and level 3 or more adds
    // elements with their points.
    for (SegmentRec* s = m.first; s; s = s->next) {
        out("Segment %u\n", static_cast<unsigned>(s->number));
        for (PlanRec* p = s->first; p; p = p->next) {
            out("  Plan %s (%d Objekte)\n", p->name.c_str(), p->objectCount);
            if (level < 2) continue;
            for (ObjectRec* o = p->first; o; o = o->next) {
                // Matches the number printed for the plan, because objectCount leaves out objects
                // flagged as deleted.
                if (o->flagWord & OBJ_DELETED) continue;
                out("    Objekt %08x%08x, %zu Schluessel\n", o->idFirst, o->idSecond, o->keys.size());
                if (level < 3) continue;
                for (DBElement* e = o->first; e; e = ec(e)->next) {
                    char* name = DBreturnPointerName(e);
                    const PointBlock* b = pointsOf(e);
                    out("      %s, %u Punkte\n", name ? name : "?", b ? b->count : 0u);
                    Free(name);
                    // Elements without a point block print 0 points, and the test of b keeps the
                    // loop from starting.
                    for (uint32_t i = 0; b && i < b->count; ++i)
                        out("        %.3f %.3f %.3f %u\n", b->x(i), b->y(i), b->z(i),
                            static_cast<unsigned>(b->link(i)));
                }
            }
        }
    }
}
} // namespace

int DBdumpRoot(WorkFile* ctx, int level) noexcept {
    Model* m = modelOf(ctx);
    IOPipes* io = DBgetIOpipes(ctx);
    if (!m) return ERR_NO_WORKFILE;
    dumpTree(*m, level, [io](const char* f, auto... a) { IOwprintf(io, f, a...); });
    return 0;
}

// ERR_OPEN_INPUT stands for each failure here: no model, no work-file name, a dump that cannot be
// opened and one that cannot be closed.
int DBfileDumpRoot(WorkFile* ctx, int level) noexcept {
    Model* m = modelOf(ctx);
    const char* workfile = DBgetWorkfile(ctx);
    if (!m || !workfile || !*workfile) return ERR_OPEN_INPUT;
    try {
        std::string path = std::string(workfile) + ".dmp";
        // Earlier dumps stay as generations .1 (the latest) to .9.
        for (int g = 8; g >= 1; --g)
            std::rename((path + "." + std::to_string(g)).c_str(), (path + "." + std::to_string(g + 1)).c_str());
        // Comes after the loop, which has already moved .1 to .2; going from 8 down to 1 keeps
        // each generation from landing on one not yet moved. A missing file makes rename fail,
        // which is ignored, as on the first dump.
        std::rename(path.c_str(), (path + ".1").c_str());
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return ERR_OPEN_INPUT;
        dumpTree(*m, level, [f](const char* format, auto... a) { std::fprintf(f, format, a...); });
        // Buffered output is written out at the latest by fclose, so a full disk may show up here
        // first.
        return std::fclose(f) == 0 ? 0 : ERR_OPEN_INPUT;
    } catch (...) {
        return ERR_OPEN_INPUT;
    }
}

// Segments below SEG_FIRST_SYSTEM go in either case. With `all` zero the system segments stay;
// otherwise only the four listed ones do. The result is 1 after clearing and 0 without a model,
// not an error code.
int SYSclearWorkspace(WorkFile* ctx, int all) noexcept {
    ModelChange change;
    Model* m = modelOf(ctx);
    if (!m) return 0;
    static const uint16_t kept[] = {SEG_CLASSES, SEG_WINDOW_MENUS, SEG_POPUP_ENTRIES, SEG_VARIABLES};
    for (SegmentRec* s = m->first; s;) {
        // Read before destroySegment, which unlinks and retires s.
        SegmentRec* n = s->next;
        bool system = s->number >= SEG_FIRST_SYSTEM;
        bool keep =
            system && (!all || std::find(std::begin(kept), std::end(kept), s->number) != std::end(kept));
        if (!keep) destroySegment(*m, s);
        s = n;
    }
    afterDeletion(*m);
    return 1;
}

// An object answers with the scale of its own plan, a root with that of its open plan. Anything
// else, and a root with no open plan, gives the neutral 1.0.
double DBgetTextScale(DBItem* objectOrRoot) noexcept {
    uint16_t k = liveKind(objectOrRoot);
    if (k == PT_OBJECT) return static_cast<ObjectRec*>(objectOrRoot)->plan->scale;
    if (k == PT_ROOT) {
        DBPlan* p = DBgetOpenPlan(static_cast<WorkFile*>(objectOrRoot));
        return p ? static_cast<PlanRec*>(p)->scale : 1.0;
    }
    return 1.0;
}

int DBselectSegmentObjectsByKeygroup(DBSegment* segment, int mode, int first, int last) noexcept {
    // Keys are 16-bit: a range beyond them is the same range clamped to them.
    auto clamp = [](int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
    // Clamping matters for values past 16 bits: 70000 becomes 32767, where a plain cast would wrap
    // to 4464.
    const int16_t ranges[3] = {2, clamp(first), clamp(last)};
    return DBselectSegmentObjectsByKeygroups(segment, mode, ranges);
}

// Empties the plans named exactly "$Display" but keeps the plans and their segment. A work file
// without that segment counts as success.
int DBclearDisplayObjects(WorkFile* ctx) noexcept {
    ModelChange change;
    Model* m = modelOf(ctx);
    if (!m) return ERR_NO_WORKFILE;
    auto it = m->byNumber.find(SEG_REGISTER_AND_DISPLAY);
    if (it == m->byNumber.end()) return 0;
    for (PlanRec* p = it->second->first; p; p = p->next) {
        if (p->name != "$Display") continue;
        while (p->first)
            destroyObject(*m, p->first);
        // destroyObject counts down only for objects not flagged as deleted; the plan is empty
        // now, so its count is set to 0 outright.
        p->objectCount = 0;
    }
    afterDeletion(*m);
    return 0;
}
