/*
 * Answers the gazetteer requests of WFS 1.0.0 and 1.1.0. ogc_wfsGHandler settles the version, by
 * negotiation for GetCapabilities and otherwise from VERSION or the body text, and passes the
 * request to wfs_gazetteer100 or wfs_gazetteer110, which choose the answer by request kind. A null
 * body pointer stands for a request with a query string. GetFeature gathers its input in a
 * GazetteerQuery; Search then fills the answer text from configured database tables or from the
 * work file's objects. That text is built under the core lock and sent after the lock is released.
 */
#include "gazetteer_service.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "capabilities_cache.h"
#include "ows_refusal.h"
#include "core.h"
#include "filter_parser.h"
#include "httplib.h"
#include "request_bodies.h"
#include "request_helpers.h"
#include "web_context.h"
#include "wfs_capabilities.h"
#include "wfs_common.h"
#include "wfs_service.h"

namespace webgate::ogc {

namespace {

// 16 * 1024 * 1024 = 16777216 bytes, handed to svc_readBodyBytes as the limit for a POST body.
constexpr long kMaxBody = 16L * 1024 * 1024;

// Dereferences the service without a test. The entry points that answer on a connection therefore
// return first when svc_httpService() is null, and a new entry point has to do the same.
const HttpResponseProcedures* responses() {
    return svc_httpService()->response;
}

// The answer on the connection, kept whole and sent at the end (or at once for the capabilities writers).
class GazetteerAnswer : public WfsAnswer {
  public:
    explicit GazetteerAnswer(HttpConnection* c) : c_(c), ctx_(svc_context()) {}
    ~GazetteerAnswer() override {
        // Text collected without a begin() is dropped, because body bytes in front of a status
        // line would be no HTTP answer.
        if (begun_ && !buffer_.empty())
            responses()->writeData(ctx_, c_->socket, buffer_.data(), buffer_.size());
    }
    void begin(const char* media, int status, const char* reason,
               const std::vector<std::pair<std::string, std::string>>& extra) override {
        // The kept capabilities' validators (ETag, Last-Modified, Cache-Control) go with them.
        std::vector<hpair_t> nodes = wfs_pairList(extra);
        // The media type is set before sendHeader, as everywhere here, so that it is known when
        // the header goes out.
        responses()->setContentType(ctx_, c_, media);
        // The header leaves at once and only the body waits in buffer_. The nodes live in a local
        // vector that outlasts this call; an empty list is passed as null.
        responses()->sendHeader(ctx_, c_, status, reason, nodes.empty() ? nullptr : nodes.data());
        begun_ = true;
    }
    void write(std::string_view text) override { buffer_ += text; }

  private:
    // Borrowed, not owned: the connection has to outlive this object, since the destructor still
    // writes to its socket.
    HttpConnection* c_;
    WorkFile* ctx_;
    std::string buffer_;
    bool begun_ = false;
};

void console(WorkFile* ctx, const char* text) {
    // The text is an argument of "%s" and not the format itself, so a percent sign in it is
    // printed as it stands.
    IOwprintf(DBgetIOpipes(ctx), "%s", text);
}

// An exception report of the WFS's "Exception" texts with its status line.
void exceptionAnswer(HttpConnection* c, int number, const std::string& detail) {
    WorkFile* ctx = svc_context();
    // The number selects one of the "Exception" texts and the detail fills its gap. Used here are
    // 9 for a kind not served, 11 for a missing REQUEST, 12 for a kind 1.0.0 does not offer and 17
    // for a failed version negotiation. The status is 400 for each of them.
    std::string e = WfsTemplate("Exception").fill(number, {detail});
    responses()->setContentType(ctx, c, "text/xml; charset=utf-8");
    responses()->sendHeader(ctx, c, 400, "Bad Request", nullptr);
    responses()->writeData(ctx, c->socket, e.data(), e.size());
}

// A kind the gazetteer does not serve: OperationNotSupported with the REQUEST value (a POST: "POST").
void errorPage(HttpConnection* c, HttpRequest* request) {
    std::string kind = "POST";
    for (const hpair_t* p = request->query; p; p = p->next)
        if (p->key && strcasecmp(p->key, "REQUEST") == 0) {
            kind = p->value ? p->value : "";
            // Decoding works on this copy, so the request's own pairs stay raw. The resize below
            // cuts the tail left over: "Get%20X" has 7 characters and becomes "Get X" with 5.
            svc_urlDecodeInPlace(kind.data());
            kind.resize(std::strlen(kind.c_str()));
            break;
        }
    exceptionAnswer(c, 9, kind);
}

// WFS 1.0.0 offers its capabilities only; the other kinds are told so instead of an empty answer.
void onlyCapabilities(HttpConnection* c, WorkFile* ctx, const char* kind) {
    IOwprintf(DBgetIOpipes(ctx), "%s not yet implemented\n", kind);
    exceptionAnswer(c, 12, kind);
}

// The query decoded into copies: the pairs stay as they came for a handler this one hands the request to.
std::vector<std::pair<std::string, std::string>> decodedQuery(const HttpRequest* request) {
    // Only the values are decoded; keys are copied as they came, and a null key or value becomes
    // an empty text. Repeated keys stay as separate pairs in their order.
    std::vector<std::pair<std::string, std::string>> out;
    for (const hpair_t* p = request->query; p; p = p->next) {
        std::string key = p->key ? p->key : "", value = p->value ? p->value : "";
        // The decoded text is written over its own source, which works because decoding never
        // makes it longer: "a%2Cb" (5 characters) becomes "a,b" (3), and the resize drops the
        // rest.
        svc_urlDecode(value.c_str(), value.data());
        value.resize(std::strlen(value.c_str()));
        out.emplace_back(key, value);
    }
    return out;
}

// The first match wins, compared without regard to case. The pointer leads into `q` and is good
// only while that vector lives unchanged. Null means the key is absent, which differs from a key
// with an empty value.
const std::string* findKey(const std::vector<std::pair<std::string, std::string>>& q, const char* key) {
    for (const auto& [k, v] : q)
        if (strcasecmp(k.c_str(), key) == 0) return &v;
    return nullptr;
}

void chooseLanguage(WorkFile* ctx, hpair_t* list) {
    // Held for the language selection alone and released on return; getFeature takes the lock
    // again for its search.
    CoreLock lock;
    svc_selectRequestLanguage(ctx, list, nullptr);
}

std::string variable(WorkFile* ctx, const std::string& name) {
    char value[4000] = "";
    // An unset variable reads as an empty text, so callers test empty() to learn whether something
    // is configured.
    DBgetVariableText(ctx, name.c_str(), value, "", 8);
    return value;
}

std::string fromLastDot(const std::string& text, bool emptyWithoutDot) {
    // "Auskunft.Planarten.Stadt" gives "Stadt". A text without a dot, such as "Stadt", gives
    // itself or, with `emptyWithoutDot`, nothing; a text that ends in a dot gives nothing either
    // way.
    std::size_t dot = text.rfind('.');
    if (dot == std::string::npos) return emptyWithoutDot ? "" : text;
    return text.substr(dot + 1);
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    // A text shorter than the prefix does not match, and longer words do: "Ortsteil" starts with
    // "Ort".
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> out;
    std::string item;
    // The added comma flushes the last item, so no extra step is needed after the loop. Empty
    // items are dropped, which also lets "\r\n" count as one break: "a,,b\r\n" gives "a" and "b".
    // Blanks are kept.
    for (char ch : list + ",") {
        if (ch == ',' || ch == '\n' || ch == '\r') {
            if (!item.empty()) out.push_back(item);
            item.clear();
        } else {
            item += ch;
        }
    }
    return out;
}

// Rows of a bound query on the connection; empty when it fails.
std::vector<std::vector<std::string>> query(ExtdbConnection* c, const std::string& statement,
                                            const std::vector<std::string>& params) {
    // These pointers lead into `params`, which must not change before the query call returns.
    std::vector<const char*> p;
    for (const std::string& s : params)
        p.push_back(s.c_str());
    char*** rows = nullptr;
    int rowCount = 0, columnCount = 0;
    std::vector<std::vector<std::string>> out;
    // A failed query returns the same empty list as one without hits, so callers cannot tell the
    // two apart.
    if (EXTDBexternQueryString(nullptr, c, statement.c_str(), p.data(), static_cast<int>(p.size()), &rows,
                               &rowCount, &columnCount) != 0)
        return out;
    for (int r = 0; r < rowCount; ++r) {
        // Everything is copied into strings before EXTDBfreeResults takes the rows away. A null
        // column becomes an empty text, so callers test empty() instead of a pointer.
        std::vector<std::string> row;
        for (int k = 0; k < columnCount; ++k)
            row.emplace_back(rows[r][k] ? rows[r][k] : "");
        out.push_back(row);
    }
    EXTDBfreeResults(rows, rowCount, columnCount);
    return out;
}

// An identifier of the configuration as it may stand in a statement.
bool isIdentifier(const std::string& name) {
    // Names are joined into the statement text because a placeholder can stand only for a value,
    // not for a table or column. Letters, digits, "_" and "." pass, so "schema.table" is a name;
    // an empty text, a blank, a quote or a semicolon is not.
    if (name.empty()) return false;
    for (unsigned char ch : name)
        if (!std::isalnum(ch) && ch != '_' && ch != '.') return false;
    return true;
}

// The bounding box as texts, ready for the templates. It starts with the service's own extent from
// the "WMS." variables and is overwritten in place when a search narrows to a municipality or
// street.
struct Extent {
    std::string epsg, xLow, yLow, xHigh, yHigh;
};

// The searches of one GetFeature, appending to the answer text.
class Search {
  public:
    // The query, the extent and the answer text are held by reference and must outlive the search.
    // The two template names differ only in case; keep each as it is written.
    Search(WorkFile* ctx, const GazetteerQuery& q, Extent& e, std::string& out)
        : ctx_(ctx), q_(q), e_(e), out_(out), feature_("WFS_Feature_1_1_0"), common_("WFS_FEATURE_1_1_0") {}

    void run() {
        // The configuration's prefix from the property list.
        std::string prefix = "Auskunft.Planart->";
        const std::string& props = q_.properties;
        // In a list, the last item starting with "Auskunft.Plan" becomes the prefix, and an item
        // starting with "Ort" limits places() to the municipalities' names. A single property is
        // read only as a prefix.
        if (props.find(',') != std::string::npos) {
            for (const std::string& item : wfs_splitComma(props)) {
                if (startsWithNoCase(item, "Auskunft.Plan")) prefix = item;
                if (startsWithNoCase(item, "Ort")) level_ = 1;
            }
        } else if (startsWithNoCase(props, "Auskunft.Plan")) {
            prefix = props;
        }
        // A prefix names a variable group: it ends in "." or "->".
        if (!prefix.empty() && prefix.back() != '.' && prefix.back() != '>') prefix += ".";
        // A "Reference" makes this search use the settings stored under another prefix. It is
        // followed once: a further reference found there is not looked up.
        std::string reference = key(prefix, "Reference");
        if (!reference.empty()) prefix = reference + ".";
        prefix_ = prefix;
        // The kind is read under the final prefix. With a kind other than these two nothing is
        // added, and the answer consists of its opening and closing texts.
        std::string kind = key(prefix_, "Art");
        if (strcasecmp(kind.c_str(), "ObjektEinfach") == 0) objects();
        if (strcasecmp(kind.c_str(), "GemStrHnr") == 0) places();
    }

  private:
    std::string key(const std::string& prefix, const char* name) {
        // With prefix "Auskunft.Planarten.Stadt.", type "Strassen" and name "Art" this reads
        // "Auskunft.Planarten.Stadt.Suche.Strassen.Art".
        return variable(ctx_, prefix + "Suche." + q_.types + "." + name);
    }
    std::string key(const char* name) { return key(prefix_, name); }

    // Writes the extent as it stands at this moment, so extentOf has to run first when a narrower
    // box is wanted.
    void boundedBy() { out_ += common_.fill(19, {e_.epsg, e_.xLow, e_.yLow, e_.xHigh, e_.yHigh}); }

    void objects() {
        std::string database = key("Database"), condition = key("Bedingung"), column = key("ObjektSpalte"),
                    table = key("Tabelle");
        // Both sources below deliver the same column order, which the output loop relies on: 0 the
        // object's name column, 1 its row id, then 2 to 5 the coordinates x1, y1, x2, y2. A change
        // to either statement has to keep that order.
        std::vector<std::vector<std::string>> hits;
        if (database.empty()) {
            // The work file's objects of the key, by the enquiry's query.
            std::string text = "s_uniq s_sort(DBquery( " + column +
                               ",$id,$box.xul,$box.yul,$box.xor,$box.yor from "
                               "fullDB object KEY " +
                               table + " ))";
            CommandResult r = SYSdispatchBefehl(ctx_, text.c_str());
            // quotedLines copies the values out of the result's text, so the result can be freed
            // right after, whatever its type.
            if (CR_isText(r)) hits = quotedLines(CR_text(r));
            CR_free(r);
        } else {
            std::string x1 = key("X1Spalte"), y1 = key("Y1Spalte"), x2 = key("X2Spalte"),
                        y2 = key("Y2Spalte");
            ExtdbConnection* c = EXTDBgetConnection(database.c_str());
            // Table and columns come from the configuration; they must still be names.
            for (const std::string* n : {&column, &table, &x1, &y1, &x2, &y2})
                if (!isIdentifier(*n)) return;
            // Without a connection the search ends and adds no hits.
            if (!c) return;
            std::string statement = "Select " + column + ",rowid," + x1 + "," + y1 + "," + x2 + "," + y2 +
                                    " FROM " + table + (condition.empty() ? "" : " WHERE " + condition) +
                                    " ORDER BY " + column + " ASC";
            if (getEcho(ctx_) & 0x10) IOwprintf(DBgetIOpipes(ctx_), "%s\n", statement.c_str());
            hits = query(c, statement, {});
        }
        for (const std::vector<std::string>& h : hits) {
            // quotedLines returns an empty row for a blank line, such as the one after a final
            // line break; it is passed over here together with hits that have no name.
            if (h.empty() || h[0].empty()) continue;
            out_ += feature_.fill(102, {});
            // The size tests let a short row through with fewer parts, because a work file line
            // holds only as many values as it has quoted pieces.
            if (h.size() > 1) out_ += feature_.fill(106, {ogc_gazetteerText(h[0]), h[1]});
            if (h.size() > 5) out_ += feature_.fill(104, {h[3], h[5], h[2], h[4]});
            out_ += feature_.fill(103, {});
        }
    }

    // A command's hit lines, each split at its double quotes: the values are the 2nd, 4th, ... pieces.
    static std::vector<std::vector<std::string>> quotedLines(const std::string& text) {
        std::vector<std::vector<std::string>> out;
        std::size_t pos = 0;
        // The "<=" lets the piece behind the last line break count as a line too, so an empty text
        // gives one empty row.
        while (pos <= text.size()) {
            std::size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            std::vector<std::string> values;
            std::size_t q = 0;
            int piece = 0;
            std::string current;
            for (; q <= line.size(); ++q) {
                // The step at q == line.size() closes the last piece. For the line "Rathaus" "17"
                // the pieces are an empty one, Rathaus, a blank, 17 and an empty one; numbers 1
                // and 3 are odd and become the values.
                if (q == line.size() || line[q] == '"') {
                    if (piece % 2 == 1) values.push_back(current);
                    current.clear();
                    ++piece;
                } else {
                    current += line[q];
                }
            }
            out.push_back(values);
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
        return out;
    }

    void places() {
        const char* names[] = {"Database",         "Gemeindetabelle", "GemNameSpalte",   "GemNummerSpalte",
                               "Strassentabelle",  "StrNameSpalte",   "StrNummerSpalte", "StrGemSpalte",
                               "PositionsTabelle", "GSHstrSpalte",    "GSHgemSpalte",    "GSHhnrSpalte",
                               "GSHX1Spalte",      "GSHY1Spalte"};
        // All settings are read before any is used, so the references taken from the map below
        // refer to filled entries; a std::map also keeps such references valid when entries are
        // added.
        for (const char* n : names)
            cfg_[n] = key(n);
        ExtdbConnection* c = EXTDBgetConnection(cfg_["Database"].c_str());
        if (!c) return;
        // Table and column names are the configuration's; a value that is no name stops the search.
        for (const char* n : names)
            if (std::strcmp(n, "Database") != 0 && !cfg_[n].empty() && !isIdentifier(cfg_[n])) return;
        const std::string &gemT = cfg_["Gemeindetabelle"], &gemName = cfg_["GemNameSpalte"],
                          &gemNr = cfg_["GemNummerSpalte"], &strT = cfg_["Strassentabelle"],
                          &strName = cfg_["StrNameSpalte"], &strNr = cfg_["StrNummerSpalte"],
                          &strGem = cfg_["StrGemSpalte"], &posT = cfg_["PositionsTabelle"],
                          &gshStr = cfg_["GSHstrSpalte"], &gshGem = cfg_["GSHgemSpalte"],
                          &gshHnr = cfg_["GSHhnrSpalte"], &gshX = cfg_["GSHX1Spalte"],
                          &gshY = cfg_["GSHY1Spalte"];
        // The table of streets is optional. Without it the position table itself holds the
        // municipality and street names, and both queries below read them from there.
        bool streets = !strT.empty();
        // A street table is of use only if its rows can be joined to a municipality, which takes
        // the linking column and the municipality table.
        if (streets && (strGem.empty() || gemT.empty())) return;
        // Set only after the checks above have passed; extentOf does nothing while it is null.
        c_ = c;
        auto rows =
            streets ? query(c, "SELECT Distinct " + gemName + " FROM " + gemT + " ORDER BY " + gemName, {})
                    : query(c, "Select Distinct " + gshGem + " FROM " + posT, {});
        // No municipality, or an empty first name, which also covers a failed query, ends the
        // search without output.
        if (rows.empty() || rows[0].empty() || rows[0][0].empty()) return;
        // Copies, because the loop narrows them. With "Ort,Strasse" and "Bonn,Markt" the row Bonn
        // leaves "Strasse" and "Markt" behind; for the next row there is no comma any more, the
        // last branch runs, and as "Strasse" does not start with "Ort" the row is skipped.
        std::string filterP = q_.filterProperties, filterL = q_.filterLiterals;
        std::string streetFilter;
        // A flag of its own, so that an empty street literal would still count as a filter.
        bool hasStreetFilter = false;
        for (const auto& row : rows) {
            const std::string& m = row[0];
            // `m` keeps the bytes the database delivered and is bound in the street and house
            // number queries below; `m8` is the cleaned form for the answer and for comparison
            // with the filter.
            std::string m8 = ogc_gazetteerText(m);
            bool skip = false;
            // Without a complete filter each municipality is written, and its box is the service's
            // extent, since extentOf is not called on this road.
            if (filterP.empty() || filterL.empty()) {
                boundedBy();
            } else if (filterP.find(',') != std::string::npos && filterL.find(',') != std::string::npos) {
                std::vector<std::string> ps = wfs_splitComma(filterP), ls = wfs_splitComma(filterL);
                // Properties and literals are matched by position, the first with the first and so
                // on; the shorter list ends the walk.
                for (std::size_t i = 0; i < ps.size() && i < ls.size() && !skip; ++i) {
                    if (startsWithNoCase(ps[i], "Ort")) {
                        // Names are compared exactly, case included, while the property names
                        // around them are matched by prefix and without case.
                        if (ls[i] != m8) {
                            skip = true;
                            break;
                        }
                        level_ = 2;
                        if (i + 1 < ps.size() && i + 1 < ls.size()) {
                            extentOf(m8, &ls[i + 1]);
                            boundedBy();
                            if (startsWithNoCase(ps[i + 1], "Strasse")) {
                                streetFilter = ls[i + 1];
                                hasStreetFilter = true;
                                filterP = ps[i + 1];
                                filterL = ls[i + 1];
                                break;
                            }
                        }
                    } else if (startsWithNoCase(ps[i], "Strasse")) {
                        streetFilter = ls[i];
                        hasStreetFilter = true;
                        filterP = ps[i];
                        filterL = ls[i];
                        break;
                    }
                }
            } else {
                // One property and one literal: only "Ort" selects here, and only the municipality
                // of exactly that name stays. Its streets are listed, but not their house numbers.
                if (!startsWithNoCase(filterP, "Ort") || filterL != m8) {
                    skip = true;
                } else {
                    level_ = 2;
                    extentOf(m8, nullptr);
                    boundedBy();
                }
            }
            if (skip) continue;
            // Opens the entry of this municipality; 103 at the end of the loop body closes it. The
            // loops in between skip items only with continue, so the closing text is reached even
            // when there are no streets.
            out_ += feature_.fill(102, {});
            out_ += feature_.fill(107, {m8});
            if (level_ != 1) {
                // With a street table the municipality's name leads to its number and from there
                // to the streets; without one the name is looked up directly in the position
                // table. The name is bound as a value in both cases.
                auto ws =
                    streets
                        ? query(c,
                                "SELECT Distinct " + strT + "." + strName + " FROM " + gemT + " JOIN " +
                                    strT + " ON " + gemT + "." + gemNr + " = " + strT + "." + strGem +
                                    " WHERE " + gemT + "." + gemName + " = ?",
                                {m})
                        : query(c,
                                "SELECT Distinct " + gshStr + " FROM " + posT + " WHERE " + gshGem + " = ?",
                                {m});
                for (const auto& w : ws) {
                    if (w.empty()) continue;
                    std::string wp = prepared(w[0]);
                    if (hasStreetFilter) {
                        // The literal is compared with the cleaned name, the same form a client
                        // gets in an answer.
                        if (wp != streetFilter) continue;
                        // Leaves level 2, which would hold back the house numbers in the test
                        // below.
                        level_ = 3;
                    }
                    out_ += feature_.fill(109, {wp});
                    // A house number column counts as configured from two characters on. With
                    // "HNR" and level 2 neither branch runs and only the street's name is written;
                    // with an empty setting the street gets a box instead of numbers.
                    if (gshHnr.size() > 1 && level_ != 2) {
                        // The join compares the municipality number as well as the street number,
                        // so an equal street number in another municipality does not match. The
                        // parameters follow the order of the question marks: street then
                        // municipality in the first query, municipality then street in the second.
                        auto hs =
                            streets
                                ? query(c,
                                        "SELECT " + posT + "." + gshHnr + ", " + posT + "." + gshX + ", " +
                                            posT + "." + gshY + " FROM " + posT + " JOIN " + gemT + " ON " +
                                            posT + "." + gshGem + " = " + gemT + "." + gemNr + " JOIN " +
                                            strT + " ON " + strT + "." + strNr + " = " + posT + "." + gshStr +
                                            " AND " + strT + "." + strGem + " = " + posT + "." + gshGem +
                                            " AND " + gemT + "." + gemNr + " = " + strT + "." + strGem +
                                            " WHERE " + strT + "." + strName + " = ? AND " + gemT + "." +
                                            gemName + " = ?",
                                        {w[0], m})
                                : query(c,
                                        "SELECT Distinct " + gshHnr + ", " + gshX + ", " + gshY + " FROM " +
                                            posT + " WHERE " + gshGem + " = ? AND " + gshStr + " = ?",
                                        {m, w[0]});
                        for (const auto& h : hs) {
                            // A house without a number or without both coordinates is left out, so
                            // no point is written with an empty position.
                            if (h.size() < 3 || h[0].empty() || h[1].empty() || h[2].empty()) continue;
                            out_ += feature_.fill(108, {prepared(h[0])});
                            out_ += feature_.fill(105, {e_.epsg, h[1], h[2]});
                        }
                    } else if (gshHnr.size() <= 1) {
                        // The four box columns are fixed names and not settings, so a position
                        // table used without house numbers has to have them. Only the first row
                        // returned is used.
                        auto box = query(c,
                                         "SELECT Distinct XUL, XObenR, YUL, YOR FROM " + posT + " WHERE " +
                                             gshGem + " = ? AND " + gshStr + " = ?",
                                         {m, w[0]});
                        if (!box.empty() && box[0].size() >= 4)
                            out_ += feature_.fill(104, {box[0][0], box[0][1], box[0][2], box[0][3]});
                    }
                }
            }
            out_ += feature_.fill(103, {});
        }
    }

    // The extent of a municipality (named as in the answer) or of a street in it, over the position table.
    void extentOf(const std::string& m8, const std::string* street) {
        const std::string &gemT = cfg_["Gemeindetabelle"], &gemName = cfg_["GemNameSpalte"],
                          &gemNr = cfg_["GemNummerSpalte"], &strT = cfg_["Strassentabelle"],
                          &strName = cfg_["StrNameSpalte"], &strNr = cfg_["StrNummerSpalte"],
                          &posT = cfg_["PositionsTabelle"], &gshStr = cfg_["GSHstrSpalte"],
                          &gshGem = cfg_["GSHgemSpalte"], &gshX = cfg_["GSHX1Spalte"],
                          &gshY = cfg_["GSHY1Spalte"];
        // Each early return leaves the extent untouched, and the caller's boundedBy() then writes
        // the previous one.
        if (!c_ || gemT.empty()) return;
        std::string statement = "SELECT MIN(" + gshX + "), MIN(" + gshY + "), MAX(" + gshX + "), MAX(" +
                                gshY + ") FROM " + posT + " WHERE " + gshGem + " IN (SELECT " + gemNr +
                                " FROM " + gemT + " WHERE " + gemName + " = ?)";
        std::vector<std::string> params{m8};
        if (street && !strT.empty()) {
            statement +=
                " AND " + gshStr + " IN (SELECT " + strNr + " FROM " + strT + " WHERE " + strName + " = ?)";
            // The street's question mark is appended behind the municipality's, so its value has
            // to be pushed second.
            params.push_back(*street);
        }
        auto rows = query(c_, statement, params);
        // MIN and MAX return one row even when nothing matches, with NULL in it; query() turns
        // that into an empty text, which is caught here.
        if (rows.empty() || rows[0].size() < 4 || rows[0][0].empty()) return;
        // The same order as the columns of the statement: smallest x, smallest y, largest x,
        // largest y. Each value is cut to 24 characters.
        std::string* targets[] = {&e_.xLow, &e_.yLow, &e_.xHigh, &e_.yHigh};
        for (int i = 0; i < 4; ++i)
            *targets[i] = rows[0][i].substr(0, 24);
    }

    static std::string prepared(const std::string& text) { return ogc_gazetteerText(text); }

    WorkFile* ctx_;
    const GazetteerQuery& q_;
    Extent& e_;
    std::string& out_;
    WfsTemplate feature_, common_;
    std::string prefix_;
    // How deep places() goes: 0 lists municipalities, streets and house numbers, 1 municipalities
    // only, 2 the streets of the municipality filtered for, 3 the filtered street with its house
    // numbers. The value is not reset from one municipality to the next.
    int level_ = 0;
    std::map<std::string, std::string> cfg_;
    ExtdbConnection* c_ = nullptr;
};

// A request without a type name: the exception report under a status line of its own (a text without one
// would be no HTTP answer).
void missingTypeName(HttpConnection* c) {
    WorkFile* ctx = svc_context();
    std::string e = WfsTemplate("Exception").fill(1, {"TypeName"});
    responses()->setContentType(ctx, c, "text/xml; charset=utf-8");
    responses()->sendHeader(ctx, c, 400, "Bad Request", nullptr);
    responses()->writeData(ctx, c->socket, e.data(), e.size());
}

void describeFeatureType(HttpConnection* c, HttpRequest* request, const std::string* body) {
    WorkFile* ctx = svc_context();
    std::string types;
    if (!body) {
        auto q = decodedQuery(request);
        if (const std::string* t = findKey(q, "TYPENAME")) types = *t;
    } else {
        // Pieces between '<' and '>': after a piece "TypeName" the text up to the next '<' is a type name.
        std::size_t pos = 0;
        // In <TypeName>iso:SI_Gazetteer</TypeName> the piece between the first "<" and ">" is
        // "TypeName", and the text up to the next "<" is added to the list. The end tag's piece is
        // "/TypeName" and does not match.
        while ((pos = body->find_first_of("<>", pos)) != std::string::npos) {
            std::size_t end = body->find_first_of("<>", pos + 1);
            std::string piece =
                body->substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
            if (strcasecmp(piece.c_str(), "TypeName") == 0 && end != std::string::npos) {
                std::size_t stop = body->find('<', end + 1);
                types +=
                    (types.empty() ? "" : ",") +
                    body->substr(end + 1, stop == std::string::npos ? std::string::npos : stop - end - 1);
            }
            // The character that ends one piece also starts the next, so the text between two tags
            // is looked at as a piece too.
            pos = end;
            if (pos == std::string::npos) break;
        }
    }
    if (types.empty()) return missingTypeName(c);
    // One gazetteer type in the list is enough to be answered here. Any other list goes to the
    // general WFS with the request's pairs still undecoded, since decodedQuery worked on copies.
    bool ours = false;
    for (const std::string& t : wfs_splitComma(types))
        if (t == "iso:SI_Gazetteer" || t == "iso:SI_LocationInstance") ours = true;
    if (!ours) return wfs_serve110(c, request, body);
    responses()->setContentType(ctx, c, "text/xml; charset=utf-8");
    responses()->sendHeader(ctx, c, 200, "OK", nullptr);
    WfsTemplate t("WFS_FEATURE_1_1_0");
    // The header is already sent at this point, so a missing text can only be reported in the
    // body.
    if (!t.has(200)) {
        for (const char* s : {"<html><body>", "Error: XML not found", "</body></html>"})
            responses()->writeText(ctx, c->socket, s);
        return;
    }
    // The texts are not joined in the order of their numbers: 202 stands between 200 and 201.
    std::string doc = t.text(200) + t.text(202) + t.text(201);
    responses()->writeData(ctx, c->socket, doc.data(), doc.size());
}

void getFeature(HttpConnection* c, HttpRequest* request, const std::string* body) {
    WorkFile* ctx = svc_context();
    GazetteerQuery q;
    if (!body) {
        // A repeated key overwrites the earlier value, so the last one counts here. The filter
        // fields stay empty for a query string.
        for (const auto& [k, v] : decodedQuery(request)) {
            if (strcasecmp(k.c_str(), "TypeName") == 0) q.types = v;
            if (strcasecmp(k.c_str(), "PropertyName") == 0) q.properties = v;
        }
    } else {
        q = wfs_gazetteerReadBody(ctx, *body);
    }
    if (q.types.empty()) return missingTypeName(c);
    std::string answer;
    {
        // The lock covers only the building of the text. Sending happens after this block, so a
        // slow client does not hold up the core.
        CoreLock lock;
        answer = wfs_gazetteerAnswer(ctx, q);
    }
    // An empty answer means that the opening text 100 is missing, not that there were no hits; a
    // search without hits still returns the opening and closing texts.
    if (answer.empty()) {
        for (const char* s : {"<html><body>", "Error: XML not found", "</body></html>"})
            responses()->writeText(ctx, c->socket, s);
        return;
    }
    console(ctx, "Start Senden!\n");
    responses()->setContentType(ctx, c, "text/xml; charset=utf-8");
    responses()->sendHeader(ctx, c, 200, "OK", nullptr);
    console(ctx, "Header gesendet!\n");
    responses()->writeData(ctx, c->socket, answer.data(), answer.size());
    console(ctx, "\nSenden beendet!\n");
}

enum class Kind { None, GetCapabilities, DescribeFeatureType, GetFeature, LockFeature, Transaction };

Kind kindOf(const char* text) {
    // Only the first entry spells out std::pair; it fixes the element type for the braced entries
    // after it. The whole name has to match, without regard to case.
    for (auto [name, kind] : {std::pair{"GetCapabilities", Kind::GetCapabilities},
                              {"DescribeFeatureType", Kind::DescribeFeatureType},
                              {"GetFeature", Kind::GetFeature},
                              {"LockFeature", Kind::LockFeature},
                              {"Transaction", Kind::Transaction}})
        if (strcasecmp(text, name) == 0) return kind;
    return Kind::None;
}

// The kind a request asks for: REQUEST of a GET, the first name the body holds for a POST. False when the
// request asks nothing (then nothing is answered).
bool requestKind(HttpConnection* c, WorkFile* ctx, HttpRequest* request, const std::string* body,
                 std::initializer_list<const char*> bodyOrder, Kind& kind) {
    kind = Kind::None;
    // Without "WMS.Adress" the capabilities name the host the request came to.
    const char* host = hpairnode_get_ignore_case(request->header, "Host");
    wfs_setRequestHost(host ? host : "");
    // The presence of a query decides which road is taken; a body is then not looked at.
    if (request->query) {
        chooseLanguage(ctx, request->query);
        auto q = decodedQuery(request);
        // A missing REQUEST is answered here, so the caller must return on false and send nothing
        // more. An unknown REQUEST gives Kind::None with true and is left to the caller.
        const std::string* r = findKey(q, "REQUEST");
        if (!r) {
            exceptionAnswer(c, 11, "");
            return false;
        }
        kind = kindOf(r->c_str());
        return true;
    }
    chooseLanguage(ctx, request->header);
    if (!body || body->empty()) return false;
    // The order of the list decides, not the position in the body: for 1.1.0 a body holding both
    // "DescribeFeatureType" and "GetFeature" counts as GetFeature. Unlike REQUEST, the names are
    // searched with their case.
    for (const char* name : bodyOrder)
        if (body->find(name) != std::string::npos) {
            kind = kindOf(name);
            break;
        }
    return true;
}

} // namespace

int ogc_utf8FromAnsiChar(unsigned char c, char* out) {
    // Needs room for two bytes in `out`, writes no terminator and returns the number of bytes. The
    // byte 0xE4 is U+00E4 and becomes 0xC0 + 3 = 0xC3 and 0x80 + 0x24 = 0xA4. The euro sign, 0x80
    // in this code page, is U+20AC, lies above 0x7FF and gives 0 bytes.
    unsigned code = SYScp1252ToUnicode(c);
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 + (code >> 6));
        out[1] = static_cast<char>(0x80 + (code & 0x3F));
        return 2;
    }
    return 0;
}

std::string ogc_gazetteerText(const std::string& text) {
    std::string out;
    // Valid UTF-8 keeps its characters below 0x800.
    bool utf8 = true;
    for (std::size_t i = 0; i < text.size() && utf8;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The leading bits give the length of the character: 110 two bytes, 1110 three, 11110
        // four. A byte that can start no character gives 0 and marks the text as not UTF-8.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!n || i + n > text.size()) utf8 = false;
        for (std::size_t k = 1; k < n && utf8; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) utf8 = false;
        // One and two bytes reach up to 0x7FF. Longer characters are left out, as
        // ogc_utf8FromAnsiChar does on the other road, so a euro sign vanishes in either encoding.
        if (utf8 && n <= 2) out.append(text, i, n);
        i += n ? n : 1;
    }
    if (utf8) return out;
    // One bad sequence discards the attempt, and the whole text is read again as code page 1252.
    // "Köln" with the single byte 0xF6 fails, because that byte announces four bytes and only
    // three are left; it then becomes 0xC3 0xB6. A text already converted passes a second call
    // unchanged.
    out.clear();
    for (unsigned char c : text) {
        char bytes[2];
        int n = ogc_utf8FromAnsiChar(c, bytes);
        out.append(bytes, static_cast<std::size_t>(n));
    }
    return out;
}

GazetteerQuery wfs_gazetteerReadBody(WorkFile* ctx, const std::string& body) {
    GazetteerQuery q;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= body.size(); ++i) {
        // Words end at "<", ">", "=" or a blank. strchr also finds the terminating zero, so a zero
        // byte in the body ends a word as well, and i == body.size() ends the last one.
        if (i < body.size() && !std::strchr("< >=", body[i])) continue;
        std::string word = body.substr(start, i - start);
        std::size_t after = i + 1;
        start = after;
        // Element names are compared without the prefix the client chose ("ogc:Filter").
        word = wfs_localName(word.c_str());
        if (strcasecmp(word.c_str(), "TypeName") == 0) {
            // The type name is taken from the next pair of single quotes, so TypeName='Strassen'
            // gives "Strassen"; without such a pair the word is passed over. Several names are
            // joined with commas.
            std::size_t a = body.find('\'', after);
            std::size_t b = a == std::string::npos ? a : body.find('\'', a + 1);
            if (b == std::string::npos) continue;
            q.types += (q.types.empty() ? "" : ",") + body.substr(a + 1, b - a - 1);
        } else if (strcasecmp(word.c_str(), "PropertyName") == 0) {
            // The value is the text up to the next "<". If the word ended with the body, `after`
            // lies one past its size, and the std::min keeps substr from throwing.
            std::size_t b = body.find('<', after);
            q.properties += (q.properties.empty() ? "" : ",") +
                            body.substr(std::min(after, body.size()),
                                        b == std::string::npos ? std::string::npos : b - after);
        } else if (strcasecmp(word.c_str(), "Filter") == 0) {
            console(ctx, "Filteruntersuchung gestartet\n");
            FilterResult f;
            // The filter element from its start tag to its end tag.
            std::size_t open = body.rfind('<', i);
            if (open == std::string::npos) open = 0;
            std::size_t nameEnd = body.find_first_of(" />", open + 1);
            // The end tag is built from the name as the client wrote it: "<ogc:Filter>" looks for
            // "</ogc:Filter>". If it is not found, the text runs to the end of the body.
            std::string close =
                "</" + body.substr(open + 1, nameEnd == std::string::npos ? 0 : nameEnd - open - 1) + ">";
            std::size_t end = body.find(close, open);
            std::string_view text = std::string_view(body).substr(
                open, end == std::string::npos ? std::string::npos : end + close.size() - open);
            // 0 means the filter was read. Otherwise both filter fields stay empty and the search
            // runs without a filter.
            if (ogc_parseFilter(text, f) == 0) {
                q.filterProperties = f.properties;
                q.filterLiterals = f.literals;
            }
            console(ctx, "Filteruntersuchung abgeschlossen\n");
            // The parser has read the filter's inside; going on would take the PropertyName
            // elements in it for requested properties. What follows the filter is not read.
            break;
        }
    }
    for (std::string* s : {&q.types, &q.filterProperties, &q.filterLiterals}) {
        svc_urlDecodeInPlace(s->data());
        s->resize(std::strlen(s->c_str()));
        // The conversion works in place and may lengthen the text, so the buffer has four bytes
        // for each character and one for the terminator.
        std::vector<char> buffer(s->size() * 4 + 1);
        std::memcpy(buffer.data(), s->c_str(), s->size() + 1);
        SYSconvertCharacter(buffer.data(), buffer.size(), 0);
        *s = buffer.data();
    }
    return q;
}

std::string wfs_gazetteerAnswer(WorkFile* ctx, const GazetteerQuery& q) {
    WfsTemplate feature("WFS_Feature_1_1_0");
    // The empty return is the sign for a missing template; getFeature turns it into its error
    // text.
    if (!feature.has(100)) return "";
    std::string out = feature.text(100);
    Extent e;
    e.epsg = wfs_epsgCode(ctx);
    e.xLow = wfs_variable(ctx, "WMS.xLow");
    e.yLow = wfs_variable(ctx, "WMS.yLow");
    e.xHigh = wfs_variable(ctx, "WMS.xHigh");
    e.yHigh = wfs_variable(ctx, "WMS.yHigh");
    // Asking for SI_Gazetteer lists the searches that are configured; another type name is taken
    // as the name of one search and run by Search.
    if (ogc_listHasItem(q.types, "SI_Gazetteer")) {
        WfsTemplate common("WFS_FEATURE_1_1_0");
        out += common.fill(19, {e.epsg, e.xLow, e.yLow, e.xHigh, e.yHigh});
        // The text behind the last dot may be a list: "Auskunft.Planarten.Stadt,Land" gives
        // "Stadt,Land" and so two plan types. Without a dot there is nothing to list.
        for (const std::string& p : wfs_splitComma(fromLastDot(variable(ctx, "auskunft.planart"), true))) {
            if (p.empty()) continue;
            std::string base = "Auskunft.Planarten." + p + ".";
            std::string list = variable(ctx, base + "Gazetteer.Suchenliste");
            // The general list of searches serves only when the gazetteer has none of its own.
            if (list.empty()) list = variable(ctx, base + "Suchenliste");
            for (std::string s : splitList(list)) {
                s = s.substr(0, 199);
                if (DBgetVariableLong(ctx, (base + "Suche." + s + ".Invisible").c_str(), 0, 8) != 0) continue;
                std::string ref = variable(ctx, base + "Suche." + s + ".Reference").substr(0, 199);
                // A reference "Auskunft.Planarten.Land" leads to the plan type "Land", whose
                // setting for the same search name gives the kind. Without a reference the search
                // belongs to the current plan type.
                std::string r = ref.empty() ? p : fromLastDot(ref, false);
                std::string kind = variable(ctx, "Auskunft.Planarten." + r + ".Suche." + s + ".Art");
                // The same two kinds that Search::run serves, so that no search is offered which
                // would then find nothing; a new kind has to be added in both places.
                if (strcasecmp(kind.c_str(), "ObjektEinfach") != 0 &&
                    strcasecmp(kind.c_str(), "GemStrHnr") != 0)
                    continue;
                out += feature.fill(112, {});
                out += feature.fill(116, {ogc_gazetteerText(s), ogc_gazetteerText(r)});
                out += feature.fill(113, {});
            }
        }
    } else {
        Search(ctx, q, e, out).run();
    }
    // Closes what text 100 opened, for the list as well as for a search.
    out += feature.fill(101, {});
    return out;
}

void wfs_gazetteer100(HttpConnection* c, HttpRequest* request, const std::string* body) {
    if (!svc_httpService()) return;
    WorkFile* ctx = svc_context();
    Kind kind;
    // False means that the request was already answered or asks nothing; either way nothing more
    // may be sent.
    if (!requestKind(c, ctx, request, body,
                     {"GetCapabilities", "DescribeFeatureType", "GetFeature", "LockFeature", "Transaction"},
                     kind))
        return;
    switch (kind) {
    case Kind::GetCapabilities: {
        GazetteerAnswer out(c);
        OgcConditions conditions = ogc_conditionsOf(request);
        // The host is part of the key because the capabilities may name it, and two hosts must not
        // share one kept text. requestKind has set it for this request, so it has to run first.
        ogc_cachedCapabilities(
            ctx, "WFS-G 1.0.0\n" + wfs_requestHost(),
            [ctx](WfsAnswer& a) { wfs_writeCapabilities100(ctx, a, "/ogc_wfs_g?"); }, out, &conditions);
        // Leaving the block destroys `out`, and its destructor sends the collected text.
        return;
    }
    case Kind::DescribeFeatureType:
        return onlyCapabilities(c, ctx, "DescribeFeatureType");
    case Kind::GetFeature:
        return onlyCapabilities(c, ctx, "GetFeature");
    case Kind::LockFeature:
        return onlyCapabilities(c, ctx, "LockFeature");
    case Kind::Transaction:
        return onlyCapabilities(c, ctx, "Transaction");
    case Kind::None:
        return errorPage(c, request);
    }
}

void wfs_gazetteer110(HttpConnection* c, HttpRequest* request, const std::string* body) {
    if (!svc_httpService()) return;
    WorkFile* ctx = svc_context();
    Kind kind;
    if (!requestKind(c, ctx, request, body, {"GetCapabilities", "GetFeature", "DescribeFeatureType"}, kind))
        return;
    switch (kind) {
    case Kind::GetCapabilities: {
        GazetteerAnswer out(c);
        // A POST lists the gazetteer's bounding box after every feature type, a GET does not.
        int boxes = body ? 1 : 0;
        OgcConditions conditions = ogc_conditionsOf(request);
        ogc_cachedCapabilities(
            ctx, "WFS-G 1.1.0 " + std::to_string(boxes) + "\n" + wfs_requestHost(),
            [ctx, boxes](WfsAnswer& a) { wfs_writeCapabilities110(ctx, a, boxes, "/ogc_wfs_g?"); }, out,
            &conditions);
        return;
    }
    case Kind::GetFeature:
        return getFeature(c, request, body);
    case Kind::DescribeFeatureType:
        return describeFeatureType(c, request, body);
    default:
        // Takes LockFeature and Transaction too when they come as REQUEST; in a body they are not
        // searched for and end here as Kind::None.
        return errorPage(c, request);
    }
}

namespace {

// The version a GetCapabilities accepts first (wfs_negotiateVersion): true after it was answered, by that
// version's handler or with VersionNegotiationFailed.
bool negotiated(HttpConnection* c, HttpRequest* request, const std::string* body) {
    WfsRequest r;
    if (request->query) {
        r.query = decodedQuery(request);
        const std::string* kind = findKey(r.query, "REQUEST");
        // Other kinds are not negotiated; the caller then picks the version from VERSION.
        if (!kind || strcasecmp(kind->c_str(), "GetCapabilities") != 0) return false;
    } else {
        if (!body || body->find("GetCapabilities") == std::string::npos) return false;
        r.body = body;
    }
    std::string version;
    switch (wfs_negotiateVersion(r, {"1.1.0", "1.0.0"}, version)) {
    case WfsNegotiation::None:
        return false;
    case WfsNegotiation::Chosen:
        // Only these two versions are offered to the negotiation, so a chosen one that is not
        // 1.0.0 is 1.1.0.
        if (version == "1.0.0")
            wfs_gazetteer100(c, request, body);
        else
            wfs_gazetteer110(c, request, body);
        return true;
    case WfsNegotiation::Failed: {
        // With a query string the exception names the versions the client listed, with a body just
        // the word "AcceptVersions".
        const std::string* v = r.body ? nullptr : findKey(r.query, "AcceptVersions");
        exceptionAnswer(c, 17, v ? *v : "AcceptVersions");
        return true;
    }
    }
    return false;
}

} // namespace

void ogc_wfsGHandler(HttpConnection* c, HttpRequest* request) {
    if (!svc_httpService()) return;
    if (request->query) {
        if (negotiated(c, request, nullptr)) return;
        auto q = decodedQuery(request);
        const std::string* v = findKey(q, "VERSION");
        // Versions are compared as texts: "1.0.5" sorts before "1.1.0" and is served as 1.0.0,
        // while "2.0.0" or a missing VERSION is served as 1.1.0.
        if (v && (*v == "1.0.0" || (*v != "1.1.0" && strcasecmp(v->c_str(), "1.1.0") < 0)))
            return wfs_gazetteer100(c, request, nullptr);
        return wfs_gazetteer110(c, request, nullptr);
    }
    std::string body;
    if (!svc_readBodyBytes(c, request, kMaxBody, body)) return;
    // Negotiation comes before the search for a version attribute, so a version accepted there
    // outranks one written in the body.
    if (negotiated(c, request, &body)) return;
    auto has = [&](const char* a, const char* b) {
        return body.find(a) != std::string::npos || body.find(b) != std::string::npos;
    };
    // Either kind of quote is recognised, 1.1.0 wins when both versions occur, and it also serves
    // a body that names neither. The XML declaration's version="1.0" does not match, because the
    // quote closes after "1.0".
    if (!has("version='1.1.0'", "version=\"1.1.0\"") && has("version='1.0.0'", "version=\"1.0.0\""))
        wfs_gazetteer100(c, request, &body);
    else
        wfs_gazetteer110(c, request, &body);
}

} // namespace webgate::ogc
