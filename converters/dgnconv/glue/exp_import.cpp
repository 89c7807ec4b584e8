// The "EXP" attribute import: design files together with the database rows an external database exported
// for their elements.
//
// The export file (the file the load names) defines attribute tables and lists object files; each object
// file lists design files, which are read through the "DGN" descriptor into the target segment, and the
// attribute rows of the objects; the relation file ("<export>_bez.exp") gives relation texts. The rows reach
// the segment's objects by their attributes "OracleID" and "OracleTable" (the DGN reader's Oracle linkage).
// Lines are read whole (a CR before the line end is dropped), so a long row value stays one value and the
// columns after it keep their places.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dgn_glue.h"
#include "support/conv/conv.h"
#include "support/files.h"

namespace tervalo::converters::dgnconv {

namespace {

// The order of the columns matters: applyBlock takes one row line for each entry here, in the
// order in which the export file declared them.
struct Table {
    std::string name;
    std::vector<std::string> columns;
};

// Owns the FILE handle and closes it on destruction or when open is called again, so one object
// can read several files in turn or the same one from its start.
class LineFile {
  public:
    ~LineFile() { close(); }
    bool open(const std::string& path, int updateFlag) {
        close();
        char opened[UTIL_PATH_SIZE] = "";
        // Update flag 1 asks for a writable handle first. A file that cannot be opened that way
        // still gets a second try read-only, so write protection alone does not stop the import.
        f_ = util_openOnSearchPath(path.c_str(), updateFlag == 1 ? "r+b" : "rb", 0, opened);
        if (!f_) f_ = util_openOnSearchPath(path.c_str(), "rb", 0, opened);
        // The search path may find the file elsewhere than asked. Callers use this resolved name
        // for the lock and the folder of the companion files; without one, the requested path is
        // kept.
        opened_ = *opened ? opened : path;
        return f_ != nullptr;
    }
    void close() {
        if (f_) std::fclose(f_);
        f_ = nullptr;
    }
    // Returns false only when nothing was left to read. An empty line gives true with an empty
    // text, and a last line without a line end is still delivered.
    bool line(std::string& out) {
        out.clear();
        if (!f_) return false;
        int c;
        bool any = false;
        while ((c = std::fgetc(f_)) != EOF) {
            any = true;
            if (c == '\n') break;
            out.push_back(static_cast<char>(c));
        }
        if (!out.empty() && out.back() == '\r') out.pop_back();
        return any;
    }
    // Gives -1 when no file is open, the same value readObjectFile uses for "no position saved
    // yet".
    long tell() const { return f_ ? std::ftell(f_) : -1; }
    void seek(long pos) {
        if (f_) std::fseek(f_, pos, SEEK_SET);
    }
    const std::string& opened() const { return opened_; }

  private:
    std::FILE* f_ = nullptr;
    std::string opened_;
};

// A plain, case-sensitive substring search: the keyword may stand anywhere in the line, so the
// order of the tests in a chain of has calls decides which one takes a line.
bool has(const std::string& line, const char* keyword) {
    return line.find(keyword) != std::string::npos;
}

// The first word behind the first "=" of a line; empty when there is none.
std::string valueOf(const std::string& line) {
    // For "tablename = KANAL alt" the search starts behind the "=", skips the blank and stops at
    // the next one, which gives "KANAL". A line ending in "=" gives an empty text, and callers
    // test for that.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return {};
    std::size_t b = line.find_first_not_of(" \t", eq + 1);
    if (b == std::string::npos) return {};
    std::size_t e = line.find_first_of(" \t", b);
    return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// The core hands over an allocated string, so it is copied and freed here. An absent attribute
// reads as an empty text and cannot be told from an empty value.
std::string attribute(DBObject* o, const char* name) {
    char* v = DBreturnAttributeValue(o, name);
    std::string s = v ? v : "";
    Free(v);
    return s;
}

// The length counts the terminating 0, and the last argument 1 is the kind for a text attribute.
// The value "abc" is therefore passed with length 4.
void addInfo(DBObject* o, const char* name, const std::string& value) {
    DBaddInfo(o, name, value.c_str(), static_cast<int>(value.size()) + 1, 1);
}

// One run of the import. The tables and object file names gathered from the export file stay in
// the members, because the object files are read only after the export file has been read to its
// end.
class ExportRun {
  public:
    ExportRun(WorkFile* ctx, DBSegment* segment, int updateFlag, std::string directory)
        : ctx_(ctx), segment_(segment), updateFlag_(updateFlag), directory_(std::move(directory)),
          verbose_((getEcho(ctx) & 0x10) != 0) {}
    std::intptr_t apply(LineFile& exportFile, const std::string& exportName);

  private:
    // Object, design and relation files are all looked for in the folder where the export file was
    // found, by bare name plus extension.
    std::string path(const std::string& name, const char* extension) const {
        return conv_joinPath(directory_, name + extension);
    }
    bool readObjectFile(const std::string& name, std::intptr_t* plan);
    void applyBlock(LineFile& f, DBObject* o, bool* found);
    bool applyRelations(const std::string& exportName);
    void print(const char* format, const std::string& value) {
        if (verbose_) IOwprintf(DBgetIOpipes(ctx_), format, value.c_str());
    }

    WorkFile* ctx_;
    DBSegment* segment_;
    int updateFlag_;
    std::string directory_;
    bool verbose_;
    std::vector<std::string> objectFiles_;
    std::vector<Table> tables_;
};

// Works in three stages: collect tables and file names, read the object files, then add the
// relations. The result is what the DGN reader returned for the last design file; it stays 0 when
// no design was read, which the caller treats as a failure.
std::intptr_t ExportRun::apply(LineFile& exportFile, const std::string& exportName) {
    std::string line;
    bool inTable = false;
    while (exportFile.line(line)) {
        // Between "begin table" and "end table" a line is judged by the table keywords only, so a
        // "filename" inside a table definition does not add an object file.
        if (inTable) {
            print("     Line:%s\n", line);
            if (has(line, "end table")) {
                inTable = false;
                if (verbose_) IOwprintf(DBgetIOpipes(ctx_), "End Tabelle\n");
            } else if (has(line, "tablename")) {
                std::string v = valueOf(line);
                if (!v.empty()) tables_.push_back({v, {}});
            } else if (has(line, "column=")) {
                std::string v = valueOf(line);
                // A column belongs to the table named last. One that comes before any table name
                // has no owner and is dropped, since back() on an empty list is undefined.
                if (!v.empty() && !tables_.empty()) {
                    tables_.back().columns.push_back(v);
                    print("ptr: %s\n", v);
                }
            }
            continue;
        }
        print("Line:%s\n", line);
        if (has(line, "begin table")) {
            inTable = true;
            if (verbose_) IOwprintf(DBgetIOpipes(ctx_), "Start Tabelle\n");
        } else if (has(line, "filename")) {
            std::string v = valueOf(line);
            if (!v.empty()) objectFiles_.push_back(v);
        }
    }
    std::intptr_t plan = 0;
    for (const std::string& name : objectFiles_)
        if (!readObjectFile(name, &plan)) return 0;
    if (!applyRelations(exportName)) return 0;
    return plan;
}

// Reads the object file twice: first for its design files, then for the attribute blocks. The
// objects must already be in the segment before the blocks can be matched to them.
bool ExportRun::readObjectFile(const std::string& name, std::intptr_t* plan) {
    LineFile f;
    std::string objectPath = path(name, ".exp");
    if (!f.open(objectPath, updateFlag_)) {
        SYSmessageEx(ctx_, "DGN", 100, MSG_ERROR, nullptr, objectPath.c_str());
        return false;
    }
    const ConverterDescriptor* dgn = DBgetConvertProcedures(ctx_, "DGN");
    std::string line;
    while (f.line(line)) {
        if (!has(line, "filename")) continue;
        std::string v = valueOf(line);
        if (v.empty()) continue;
        std::string design = path(v, ".dgn");
        // The probe only finds out whether the design can be opened, so a missing one is reported
        // by its full path and ends the import. It is closed again before the reader is called.
        LineFile probe;
        if (!probe.open(design, updateFlag_)) {
            SYSmessageEx(ctx_, "DGN", 100, MSG_ERROR, nullptr, design.c_str());
            return false;
        }
        probe.close();
        if (dgn && dgn->conv_read)
            *plan = dgn->conv_read(0, nullptr, dgn, v.c_str(), directory_.c_str(), 1, ctx_, nullptr, segment_,
                                   0, 0, 0, 0);
    }
    // Opening again closes the handle and puts the reading position back to the start for the
    // second pass.
    if (!f.open(objectPath, updateFlag_)) {
        SYSmessageEx(ctx_, "DGN", 100, MSG_ERROR, nullptr, objectPath.c_str());
        return false;
    }
    // A block starts with a "source mslink" line carrying the object id, and the line directly
    // behind it carries the table id. Both must be read before the position is saved.
    while (f.line(line)) {
        if (!has(line, "source mslink")) continue;
        std::string objectId = valueOf(line);
        std::string tableLine;
        f.line(tableLine);
        std::string tableId = valueOf(tableLine);
        bool found = false;
        long saved = -1;
        // Walks the whole segment for each block, since several objects may carry the same id.
        // This includes objects that were in the segment before this import.
        for (DBObject* o = DBfirstObjectOfSegment(segment_); o; o = DBnextObjectOfSegment(o)) {
            if (attribute(o, "OracleID") != objectId) continue;
            // Every object of the id reads the whole block: the file goes back to its start for the next.
            if (saved >= 0) f.seek(saved);
            // At the first match this is the start of the block. For later matches the seek has
            // just gone back there, so the same position is stored again.
            saved = f.tell();
            if (attribute(o, "OracleTable") == tableId) applyBlock(f, o, &found);
        }
        if (!found) print("OracleID %s nicht gefunden\n", objectId);
    }
    return true;
}

// Reads from the current position to "end object" and only then sets found. If the file ends
// earlier, the values read so far stay on the object, but the block does not count as found.
void ExportRun::applyBlock(LineFile& f, DBObject* o, bool* found) {
    std::string line;
    while (f.line(line)) {
        if (has(line, "end object")) {
            *found = true;
            return;
        }
        if (!has(line, "tablename")) continue;
        std::string v = valueOf(line);
        addInfo(o, "Klasse", v);
        const Table* table = nullptr;
        // The block's name only has to be contained in the declared one: "KANAL" also finds a
        // table declared as "netz.KANAL". The first hit in declaration order wins.
        for (const Table& t : tables_)
            if (!v.empty() && t.name.find(v) != std::string::npos) {
                table = &t;
                break;
            }
        if (!table) continue;
        f.line(line); // the line between the table name and its rows
        // A line is consumed for each column even when it has no "$", so the next column still
        // gets its own line. The value is all that follows the first "$": "x$a$b" gives "a$b".
        for (const std::string& column : table->columns) {
            if (!f.line(line)) return;
            std::size_t dollar = line.find('$');
            if (dollar != std::string::npos) addInfo(o, column.c_str(), line.substr(dollar + 1));
        }
    }
}

// Runs after the designs are loaded, as it looks up their objects by id and table. A relation file
// that cannot be opened fails the whole import.
bool ExportRun::applyRelations(const std::string& exportName) {
    LineFile f;
    std::string relations = path(exportName + "_bez", ".exp");
    if (!f.open(relations, updateFlag_)) {
        SYSmessageEx(ctx_, "DGN", 100, MSG_ERROR, nullptr, relations.c_str());
        return false;
    }
    std::string line;
    while (f.line(line)) {
        // The line "2, 17 5 x 100 200" splits into six words: object id "17", table id "5" and the
        // relation "(100,200)". Lines with fewer than six words are passed over.
        if (!has(line, "2,")) continue;
        std::vector<std::string> words;
        std::size_t p = 0;
        while ((p = line.find_first_not_of(' ', p)) != std::string::npos) {
            std::size_t e = line.find(' ', p);
            words.push_back(line.substr(p, e == std::string::npos ? std::string::npos : e - p));
            // At the last word e is npos. The next search from there finds nothing, and the loop
            // ends.
            p = e;
        }
        if (words.size() < 6) continue;
        const std::string& objectId = words[1];
        const std::string& tableId = words[2];
        std::string relation = "(" + words[4] + "," + words[5] + ")";
        bool matched = false;
        for (DBObject* o = DBfirstObjectOfSegment(segment_); o; o = DBnextObjectOfSegment(o)) {
            if (attribute(o, "OracleID") != objectId || attribute(o, "OracleTable") != tableId) continue;
            matched = true;
            // Further relations are appended to the existing text, for instance
            // "(100,200)(101,201)". An object already carrying the attribute before the import
            // keeps its old text in front.
            if (DBinfoElementOfObjectByName(o, "Bezug"))
                DBmodifyAttributeValue(o, "Bezug", (attribute(o, "Bezug") + relation).c_str(), 0);
            else
                addInfo(o, "Bezug", relation);
        }
        if (!matched) print("Beziehung OracleID %s nicht gefunden\n", objectId);
    }
    return true;
}

} // namespace

// Entry point of the import: settles the target segment and the file, takes the lock where one is
// needed, and runs ExportRun under the loading status. It returns 0 on failure, otherwise the
// result of the last design read.
std::intptr_t exp_readAttributeExport(int argc, char** argv, const ConverterDescriptor*, const char* planName,
                                      const char* directory, int updateFlag, WorkFile* ctx,
                                      const char* fullPath, DBItem* target, int flags, std::intptr_t,
                                      std::intptr_t, std::intptr_t) {
    if (!ctx) return 0;
    try {
        DBPlan* plan = nullptr;
        DBSegment* segment = nullptr;
        // A plan stands for the segment that owns it, and a segment is used directly. The root
        // counts as no target, so the segment is determined further down; other kinds are refused.
        if (target) {
            uint16_t kind = DBreturnPointerTyp(target);
            if (kind == PT_PLAN) {
                plan = static_cast<DBPlan*>(target);
                segment = DBownerOfPlan(plan);
            } else if (kind == PT_SEGMENT) {
                segment = static_cast<DBSegment*>(target);
            } else if (kind != PT_ROOT) {
                return 0;
            }
        }
        char buffer[CORE_PATH_MAX] = "";
        // A full path takes precedence and switches the directory off. Otherwise the plan name is
        // completed with the directory and ".exp"; if that fails, the name is tried as given.
        const char* file = fullPath && *fullPath ? fullPath : planName;
        const char* dir = fullPath && *fullPath ? "" : (directory ? directory : "");
        std::string path = file ? file : "";
        if (file && *file &&
            SYSfullPath(nullptr, nullptr, file, ".exp", buffer, dir, dir, 0, sizeof buffer) == 0)
            path = buffer;
        std::string user = conv_sessionUser(ctx);
        if (user.empty()) user = "NONAME";
        LineFile exportFile;
        if (path.empty() || !exportFile.open(path, updateFlag)) {
            SYSmessageEx(ctx, "DGN", 100, MSG_ERROR, nullptr, path.c_str());
            return 0;
        }
        SYSmessageShow(ctx, "SIS", 101, path.c_str());
        int number = 0;
        // The segment number is needed for the lock below, so it is settled first, either from the
        // given segment or together with the segment that dgn_segmentForRead supplies.
        if (segment) {
            SegmentSettings ss{};
            DBreturnSegmentSettings(segment, &ss);
            number = ss.number;
        } else {
            bool made = false;
            if (!dgn_segmentForRead(ctx, argc, argv, fullPath, directory, path.c_str(), &segment, &number,
                                    &made))
                return 0;
        }
        const char* workFile = DBgetWorkfile(ctx);
        bool locked = false;
        // Only an update without a target plan takes the lock. A state other than 0 afterwards
        // means that it was refused, and holder then tells who has it.
        if (!plan && updateFlag == 1) {
            int state = 1;
            LockRecord holder{};
            SYSlockSperren(ctx, exportFile.opened().c_str(), &state, user.c_str(), workFile, 'W', "EXP",
                           number, 0, "", &holder);
            if (state != 0) {
                SYSmessageEx(ctx, "DGN", flags & 1 ? 110 : 107, MSG_WARNING, nullptr,
                             planName ? planName : "", holder.user, holder.workFile, holder.kind, holder.time,
                             holder.mode);
                // With bit 1 in flags a refused lock ends the call. Without it the import goes on
                // with update flag 0, so the files that follow are opened read-only.
                if (flags & 1) return 0;
                updateFlag = 0;
            } else {
                locked = true;
            }
        }
        std::string folder = conv_directoryPart(exportFile.opened());
        if (folder.empty()) folder = ".\\";
        std::string name = conv_fileNamePart(exportFile.opened());
        // "kanal.exp" becomes "kanal", from which the relation file name "kanal_bez.exp" is made.
        // A name whose only dot is its first character is left whole.
        std::size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
        SYSmessageShow(ctx, "SIS", 108, name.c_str());
        DBsetLoadingStatus(ctx, 1);
        ExportRun run(ctx, segment, updateFlag, folder);
        std::intptr_t result = run.apply(exportFile, name);
        DBsetLoadingStatus(ctx, 0);
        // The lock is given back here only when the run produced nothing; after a successful
        // import it remains held.
        if (result == 0 && locked)
            SYSlockEntsperren(exportFile.opened().c_str(), "EXP", number, 0, workFile, "W", "");
        return result;
    } catch (...) {
        // An exception may have left the loading status on, so it is reset here before the error
        // is reported.
        DBsetLoadingStatus(ctx, 0);
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 0;
    }
}

} // namespace tervalo::converters::dgnconv
