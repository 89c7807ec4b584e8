// Finding and reading table files, their includes, and the reports of their errors.
#include <cstdio>
#include <cstring>

#include "support/files.h"
#include "tables/table_loading.h"

namespace tervalo::tables {

namespace {
// A table is text of some kilobytes; anything near this is no table, and is not read into memory.
constexpr long kTableLimit = 64L * 1024 * 1024;
} // namespace

// With `next`, `path` is also an input: it holds the file after which the search goes on. It is
// overwritten only on success, while `bytes` may hold a partial read after a false return.
bool readTableFile(WorkFile* ctx, const char* variable, int kind, const std::string& name, const char* extension,
                   bool next, std::string& path, std::string& bytes) {
    char opened[UTIL_PATH_SIZE] = "";
    if (next) std::snprintf(opened, sizeof opened, "%s", path.c_str());
    std::FILE* f = nullptr;
    // A name with a folder ("./tabellen/kataster.sig", "/srv/tab/kataster") is the file it names; a plain name
    // is looked for along the path variable.
    if (!next && name.find_first_of("/\\") != std::string::npos) {
        std::string file = name;
        // A dot counts as an extension only behind the last separator. "./tabellen/kataster" has
        // its last dot at 0 and its last separator at 10, so the default extension is added;
        // "./tabellen/kataster.sig" has its dot at 19 and stays as it is.
        std::size_t sep = file.find_last_of("/\\"), dot = file.find_last_of('.');
        if (dot == std::string::npos || dot < sep) file += extension;
        char native[UTIL_PATH_SIZE];
        if (SYSresolvePath(file.c_str(), native, sizeof native, 0) == 0 && (f = std::fopen(native, "rb")))
            SYSstrlcpy(opened, native, sizeof opened);
    } else {
        // `opened` works both ways here: for "Sr" it brings in the current file, and afterwards it
        // is taken as the path of the file that was opened.
        f = util_openInVariableDir(ctx, name.c_str(), next ? "Sr" : "r", variable, extension, kind, opened);
    }
    if (!f) return false;
    bytes.clear();
    char buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.append(buf, got);
        // Checked after every block, so at most one buffer more than the limit is held in memory.
        // A file of exactly 64 MiB still passes.
        if (static_cast<long>(bytes.size()) > kTableLimit) {
            std::fclose(f);
            return false;
        }
    }
    std::fclose(f);
    path = opened;
    return true;
}

IncludeOpener tableIncludeOpener(WorkFile* ctx, const char* variable, int kind, const char* extension) {
    // The opener may be called after the caller's pointers have gone, so it keeps its own copies
    // of both strings; `ctx` stays a plain pointer and must outlive it.
    std::string var = variable, ext = extension;
    return [ctx, var, kind, ext](const std::string& name, bool next, const std::string& current, std::string& path,
                                 std::string& bytes) {
        if (next) {
            // The file of the same name as the one being read, after it along the path.
            std::string file = current;
            // Only the bare file name is searched for, because the folder part would tie the
            // search to one place. The name written in the include is not used in this case.
            std::size_t cut = file.find_last_of("/\\");
            if (cut != std::string::npos) file = file.substr(cut + 1);
            // Tells readTableFile where to continue from; without it the search would have no
            // current file.
            path = current;
            return readTableFile(ctx, var.c_str(), kind, file, ext.c_str(), true, path, bytes);
        }
        return readTableFile(ctx, var.c_str(), kind, name, ext.c_str(), false, path, bytes);
    };
}

void reportTableError(WorkFile* ctx, const TableError& e) {
    if (e.line > 0)
        SYSmessageEx(ctx, "TABLES", 1, MSG_REPORT, nullptr, e.file.c_str(), e.line, e.message.c_str());
    else
        SYSmessageEx(ctx, "TABLES", 2, MSG_REPORT, nullptr, e.file.c_str(), e.message.c_str());
}

void reportTableNotes(WorkFile* ctx, const std::vector<TableNote>& notes) {
    for (const TableNote& n : notes)
        SYSmessageEx(ctx, "TABLES", 3, MSG_REPORT, nullptr, n.file.c_str(), n.line, n.message.c_str());
}

void table_clearSegment(WorkFile* ctx, int number, bool segmentToo, DBPlan* keep) {
    DBSegment* s = DBsegmentFromID(ctx, number);
    if (!s) return;
    // Objects first, then plans; a kept plan keeps its objects.
    for (DBPlan* p = DBfirstPlanOfSegment(s); p;) {
        // Fetched before the plan is deleted, since `p` can't be asked for its successor
        // afterwards.
        DBPlan* next = DBnextPlanOfSegment(p);
        if (p != keep) {
            // Always takes the first object, as deleting moves the next one up. The break matters:
            // an object that can't be deleted would stay first and the loop would never end.
            while (DBObject* o = DBfirstObjectOfPlan(p))
                if (DBdeleteObjectReal(o) != 0) break;
            DBdeletePlan(p);
        }
        p = next;
    }
    // A kept plan lives in this segment, so the segment stays whenever `keep` is given.
    if (segmentToo && !keep) DBdeleteSegment(s);
}

std::string table_slotNames(WorkFile* ctx, int slot) {
    // The first call, without a buffer, only gives the length. The second fills the text, with one
    // extra character for the closing NUL that the resize then drops.
    int length = DBsignaturGetTableName(ctx, slot, nullptr);
    std::string list(static_cast<std::size_t>(length) + 1, '\0');
    DBsignaturGetTableName(ctx, slot, BufferArg(list.data()), length + 1);
    list.resize(static_cast<std::size_t>(length));
    return list;
}

void table_appendSlotName(WorkFile* ctx, int slot, const std::string& name) {
    std::string list = table_slotNames(ctx, slot);
    if (!list.empty()) list += ',';
    list += name;
    DBsignaturSetTableName(ctx, slot, list.c_str());
}

int table_loadThroughRuz(WorkFile* ctx, const char* fullPath, int segment, const std::string& replace, bool clear) {
    const ConverterDescriptor* d = DBgetConvertProcedures(ctx, "RUZ");
    if (!d) return ERR_OPEN_INPUT;
    DBSegment* seg = DBsegmentFromID(ctx, segment);
    if (!seg) seg = DBaddSegment(ctx, segment);
    if (!seg) return ERR_NO_SEGMENT_CREATED;
    // Looked up before the read, so that it is the plan loaded earlier and not the one about to
    // arrive.
    DBPlan* old = replace.empty() ? nullptr : DBplanOfSegmentByName(seg, replace.c_str());
    if (d->conv_onEvent) d->conv_onEvent(1, 0, 0, nullptr, d, ctx, nullptr);
    if (!d->conv_read) return 0;
    std::intptr_t r = d->conv_read(0, nullptr, d, fullPath, "", 0, ctx, fullPath, seg, 0, 0, 0, 0);
    // The converter answers with a plan pointer or a small number in the same integer; anything up
    // to 0xFFFF, negative values included, is taken as failure. Nothing has been deleted at this
    // point.
    if (r <= 0xFFFF) return ERR_OPEN_INPUT;
    auto* plan = reinterpret_cast<DBPlan*>(r);
    // The new plan is passed as the one to keep, so clearing spares it and removes `old` with the
    // rest. Otherwise `old` goes, unless the converter returned that same plan.
    if (clear)
        table_clearSegment(ctx, segment, false, plan);
    else if (old && old != plan)
        DBdeletePlan(old);
    return 0;
}

std::string table_planNameOf(const std::string& name) {
    std::string n = name;
    std::size_t cut = n.find_last_of("/\\");
    if (cut != std::string::npos) n = n.substr(cut + 1);
    // The folder is cut first so that its dots don't count, then the name ends at its first dot:
    // "tab/kataster.v2.sig" gives "kataster".
    cut = n.find('.');
    if (cut != std::string::npos) n = n.substr(0, cut);
    return n;
}

std::string table_freePlanName(DBSegment* segment, const std::string& name) {
    if (!DBplanOfSegmentByName(segment, name.c_str())) return name;
    for (int n = 2;; ++n) {
        std::string candidate = name + "(" + std::to_string(n) + ")";
        if (!DBplanOfSegmentByName(segment, candidate.c_str())) return candidate;
    }
}

void table_replacePlan(DBPlan* old, DBPlan* fresh, const std::string& name) {
    // The old plan goes first because names are unique per segment and `fresh` can take the name
    // only once it is free.
    if (old && old != fresh) DBdeletePlan(old);
    PlanSettings ps{};
    if (DBreturnPlanSettings(fresh, &ps, 1) != 0 || name == ps.name) return;
    SYSstrlcpy(ps.name, name.c_str(), sizeof ps.name);
    DBmodifyPlanSettings(fresh, PLM_NAME, &ps, 1);
}

// Removes the first match only. The position returned is the one before removal, which the caller
// needs to find the matching table part.
int table_removeNameFromList(std::string& list, const std::string& name) {
    std::size_t start = 0;
    for (int position = 0;; ++position) {
        std::size_t end = list.find(',', start);
        std::size_t stop = end == std::string::npos ? list.size() : end;
        std::string item = list.substr(start, stop - start);
        if (SYSstrcasecmp(item.c_str(), name.c_str()) == 0) {
            // One comma goes with the name. From "a,b,c", removing "b" erases "b," and leaves
            // "a,c"; removing "c" erases from the comma before it and leaves "a,b". A sole name
            // leaves an empty list.
            if (end == std::string::npos)
                list.erase(position == 0 ? 0 : start - 1);
            else
                list.erase(start, end + 1 - start);
            return position;
        }
        if (end == std::string::npos) return -1;
        start = end + 1;
    }
}

} // namespace tervalo::tables
