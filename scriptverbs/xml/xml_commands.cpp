// XML2DB, XMLparse and XMLread: any XML document row by row into a database table, element by element into
// script commands, or as an element tree into a plan of segment 65507.
//
// The values an element carries reach commands only inside double-quoted words (quotes and line breaks made
// blanks first, so a value stays one literal word), and reach the database only as bound parameters.
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "extdb.h"
#include "xml_common.h"

using namespace tervalo::xml;

namespace {

// Limits the element stack; a deeper document stops the parse.
constexpr int kMaxDepth = 100;

std::string cut99(const char* name) {
    std::string s = name;
    if (s.size() > 99) s.resize(99);
    return s;
}

std::string blanked(std::string s, const char* chars) {
    for (char& c : s)
        if (std::strchr(chars, c)) c = ' ';
    return s;
}

// Line breaks have to go because `runLine` ends a command with one. The result is copied before
// the buffer of `SYSquoteArg` is released.
std::string quoted(const std::string& value) {
    char* q = SYSquoteArg(blanked(value, "\"\r\n").c_str());
    std::string s = q ? q : "\"\"";
    Free(q);
    return s;
}

// The patterns of the four filter switches. eFILTER and ehistoryFILTER decide about end lines,
// sFILTER and shistoryFILTER about start lines; a line is run only when both of its filters pass.
// A switch that was not given leaves a null pointer, which lets everything through.
struct Filters {
    const char *element = nullptr, *start = nullptr, *endHistory = nullptr, *startHistory = nullptr;
    void read(int argc, char** argv) {
        element = SYShasValueSwitchText(argc, argv, "eFILTER");
        start = SYShasValueSwitchText(argc, argv, "sFILTER");
        endHistory = SYShasValueSwitchText(argc, argv, "ehistoryFILTER");
        startHistory = SYShasValueSwitchText(argc, argv, "shistoryFILTER");
    }
    static bool pass(const char* filter, const std::string& text) {
        return !filter || SYSmatchEx(filter, text.c_str(), 0) != 0;
    }
};

// The element stack, the text of the current element and the history of the elements' ancestors.
class TreeState : public XmlHandler {
  public:
    // Holds a reference to the command's parser pointer, not a copy. The parser needs its handler
    // at construction, so the handler is built first, while the pointer is still null, and sees
    // the parser as soon as the command sets it. The pointer variable must therefore outlive the
    // handler.
    explicit TreeState(XmlParser*& parser) : parser_(parser) {}
    void characterData(const char* s, int n) override {
        std::size_t at = text_.size();
        text_.append(s, static_cast<std::size_t>(n));
        // Only the newly added part is scanned, since Expat may deliver one text in many pieces
        // and the earlier ones are already converted.
        for (std::size_t i = at; i < text_.size(); ++i)
            if (text_[i] == '\r' || text_[i] == '\n') text_[i] = ' ';
    }
    // The part of the history after "history/".
    std::string ancestry() const {
        // Built from the outside in: with "root" and "row" on the stack the result is
        // "<root><row>".
        std::string h;
        for (const std::string& e : stack_) h += "<" + e + ">";
        return h;
    }
    // Enters an element, or returns false at the depth limit after asking the parser to stop; the
    // caller must then do nothing more for this element. The text buffer is emptied here so that a
    // leaf finds only its own text at its end.
    bool push(const char* name) {
        if (static_cast<int>(stack_.size()) >= kMaxDepth) {
            refused_ = true;
            if (parser_) parser_->stop();
            return false;
        }
        stack_.push_back(cut99(name));
        text_.clear();
        leaf_ = true;
        return true;
    }
    bool refused() const { return refused_; }

  protected:
    XmlParser*& parser_;
    std::vector<std::string> stack_;
    std::string text_;
    bool leaf_ = false, refused_ = false;
};

// XMLparse and XMLread: a start line and an end line per element, run as commands.
class ElementLines : public TreeState {
  public:
    ElementLines(WorkFile* ctx, XmlParser*& parser, std::string start, std::string end)
        : TreeState(parser), ctx_(ctx), start_(std::move(start)), end_(std::move(end)) {}
    Filters filters;
    const char* results = nullptr;

    void startElement(const char* name, const char** attributes) override {
        // Taken before `push`, so the history names the ancestors without the element itself, and
        // the depth of the root is 0. For <a><b id="7"/></a> the start of "b" gives the words 1,
        // history/<a>, b and id/7 after the start command.
        std::string ancestry = this->ancestry();
        int depth = static_cast<int>(stack_.size());
        if (!push(name)) return;
        started(depth, attributes);
        // The filters only hold back the line. The stack and the `started` hook have been served
        // already, so the history and the object tree stay complete whatever is filtered.
        if (!Filters::pass(filters.start, name) || !Filters::pass(filters.startHistory, ancestry)) return;
        std::string line = start_ + " " + std::to_string(depth) + " " + quoted("history/" + ancestry) + " " + quoted(name);
        // With RESULTS the line carries bare values in the order of the list, not of the document:
        // "b,a" on <e a="1" b="2"/> adds 2, then 1. Names are compared without regard to case. A
        // listed attribute that the element lacks adds no word, so the words after it move up.
        if (results) {
            std::vector<std::string> names;
            std::string r = results;
            // The bound includes r.size(), so a last name without a comma after it is taken and
            // the loop then ends with `p` one past the size. Empty entries become empty names,
            // which match no attribute.
            for (std::size_t p = 0; p <= r.size();) {
                std::size_t c = r.find(',', p);
                if (c == std::string::npos) c = r.size();
                names.push_back(r.substr(p, c - p));
                p = c + 1;
            }
            for (const std::string& n : names)
                for (const char** a = attributes; a && a[0]; a += 2)
                    if (SYSstrcasecmp(a[0], n.c_str()) == 0) line += " " + quoted(a[1]);
        } else {
            for (const char** a = attributes; a && a[0]; a += 2) line += " " + quoted(std::string(a[0]) + "/" + a[1]);
        }
        runLine(line);
    }
    void endElement(const char* name) override {
        if (stack_.empty()) return;
        // Saved because `leaf_` is cleared below for the parent, which has a child and so is no
        // leaf.
        bool leaf = leaf_;
        // The hook runs before the pop, while the element is still on the stack. After the pop,
        // depth and history are the same as in the element's start line.
        ended(text_);
        stack_.pop_back();
        std::string ancestry = this->ancestry();
        leaf_ = false;
        if (!Filters::pass(filters.element, name) || !Filters::pass(filters.endHistory, ancestry)) return;
        // A leaf's text travels in the same word as its name, parted by a blank; an element with
        // children gives its name alone.
        std::string word = leaf ? std::string(name) + " " + text_ : std::string(name);
        runLine(end_ + " " + std::to_string(stack_.size()) + " " + quoted("history/" + ancestry) + " " + quoted(word));
    }

  protected:
    // Hooks for a derived class, called for each element that was pushed and again when it ends,
    // ahead of the filters. Here they do nothing.
    virtual void started(int, const char**) {}
    virtual void ended(const std::string&) {}
    void runLine(const std::string& line) { CR_free(SYSdispatchBefehlsSequenzEx(ctx_, (line + "\n").c_str(), 0)); }
    WorkFile* ctx_;
    // The commands put in front of the words of each start and end line.
    std::string start_, end_;
};

// XMLread: every element an object of the plan, its attributes and text as information elements.
class ElementTree : public ElementLines {
  public:
    ElementTree(WorkFile* ctx, XmlParser*& parser, DBPlan* plan)
        : ElementLines(ctx, parser, "Echo /NOW S:", "Echo /NOW E:"), plan_(plan) {}

  private:
    static void put(DBObject* o, const char* name, const char* value) {
        // The length handed over counts the terminating zero.
        DBaddInfo(o, name, value, static_cast<int>(std::strlen(value)) + 1, 1);
    }
    void started(int depth, const char** attributes) override {
        // The depth is below `kMaxDepth` here, so it fits the 16-bit key.
        int16_t key = static_cast<int16_t>(depth);
        DBObject* o = DBaddObject(plan_, &key, 1);
        // A failed object is pushed as null too: `objects_` must keep one entry for each open
        // element, or the pop in `ended` would remove the parent's entry.
        objects_.push_back(o);
        if (!o) return;
        put(o, "_Name", stack_.back().c_str());
        for (const char** a = attributes; a && a[0]; a += 2)
            put(o, *a[0] ? a[0] : "_Default", a[1] ? a[1] : "<NULL>");
        // The last entry is the element itself, the one before it its parent. The root has none
        // and gets no "_Parent".
        if (objects_.size() > 1 && objects_[objects_.size() - 2]) {
            char* id = DBreturnAttributeValue(objects_[objects_.size() - 2], "$id");
            put(o, "_Parent", id ? id : "");
            Free(id);
        }
    }
    void ended(const std::string& text) override {
        if (!objects_.empty() && objects_.back()) put(objects_.back(), "_Data", text.c_str());
        if (!objects_.empty()) objects_.pop_back();
    }
    DBPlan* plan_;
    std::vector<DBObject*> objects_;
};

// XML2DB: rows (children of the root) of columns (children of a row) into the table the row names.
class Rows : public TreeState {
  public:
    // Asks the driver for its name to choose the column type for CREATE: varchar(50) for
    // PostgreSQL, varchar2(50) for any other answer or a failed query.
    Rows(WorkFile* ctx, XmlParser*& parser, ExtdbConnection* c, bool create)
        : TreeState(parser), ctx_(ctx), c_(c), create_(create) {
        char*** rows = nullptr;
        int nr = 0, nc = 0;
        if (EXTDBexternQueryString(DBgetIOpipes(ctx), c, "Describe Driver", nullptr, 0, &rows, &nr, &nc) == 0 && nr > 0 &&
            nc > 0 && rows[0][0] && std::strstr(rows[0][0], "PostgreSQL"))
            columnType_ = " varchar(50)";
        EXTDBfreeResults(rows, nr, nc);
    }
    const char* elementFilter = nullptr;

    void startElement(const char* name, const char**) override { push(name); }
    void endElement(const char* name) override {
        if (stack_.empty()) return;
        // Depth 0 is the root, 1 a row, 2 a column. In <db><person><name>Li</name></person></db>
        // the end of "name" stores the column with the value Li, and the end of "person" writes it
        // to the table "person". Deeper elements add no columns of their own.
        std::size_t depth = stack_.size() - 1;
        if (depth == 2 && Filters::pass(elementFilter, name)) {
            columns_.push_back(name);
            // Quotes and brackets are made blanks even though the value is bound as a parameter,
            // so the table holds the altered text.
            values_.push_back(blanked(text_, "\"'()[]"));
        } else if (depth == 1 && Filters::pass(elementFilter, name)) {
            row(name);
        }
        stack_.pop_back();
        text_.clear();
    }

  private:
    // Table and column names cannot be bound as parameters, so they are written into the
    // statement: plain ones as they are, others in double quotes with inner quotes doubled.
    // "geb_datum" stays bare, while "geb-datum" and "2name" are quoted.
    static std::string identifier(const std::string& name) {
        bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
        for (char c : name) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (plain) return name;
        std::string q = "\"";
        for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
    }
    int statement(const std::string& sql, bool withValues) { return run(sql, withValues); }
    int run(const std::string& sql, bool withValues) {
        // These are pointers into `values_`, which must not change until the query has returned.
        // Their order is that of the columns, matching the question marks in the statement.
        std::vector<const char*> p;
        if (withValues)
            for (const std::string& v : values_) p.push_back(v.c_str());
        char*** rows = nullptr;
        int nr = 0, nc = 0;
        int rc = EXTDBexternQueryString(DBgetIOpipes(ctx_), c_, sql.c_str(), p.data(), static_cast<int>(p.size()),
                                        &rows, &nr, &nc);
        // The first cell of an answer, if it is not empty, is shown to the user.
        if (rc == 0 && nr > 0 && nc > 0 && rows[0][0] && *rows[0][0])
            IOwprintf(DBgetIOpipes(ctx_), "->%s\n", rows[0][0]);
        EXTDBfreeResults(rows, nr, nc);
        return rc;
    }
    void row(const std::string& table) {
        // Counts rows over all runs in this process, not per command: a dot appears for the first
        // row and after every 16384 further ones.
        static std::atomic<unsigned long> count{0};
        if (count++ % 16384 == 0) IOwprintf(DBgetIOpipes(ctx_), ".");
        std::string t = identifier(table);
        if (create_) {
            std::string defs;
            for (const std::string& c : columns_) defs += (defs.empty() ? "" : ", ") + identifier(c) + columnType_;
            statement("Create Table " + t + " (" + defs + ")", false);
            // One row is enough to learn the columns, so CREATE makes a table from the first row
            // and reads no further; no values are inserted.
            if (parser_) parser_->stop();
        } else if (!columns_.empty()) {
            std::string names, marks;
            for (const std::string& c : columns_) {
                names += (names.empty() ? "" : ", ") + identifier(c);
                marks += marks.empty() ? "?" : ", ?";
            }
            std::string insert = "Insert into " + t + " (" + names + ") Values (" + marks + ")";
            // A failed insert is taken as a sign of missing columns: each column of the row is
            // added as TEXT and the insert is tried once more. Adding one that exists already
            // fails, which is ignored; only the code of the second insert is reported.
            if (statement(insert, true) != 0) {
                for (const std::string& c : columns_) statement("Alter table " + t + " ADD " + identifier(c) + " TEXT", false);
                int rc = statement(insert, true);
                if (rc != 0) IOwprintf(DBgetIOpipes(ctx_), "->%d\n", rc);
            }
        }
        // The next row collects its own columns, so rows of one table may differ in which columns
        // they name.
        columns_.clear();
        values_.clear();
    }
    WorkFile* ctx_;
    ExtdbConnection* c_;
    bool create_;
    std::string columnType_ = " varchar2(50)";
    std::vector<std::string> columns_, values_;
};

// The break check has to be set before parsing, as it is asked between pieces, and the error can
// be reported only afterwards.
void runParse(WorkFile* ctx, XmlParser& parser, XmlSource& source, bool fromFirstTag = false) {
    xml_stopOnBreak(parser, ctx);
    xml_parseSource(parser, source, fromFirstTag);
    xml_reportError(ctx, parser);
}

} // namespace

TERVALO_EXPORT CommandResult XMLparse(int argc, char** argv, WorkFile* ctx) {
    if (argc < 3 || xml_helpAsked(argc, argv)) {
        SYSmessageEx(ctx, "XMLparse", 1, 1, nullptr);
        return 0;
    }
    SYSmessageEx(ctx, "Scriptverbs", 31, MSG_REPORT, nullptr, argv[0]);
    XmlSource source;
    xml_openSource(ctx, argv[0], "r", true, source);
    XmlParser* p = nullptr;
    ElementLines lines(ctx, p, argv[1], argv[2]);
    lines.filters.read(argc, argv);
    lines.results = SYShasValueSwitchText(argc, argv, "RESULTS");
    XmlParser parser(lines);
    // Set before the parse starts, so that the handler can stop the parser from its events.
    p = &parser;
    runParse(ctx, parser, source);
    return 0;
}

TERVALO_EXPORT CommandResult XMLread(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || xml_helpAsked(argc, argv)) {
        SYSmessageEx(ctx, "XMLread", 1, 1, nullptr);
        return 0;
    }
    SYSmessageEx(ctx, "Scriptverbs", 31, MSG_REPORT, nullptr, argv[0]);
    std::string name;
    if (const char* v = SYShasValueSwitchText(argc, argv, "PLAN")) {
        name = v;
    } else {
        // Our path layer takes "/" as it takes "\"; a document given as text names no file.
        std::string a = argv[0];
        // In a document text "/" belongs to the closing tags, so only "\" parts a name there.
        // "dir/a.xml" gives "a.xml"; "dir/" has nothing after the slash and gives "XMLfile".
        std::size_t slash = a.find_last_of(xml_isDocumentText(a.c_str()) ? "\\" : "\\/");
        name = slash == std::string::npos || slash + 1 == a.size() ? "XMLfile" : a.substr(slash + 1);
    }
    DBSegment* segment = DBsegmentFromID(ctx, 65507);
    if (!segment) segment = DBaddSegment(ctx, 65507);
    if (!segment) return 1;
    auto add = [&] { return DBaddPlan(segment, name.c_str(), 1, 0.0, 0.0, 500.0, 1.0, 1.0, ".\\", 0, 0, 0, 0, "XML", 0.01); };
    // When the plan cannot be added, an existing plan of the same name is deleted and the adding
    // tried again, so a second read of a document can replace the first one's tree.
    DBPlan* plan = add();
    if (!plan) {
        if (DBPlan* old = DBplanOfSegmentByName(segment, name.c_str())) DBdeletePlan(old);
        plan = add();
    }
    if (!plan) return 0;
    XmlSource source;
    xml_openSource(ctx, argv[0], "r", true, source);
    XmlParser* p = nullptr;
    ElementTree tree(ctx, p, plan);
    // These filters thin out the echoed lines only; the plan receives every element.
    tree.filters.read(argc, argv);
    XmlParser parser(tree);
    p = &parser;
    runParse(ctx, parser, source);
    return 0;
}

TERVALO_EXPORT CommandResult XML2DB(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || xml_helpAsked(argc, argv)) {
        SYSmessageEx(ctx, "XML2DB", 1, 1, nullptr);
        return 0;
    }
    SYSmessageEx(ctx, "Scriptverbs", 31, MSG_REPORT, nullptr, argv[0]);
    ExtdbConnection* c = EXTDBgetConnection(argv[1]);
    if (!c) {
        SYSmessageEx(ctx, "XML2DB", 2, MSG_ERROR, nullptr, argv[1]);
        return 0;
    }
    XmlSource source;
    xml_openSource(ctx, argv[0], "rb", true, source);
    XmlParser* p = nullptr;
    Rows rows(ctx, p, c, SYShasSwitch(argc, argv, "CREATE") != 0);
    rows.elementFilter = SYShasValueSwitchText(argc, argv, "eFILTER");
    XmlParser parser(rows);
    p = &parser;
    // Only a document read from a file is enclosed in the pair of transaction calls, the second of
    // which follows the parse whether it succeeded or not.
    bool file = source.file != nullptr;
    IOPipes* out = DBgetIOpipes(ctx);
    if (file) EXTDBtransaction(out, c, 1);
    runParse(ctx, parser, source, true);
    if (file) EXTDBtransaction(out, c, 2);
    return 0;
}
