// Foreach and ForeachParallel: command lines run once for every member of a kind below the named items.
//
// Each run first makes the member the open item, so the commands act on it. The BLOCK form of Foreach
// cuts the area of the items into square blocks and narrows the selection to each block in turn.
// ForeachParallel hands the named items to the core's pool, one task per item, or per stretch of the list
// when it is long (a few stretches per pool thread), which the task reads itself; each task works on a
// root of its own, which it releases when it ends, and the command waits only for its own tasks.
//
// A parallel task reads the work file beside the other tasks: its walks over the members and each member's
// run hold the core lock for its own root (shared; changes lock per operation), one member at a time, so
// that other threads can change the work file between two members.
//
// A command that fails inside the batch is reported with the member it ran for, and the batch goes on.
// A break (any of the break bits) stops the walk at the next member; a parallel task also stops when the
// caller's root has the break, so that no task runs on after Ctrl-C.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core.h"
#include "session/view_support.h"

using namespace planverbs::views;

namespace {

constexpr uint32_t kBreakBits = 0x0E;

enum ForeachMemberType : unsigned {
    FM_ELEMENT = 1,
    FM_TEXT,
    FM_SYMBOL,
    FM_STRING,
    FM_OBJECT,
    FM_POINT,
    FM_PLAN,
    FM_ATTRIB,
    FM_RASTER,
    FM_SET,
    FM_MEMBER,
    FM_MASTER,
    FM_POINTELEMENT,
};

constexpr const char* kTypeNames[] = {"ELEMENT", "TEXT",   "SYMBOL",      "STRING", "OBJECT",
                                      "POINT",   "PLAN",   "ATTRIB",      "RASTER", "SET",
                                      "MEMBER",  "MASTER", "POINTELEMENT"};

unsigned typeOf(const char* word) {
    for (unsigned i = 0; i < std::size(kTypeNames); ++i)
        if (SYSstrcasecmp(word, kTypeNames[i]) == 0) return i + 1;
    return 0;
}

bool same(const char* a, const char* b) {
    return SYSstrcasecmp(a, b) == 0;
}

// The commands of one batch and where they run.
struct Batch {
    WorkFile* ctx;    // the root the commands run on
    WorkFile* caller; // the root of the command, whose break also stops a task
    const std::vector<std::string>* commands;
    unsigned type;
    bool verbose;

    bool broken() const {
        return ((DBgetBreak(ctx) | (caller != ctx ? DBgetBreak(caller) : 0)) & kBreakBits) != 0;
    }
};

// The core lock for work through a root, for one step of a batch.
class Entered {
  public:
    explicit Entered(WorkFile* ctx) : ctx_(ctx) { DBenterDatabase(ctx_, 0); }
    ~Entered() { DBleaveDatabase(ctx_, 0); }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

  private:
    WorkFile* ctx_;
};

std::string itemText(const DBItem* item) {
    char text[32];
    SYSformatObjectRef(item, text);
    return text;
}

// `kind`: when not 0, the member runs only if it is still of that kind (a command may have deleted it);
// asked under the lock the run takes anyway.
void runCommands(const Batch& b, DBItem* member, uint16_t kind = 0) {
    Entered entered(b.ctx);
    if (kind && DBreturnPointerTyp(member) != kind) return;
    if (b.verbose) SYSmessageEx(b.ctx, "Foreach", 2, MSG_REPORT, nullptr, itemText(member).c_str());
    // A plan too is opened with DBsetOpen: it also clears the levels below, so that no element or point
    // of an earlier member stays open beside the plan.
    DBsetOpen(b.ctx, member);
    CommandResult r;
    if (b.commands->size() == 1) {
        r = SYSdispatchBefehl(b.ctx, b.commands->front().c_str());
    } else {
        std::string text;
        for (const auto& c : *b.commands) {
            if (!text.empty()) text += '\n';
            text += c;
        }
        r = SYSdispatchBefehlsSequenzEx(b.ctx, text.c_str(), 0);
    }
    if (CR_isText(r))
        CR_free(r);
    else if (CR_number(r) == 1)
        SYSmessageEx(b.ctx, "Foreach", 4, MSG_WARNING, nullptr, itemText(member).c_str());
}

bool fitsElement(uint16_t kind, unsigned type) {
    switch (kind) {
    case PT_STRING:
        return type == FM_ELEMENT || type == FM_STRING || type == FM_POINT;
    case PT_INFO:
        return type == FM_ATTRIB;
    case PT_TEXT:
        return type == FM_ELEMENT || type == FM_TEXT || type == FM_POINT;
    case PT_SYMBOL:
        return type == FM_ELEMENT || type == FM_SYMBOL || type == FM_POINT;
    case PT_POINTELEMENT:
        return type == FM_ELEMENT || type == FM_POINTELEMENT;
    case PT_SETMASTER:
        return type == FM_ELEMENT || type == FM_MASTER;
    case PT_SETMEMBER:
        return type == FM_ELEMENT || type == FM_MEMBER;
    case PT_RASTER:
        return type == FM_ELEMENT || type == FM_POINT || type == FM_RASTER;
    case PT_SET:
        return type == FM_ELEMENT || type == FM_SET;
    default:
        return false;
    }
}

void runItem(const Batch& b, DBItem* item);

// A graphical element: itself with ELEMENT or its own keyword, its points with POINT.
void runGraphical(const Batch& b, DBItem* element, unsigned ownType) {
    if (b.type == FM_POINT) {
        auto step = [&](DBPoint* p) {
            Entered entered(b.ctx);
            return p ? DBnextPointOfString(p) : DBfirstPointOfString(static_cast<DBElement*>(element));
        };
        for (DBPoint* p = step(nullptr); p; p = step(p)) {
            if (b.broken()) return;
            runCommands(b, p);
        }
    } else if (b.type == FM_ELEMENT || b.type == ownType) {
        runCommands(b, element);
    }
}

// `recheck`: the object was collected earlier, and a command may have deleted it since.
void runObject(const Batch& b, DBObject* object, bool recheck = false) {
    if (b.type == FM_OBJECT) {
        runCommands(b, object, recheck ? PT_OBJECT : 0);
        return;
    }
    if (b.type == FM_PLAN || b.type < FM_ELEMENT || b.type > FM_POINTELEMENT) return;
    // Collected first, so that commands adding or removing elements do not change which are visited.
    std::vector<DBElement*> elements;
    {
        Entered entered(b.ctx);
        if (recheck && DBreturnPointerTyp(object) != PT_OBJECT) return;
        for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
            if (fitsElement(DBreturnPointerTyp(e), b.type)) elements.push_back(e);
    }
    for (DBElement* e : elements) {
        if (b.broken()) return;
        // A command may have deleted a later element.
        if (DBreturnPointerTyp(e) == 0) continue;
        runItem(b, e);
    }
}

void runItem(const Batch& b, DBItem* item) {
    switch (DBreturnPointerTyp(item)) {
    case PT_OBJECT:
        runObject(b, static_cast<DBObject*>(item));
        break;
    case PT_STRING:
        runGraphical(b, item, FM_STRING);
        break;
    case PT_TEXT:
        runGraphical(b, item, FM_TEXT);
        break;
    case PT_SYMBOL:
        runGraphical(b, item, FM_SYMBOL);
        break;
    case PT_RASTER:
        runGraphical(b, item, FM_RASTER);
        break;
    case PT_INFO:
        if (b.type == FM_ATTRIB) runCommands(b, item);
        break;
    case PT_POINT:
        if (b.type == FM_POINT) runCommands(b, item);
        break;
    case PT_SET:
        if (b.type == FM_ELEMENT || b.type == FM_SET) runCommands(b, item);
        break;
    case PT_SETMEMBER:
        if (b.type == FM_ELEMENT || b.type == FM_MEMBER) runCommands(b, item);
        break;
    case PT_SETMASTER:
        if (b.type == FM_ELEMENT || b.type == FM_MASTER) runCommands(b, item);
        break;
    case PT_POINTELEMENT:
        if (b.type == FM_ELEMENT || b.type == FM_POINTELEMENT) runCommands(b, item);
        break;
    case PT_PLAN: {
        auto* plan = static_cast<DBPlan*>(item);
        if (b.type == FM_PLAN) {
            runCommands(b, item);
            break;
        }
        if (b.type == FM_ATTRIB || b.type == FM_SET || b.type == FM_MEMBER || b.type == FM_MASTER) break;
        std::vector<DBObject*> objects;
        {
            Entered entered(b.ctx);
            for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
                objects.push_back(o);
        }
        for (DBObject* o : objects) {
            if (b.broken()) return;
            runObject(b, o, true);
        }
        break;
    }
    default:
        break;
    }
}

// A piece "PTR_" and hex digits, the form "PTR_%lx" writes, up to `end`; false for anything else and for 0.
// Long lists have many pieces: read by hand, not with the general number parsing of the C library.
bool readHandle(const char* piece, const char* end, uintptr_t& value) {
    if (end - piece <= 4 || end - piece > 4 + 16 || std::strncmp(piece, "PTR_", 4) != 0) return false;
    value = 0;
    for (const char* p = piece + 4; p < end; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<unsigned>(*p - '0');
        else if (*p >= 'a' && *p <= 'f')
            digit = static_cast<unsigned>(*p - 'a' + 10);
        else if (*p >= 'A' && *p <= 'F')
            digit = static_cast<unsigned>(*p - 'A' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    return value != 0;
}

// The items of the list words: "PTR_%lx" pieces separated by ','; pieces that do not read and those that
// name no live record are skipped.
std::vector<DBItem*> collectItems(WorkFile* ctx, const std::vector<const char*>& lists) {
    std::vector<DBItem*> items;
    for (const char* word : lists) {
        if (DBgetBreak(ctx) & kBreakBits) break;
        for (const char* piece = word;; ++piece) {
            const char* end = std::strchr(piece, ',');
            if (!end) end = piece + std::strlen(piece);
            uintptr_t value = 0;
            if (readHandle(piece, end, value)) {
                auto* item = reinterpret_cast<DBItem*>(value);
                if (DBreturnPointerTyp(item) != 0) items.push_back(item);
            }
            if (!*end) break;
            piece = end;
        }
    }
    return items;
}

// The batch's shared description.
struct ParallelShared {
    WorkFile* caller;
    std::vector<std::string> commands;
    unsigned type;
    bool verbose;
};
// One parallel task: a stretch of one list word, whole pieces from `begin` up to `end`, read and handled in
// order on one root of the task's own, as the serial form handles them on its root. A long list goes in
// stretches, a few for each pool thread: a task and a root for every single item would cost more than a
// small command does, and reading the pieces in the tasks keeps the caller's part of a long list small.
struct ForeachWorkItem {
    const ParallelShared* shared;
    const char* begin;
    const char* end;
};

int foreachTask(void* a, void* b, void* c) {
    (void)b, (void)c;
    std::unique_ptr<ForeachWorkItem> work(static_cast<ForeachWorkItem*>(a));
    const ParallelShared& s = *work->shared;
    if (DBgetBreak(s.caller) & kBreakBits) return 0;
    WorkFile* root = DBcreateRoot4thread(s.caller);
    if (!root) return 1;
    Batch batch{root, s.caller, &s.commands, s.type, s.verbose};
    for (const char* piece = work->begin; piece < work->end && !batch.broken(); ++piece) {
        const char* end =
            static_cast<const char*>(std::memchr(piece, ',', static_cast<std::size_t>(work->end - piece)));
        if (!end) end = work->end;
        uintptr_t value = 0;
        if (readHandle(piece, end, value)) {
            auto* item = reinterpret_cast<DBItem*>(value);
            if (DBreturnPointerTyp(item) == PT_PLAN) {
                Entered entered(root);
                DBsetOpen(root, item);
            }
            runItem(batch, item);
        }
        piece = end;
    }
    DBreleaseRoot4thread(root);
    return 0;
}

// The words of a call, taken apart.
struct Call {
    bool help = false;
    bool count = false;
    bool verbose = false;
    unsigned type = 0;
    const char* typeWord = nullptr;
    std::vector<const char*> lists;    // words between "IN" and "BLOCK" or "DO"
    std::vector<std::string> commands; // words after "DO"
    bool hasDo = false;
    bool block = false;
    const char* blockEdge = nullptr;
    const char* blockMargin = nullptr;
};

// Answers -1 when the call is good, else the result to return.
int parse(int argc, char** argv, bool parallel, Call& call, WorkFile* ctx) {
    std::vector<const char*> words;
    for (int i = 0; i < argc; ++i) {
        char* one[1] = {argv[i]};
        if (argv[i][0] == '/' && SYShasSwitch(1, one, "COUNT")) {
            call.count = true;
            continue;
        }
        words.push_back(argv[i]);
    }
    int doAt = -1;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (same(words[i], "DO") && i >= 3) {
            doAt = static_cast<int>(i);
            break;
        }
    int end = doAt < 0 ? static_cast<int>(words.size()) : doAt;
    for (int i = 0; i < end; ++i)
        if (same(words[i], "HELP") || same(words[i], "/HELP")) call.help = true;
    if (call.help || words.size() < 5) {
        SYSmessageEx(ctx, "Foreach", 1, helpStyle(ctx));
        call.help = true;
        return 0;
    }
    if (!same(words[1], "IN") || SYSstrncasecmp(words[2], "PTR_", 4) != 0) return 1;
    call.typeWord = words[0];
    call.type = typeOf(words[0]);
    if (!call.type) {
        SYSmessageEx(ctx, "Foreach", 3, MSG_ERROR, nullptr, words[0]);
        return 1;
    }
    if (doAt < 0) return parallel ? 0 : 1;
    call.hasDo = true;
    for (int i = 2; i < doAt; ++i) {
        if (same(words[i], "VERBOSE") || same(words[i], "/VERBOSE")) {
            call.verbose = true;
            continue;
        }
        if (!parallel && same(words[i], "BLOCK") && !call.block) {
            call.block = true;
            if (i + 1 < doAt) call.blockEdge = words[i + 1];
            if (i + 2 < doAt) call.blockMargin = words[i + 2];
            break;
        }
        call.lists.push_back(words[i]);
    }
    for (std::size_t i = doAt + 1; i < words.size(); ++i)
        call.commands.emplace_back(words[i]);
    if (call.commands.empty()) return 1;
    return -1;
}

void progress(WorkFile* ctx, bool count, std::size_t position, std::size_t total) {
    if (!count) return;
    if (total >= 1000 && position % 256 != 0) return;
    IOwprintf(DBgetIOpipes(ctx), "%d of %d\n", static_cast<int>(position), static_cast<int>(total));
}

int runSerial(WorkFile* ctx, const Call& call, const std::vector<std::string>& commands) {
    Batch batch{ctx, ctx, &commands, call.type, call.verbose};
    // Progress counts list words as the user wrote them: the first list word is word 2.
    std::size_t total = call.lists.size() + 2;
    std::size_t position = 2;
    for (const char* word : call.lists) {
        if (batch.broken()) break;
        std::vector<const char*> one{word};
        for (DBItem* item : collectItems(ctx, one)) {
            if (batch.broken()) break;
            if (DBreturnPointerTyp(item) == PT_OBJECT) progress(ctx, call.count, position, total);
            runItem(batch, item);
        }
        ++position;
    }
    return 0;
}

// The extent of an item: plans by their limits, objects by theirs, elements and points by their owner
// object's. False when the item has none.
bool extentOf(DBItem* item, double box[4]) {
    uint16_t kind = DBreturnPointerTyp(item);
    if (kind == PT_PLAN) {
        PlanSettings ps{};
        if (DBreturnPlanSettings(static_cast<DBPlan*>(item), &ps) != 0 || ps.xmin > ps.xmax) return false;
        box[0] = ps.xmin, box[1] = ps.ymin, box[2] = ps.xmax, box[3] = ps.ymax;
        return true;
    }
    DBObject* object = nullptr;
    if (kind == PT_OBJECT)
        object = static_cast<DBObject*>(item);
    else if (kind == PT_POINT) {
        if (DBElement* e = DBownerOfPoint(static_cast<DBPoint*>(item))) object = DBownerOfElement(e);
    } else if (kind != 0)
        object = DBownerOfElement(static_cast<DBElement*>(item));
    ObjectSettings os{};
    if (!object || DBreturnObjectSettings(object, &os) != 0 || os.xmin > os.xmax || os.ymin > os.ymax)
        return false;
    box[0] = os.xmin, box[1] = os.ymin, box[2] = os.xmax, box[3] = os.ymax;
    return true;
}

bool intersects(const double a[4], const double b[4]) {
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}
bool inside(const double a[4], const double b[4]) {
    return a[0] >= b[0] && a[2] <= b[2] && a[1] >= b[1] && a[3] <= b[3];
}

int runBlocks(WorkFile* ctx, const Call& call) {
    double edge = 0, margin = 0;
    char* end = nullptr;
    edge = call.blockEdge ? std::strtod(call.blockEdge, &end) : 0;
    if (!call.blockEdge || end == call.blockEdge || !std::isfinite(edge) || edge <= 0) {
        SYSmessageEx(ctx, "Foreach", 5, MSG_ERROR, nullptr, call.blockEdge ? call.blockEdge : "");
        return 1;
    }
    if (call.blockMargin) {
        margin = std::strtod(call.blockMargin, nullptr);
        if (!std::isfinite(margin) || margin < 0) margin = 0;
    }
    // Only the first command word runs in the block form.
    std::vector<std::string> commands{call.commands.front()};
    struct Entry {
        DBItem* item;
        double box[4];
        bool has;
        bool done;
    };
    std::vector<Entry> entries;
    for (DBItem* item : collectItems(ctx, call.lists)) {
        if (DBreturnPointerTyp(item) == PT_PLAN) {
            for (DBObject* o = DBfirstObjectOfPlan(static_cast<DBPlan*>(item)); o;
                 o = DBnextObjectOfPlan(o)) {
                Entry e{o, {}, false, false};
                e.has = extentOf(o, e.box);
                entries.push_back(e);
            }
        } else {
            Entry e{item, {}, false, false};
            e.has = extentOf(item, e.box);
            entries.push_back(e);
        }
    }
    double area[4] = {0, 0, 0, 0};
    bool any = false;
    for (const Entry& e : entries) {
        if (!e.has) continue;
        if (!any) std::copy(e.box, e.box + 4, area), any = true;
        area[0] = std::min(area[0], e.box[0]), area[1] = std::min(area[1], e.box[1]);
        area[2] = std::max(area[2], e.box[2]), area[3] = std::max(area[3], e.box[3]);
    }
    Batch batch{ctx, ctx, &commands, call.type, call.verbose};
    auto runList = [&](const std::vector<DBItem*>& list) {
        for (DBItem* item : list) {
            if (batch.broken()) return;
            if (DBreturnPointerTyp(item) != 0) runItem(batch, item);
        }
    };
    DBObject** saved = DBsaveSelection(ctx);
    // Rows step by the edge, as columns do, so that every row of the area is covered by a block.
    for (int i = 1; any && area[0] + (i - 1) * edge + 0.1 < area[2] && !batch.broken(); ++i) {
        for (int j = 1; area[1] + (j - 1) * edge + 0.1 < area[3] && !batch.broken(); ++j) {
            double block[4] = {area[0] + (i - 1) * edge, area[1] + (j - 1) * edge, area[0] + i * edge + 0.1,
                               area[1] + j * edge + 0.1};
            double wide[4] = {block[0] - margin, block[1] - margin, block[2] + margin, block[3] + margin};
            std::vector<DBItem*> list;
            for (Entry& e : entries)
                if (!e.done && e.has && inside(e.box, block)) {
                    list.push_back(e.item);
                    e.done = true;
                }
            if (list.empty()) continue;
            DBrestoreSelection(ctx, saved);
            std::vector<DBObject*> outside;
            for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
                double box[4];
                if (!extentOf(o, box) || !intersects(box, wide)) outside.push_back(o);
            }
            for (DBObject* o : outside)
                DBselectObjectsByObjectlist(ctx, 0, &o, 1);
            runList(list);
        }
    }
    DBrestoreSelection(ctx, saved);
    std::vector<DBItem*> rest;
    for (Entry& e : entries)
        if (!e.done) rest.push_back(e.item);
    runList(rest);
    DBrestoreSelection(ctx, saved);
    Free(saved);
    return 0;
}

int foreachWorker(int argc, char** argv, WorkFile* ctx, bool parallel) {
    Call call;
    int early = parse(argc, argv, parallel, call, ctx);
    if (early >= 0) return early;
    if (call.block && call.type != FM_PLAN && call.blockEdge && !same(call.blockEdge, "DO"))
        return runBlocks(ctx, call);
    if (call.block) {
        // "BLOCK" alone, or with PLAN: the words after it are list words again.
        bool after = false;
        for (int i = 0; i < argc; ++i) {
            if (same(argv[i], "DO")) break;
            if (same(argv[i], "BLOCK")) {
                after = true;
                continue;
            }
            if (after) call.lists.push_back(argv[i]);
        }
    }
    if (!parallel) return runSerial(ctx, call, call.commands);
    ParallelShared shared{ctx, call.commands, call.type, call.verbose};
    // Stretches of about the same length, each ending at a ',' or at the end of its word, so that each
    // holds at least one whole piece.
    std::vector<std::size_t> lengths;
    std::size_t letters = 0;
    for (const char* word : call.lists)
        letters += lengths.emplace_back(std::strlen(word));
    std::size_t runs = static_cast<std::size_t>(16 * std::max(1, SYSthreadpoolSize()));
    std::size_t step = std::max<std::size_t>(1, letters / runs);
    int dispatched = 0;
    auto dispatch = [&](const char* begin, const char* end) {
        if (DBgetBreak(ctx) & kBreakBits) return false;
        auto* work = new (std::nothrow) ForeachWorkItem{&shared, begin, end};
        if (!work) return false;
        if (SYSthreadpoolDispatch(foreachTask, work, nullptr, nullptr) != 0) {
            delete work;
            return false;
        }
        ++dispatched;
        return true;
    };
    bool going = true;
    for (std::size_t w = 0; going && w < call.lists.size(); ++w) {
        const char* word = call.lists[w];
        const char* wordEnd = word + lengths[w];
        for (const char* begin = word; going && begin < wordEnd;) {
            const char* end = begin + std::min(step, static_cast<std::size_t>(wordEnd - begin));
            if (end < wordEnd) {
                end =
                    static_cast<const char*>(std::memchr(end, ',', static_cast<std::size_t>(wordEnd - end)));
                if (!end) end = wordEnd;
            }
            going = dispatch(begin, end);
            begin = end + (end < wordEnd ? 1 : 0);
        }
    }
    // The tasks read the shared words: wait for them before they go out of scope.
    if (dispatched) SYSthreadpoolWaitEmpty(nullptr);
    return 0;
}

} // namespace

extern "C" {

TERVALO_EXPORT CommandResult Foreach(int argc, char** argv, WorkFile* ctx) {
    return foreachWorker(argc, argv, ctx, false);
}

TERVALO_EXPORT CommandResult ForeachParallel(int argc, char** argv, WorkFile* ctx) {
    return foreachWorker(argc, argv, ctx, true);
}

} // extern "C"
