// The draw option DrawDiagram: a diagram object shows a chart of the values of the data object it is linked
// to (the owner of the first member of its first set). The chart is configured by "DIA_" information
// elements, mostly on the data object's class; the values come from the data object's elements or, for
// column charts, from a query on one of the session's named connections. Draws on screen and on paper and
// answers 0, so the core draws the diagram object as well.
//
// Queries: only the data object's "ID" reaches the statement, as an SQL value (quoted with doubled quotes
// where the placeholder stands in quotes, else only a plain number), and only a single SELECT statement is
// run: a diagram only reads, and a work file that is merely displayed must not change a database.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "charts.h"
#include "drawoptions.h"

using namespace tervalo::plotextras;

namespace {

// Also caps the names taken from a DIA_Namensliste comma list, whatever the kind.
constexpr int kMostSlices = 10;    // pie and bar
// Sizes the name block and the colour array in draw_diagram, so no path may collect more values
// than this.
constexpr int kMostColumns = 100;  // columns and kind 3
// Length of the spare palette and the most colours a configured list can set. The palette repeats,
// so value 12 gets entry 2 again.
constexpr int kMostColours = 10;
// A longer connection name makes querySpecification refuse the query before any connection is
// looked up.
constexpr std::size_t kConnectionNameMost = 31;

// The colours of values that the colour list leaves unset.
constexpr uint32_t kSpareColours[kMostColours] = {0x4E79A7, 0xF28E2B, 0xE15759, 0x76B7B2, 0x59A14F,
                                                  0xEDC948, 0xB07AA1, 0xFF9DA7, 0x9C755F, 0xBAB0AC};

// Strips spaces and tabs only; line breaks stay. A text of nothing but blanks becomes empty.
std::string trimmed(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The comma list's items, in order (empty items kept).
std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> items;
    // The tokenizer works through a writable char pointer, so it gets its own zero-terminated copy
    // and the caller's text stays untouched.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    char* cursor = buffer.data();
    while (char* item = SYSstrtok(&cursor, ",", nullptr)) items.emplace_back(item);
    return items;
}

// The number at the start of a text (0 when none; what is not a finite number counts as 0).
double leadingNumber(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    // The first character is checked before strtod, which would also accept words such as "nan" or
    // "inf". Trailing text is ignored, so "12 km" gives 12.
    if (!(*p == '+' || *p == '-' || *p == '.' || (*p >= '0' && *p <= '9'))) return 0;
    double v = std::strtod(p, nullptr);
    // Catches what passes the first check and still is not finite, such as "+inf" or the
    // overflowing "1e999".
    return std::isfinite(v) ? v : 0;
}

// Converting a double outside the int range is undefined in C++, so large values are clamped to
// the limits and NaN becomes 0. Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2.
int toInt(double v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// The first of the objects that has the element.
std::optional<std::string> draw_findInfoElement(std::initializer_list<DBObject*> objects, const char* name) {
    // The order of the list is the priority, and null entries are skipped.
    for (DBObject* o : objects)
        if (o)
            if (auto v = infoText(o, name)) return v;
    return std::nullopt;
}

// An integer element: "0x" hexadecimal, else decimal.
int draw_readIntInfo(const std::optional<std::string>& v, int fallback) {
    // The fallback stands in only for a missing element; an element without a number gives 0.
    // Hexadecimal goes through uint32_t so that all 32 bits survive: "0xFFFFFFFF" becomes -1.
    if (!v) return fallback;
    std::string t = trimmed(*v);
    if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        return static_cast<int>(static_cast<uint32_t>(std::strtoul(t.c_str() + 2, nullptr, 16)));
    return toInt(leadingNumber(t));
}

// Accepts an optional sign, at least one digit and an optional decimal part, and nothing before or
// after. "-12.5" and "12." pass; "", ".5", "1e3" and "12 " do not. withId relies on this for an ID
// that is inserted without quotes.
bool isPlainNumber(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (digits == 0) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    return i == s.size();
}

// The dot admits qualified names such as schema.table. The cast matters because isalnum is
// undefined for negative char values.
bool isIdentifier(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    return true;
}

// Blanks and commas admit lists such as "a DESC, b". An empty text passes and means that no ORDER
// BY is added.
bool isOrder(const std::string& s) {
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ' ' || c == ',')) return false;
    return true;
}

// Every "%s" of the configured text becomes the ID as an SQL value; none when the ID cannot stand there.
std::optional<std::string> withId(const std::string& text, const std::string& id) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            // The placeholder counts as quoted only with an apostrophe directly on both sides. For
            // '%s' the ID O'Neil becomes 'O''Neil'; in '%s%' the next character is a percent sign,
            // so the ID must be a plain number.
            bool quoted = i > 0 && text[i - 1] == '\'' && i + 2 < text.size() && text[i + 2] == '\'';
            if (quoted) {
                for (char c : id) out += c == '\'' ? std::string("''") : std::string(1, c);
            } else {
                if (!isPlainNumber(id)) return std::nullopt;
                out += id;
            }
            // Steps over the "s". The inserted ID is not scanned again, so a "%s" inside it stays
            // as it is.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One SELECT statement: it begins with SELECT and holds no ";" outside quotes but a last one.
bool isSingleSelect(const std::string& statement) {
    std::string t = trimmed(statement);
    // Seven characters are the keyword and the white space that must follow it, so a word that
    // merely starts with SELECT fails. The size test also keeps t[6] in range.
    if (t.size() < 7 || SYSstrncasecmp(t.c_str(), "SELECT", 6) != 0 ||
        !(t[6] == ' ' || t[6] == '\t' || t[6] == '\n' || t[6] == '\r'))
        return false;
    bool inQuote = false, inIdent = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        // Each quote kind is ignored inside the other. A doubled apostrophe toggles twice and so
        // leaves the state unchanged, which fits the doubling done by withId.
        if (c == '\'' && !inIdent) inQuote = !inQuote;
        else if (c == '"' && !inQuote) inIdent = !inIdent;
        else if (c == ';' && !inQuote && !inIdent && trimmed(t.substr(i + 1)).size() > 0) return false;
    }
    // A quote left open fails the check, since a ";" after it would have been taken for quoted
    // text.
    return !inQuote && !inIdent;
}

// Filled by querySpecification, which returns one only after the statement and the connection name
// have passed its checks.
struct Query {
    std::string connection, statement;
};

// The first runnable specification of a query text ("1", connection, statement or "2", connection, column,
// table, condition, order); none when the text has none or a check fails.
std::optional<Query> querySpecification(const std::string& text, DBObject* data) {
    auto idText = infoText(data, "ID");
    std::string rest = text;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string token = trimmed(rest.substr(0, comma));
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        // Items before the first "1" or "2" are skipped. From there on the form takes the whole
        // remaining text, so a text yields at most one query.
        if (token != "1" && token != "2") continue;
        // The connection name.
        comma = rest.find(',');
        std::string connection = trimmed(rest.substr(0, comma));
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        Query q;
        q.connection = connection;
        std::optional<std::string> statement;
        bool haveId = idText && !idText->empty();
        if (token == "1") {
            // The statement is everything after the connection, commas included, so "SELECT a, b
            // FROM t" stays in one piece.
            std::string body = rest;
            rest.clear();
            if (!haveId) continue;
            statement = withId(body, *idText);
        } else {
            // Column, table and condition each end at a comma, so the condition cannot contain
            // one; the order takes the rest and can. With ID 7, "2,con,NAME,T,NR=%s,NAME" becomes
            // SELECT NAME FROM T WHERE NR=7 ORDER BY NAME.
            std::string parts[3];
            for (auto& part : parts) {
                comma = rest.find(',');
                part = trimmed(rest.substr(0, comma));
                rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
            }
            std::string order = trimmed(rest);
            rest.clear();
            if (!haveId) continue;
            if (!isIdentifier(parts[0]) || !isIdentifier(parts[1]) || !isOrder(order)) return std::nullopt;
            auto condition = withId(parts[2], *idText);
            if (!condition) return std::nullopt;
            statement = "SELECT " + parts[0] + " FROM " + parts[1] + " WHERE " + *condition;
            if (!order.empty()) *statement += " ORDER BY " + order;
        }
        // Checked after the ID is in place, so the test sees the very text that will be run.
        if (!statement || !isSingleSelect(*statement)) return std::nullopt;
        if (q.connection.empty() || q.connection.size() > kConnectionNameMost) return std::nullopt;
        q.statement = *statement;
        return q;
    }
    return std::nullopt;
}

// The first column of the query's rows (at most `most`), or none when it could not run.
std::optional<std::vector<std::string>> queryColumn(PlotDevice* d, const std::optional<std::string>& spec,
                                                    DBObject* data, int most) {
    // A missing element, a refused specification, an unknown connection and a failed query all
    // answer none. An empty list means the query ran without rows; the limit check in draw_diagram
    // depends on that difference.
    if (!spec) return std::nullopt;
    auto q = querySpecification(*spec, data);
    if (!q) return std::nullopt;
    ExtdbConnection* connection = EXTDBgetConnection(q->connection.c_str());
    if (!connection) return std::nullopt;
    char*** rows = nullptr;
    int rowCount = 0, columnCount = 0;
    int rc = EXTDBexternQueryString(DBgetIOpipes(d->ctx), connection, q->statement.c_str(), 0, 0, &rows, &rowCount,
                                    &columnCount, 0);
    if (rc != 0 || !rows) {
        // A failed call may still have handed over rows, and these must be released too.
        if (rows) EXTDBfreeResults(rows, rowCount, columnCount);
        return std::nullopt;
    }
    std::vector<std::string> column;
    // A null cell is kept as an empty text instead of being skipped, so values and names stay
    // matched by row. The cells are copied because the rows are freed right afterwards.
    for (int i = 0; i < rowCount && static_cast<int>(column.size()) < most; ++i)
        column.emplace_back(columnCount > 0 && rows[i] && rows[i][0] ? rows[i][0] : "");
    EXTDBfreeResults(rows, rowCount, columnCount);
    return column;
}

DBObject* dataObjectOf(DBObject* diagram) {
    DBSet* set = DBfirstSetElementOfObject(diagram);
    DBSetMember* member = set ? DBfirstMemberOfConnection(set) : nullptr;
    DBItem* owner = member ? DBowner(member) : nullptr;
    // The owner of a member need not be an object, so its type is tested before the cast.
    if (!owner || DBreturnPointerTyp(owner) != PT_OBJECT) return nullptr;
    return static_cast<DBObject*>(owner);
}

void setName(std::vector<char>& names, int i, const std::string& text) {
    // The index must be below kMostColumns, the number of slots in the block; nothing is checked
    // here. Longer texts are cut to fit the slot.
    SYSstrlcpy(names.data() + static_cast<std::size_t>(i) * kChartNameSlot, text.c_str(), kChartNameSlot);
}

// The last nonzero entry (from the end) takes what the entries lack of `sum`.
void makeSum(std::vector<int>& entries, int sum) {
    // Truncated shares usually fall short: values 1, 2, 0 give percents 33, 66, 0, and the missing
    // 1 goes to the second entry, making it 67. Zero entries are passed over so that an empty
    // value does not get a share; if all are zero, nothing changes.
    long long have = 0;
    for (int v : entries) have += v;
    if (have == sum) return;
    for (std::size_t i = entries.size(); i-- > 0;)
        if (entries[i] != 0) {
            entries[i] = static_cast<int>(entries[i] + (sum - have));
            return;
        }
}

// The caller has to check length and digits first, as draw_diagram does with isHex.
int hexByte(const std::string& s, std::size_t at) {
    return static_cast<int>(std::strtol(s.substr(at, 2).c_str(), nullptr, 16));
}

bool isHex(const std::string& s) {
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return !s.empty();
}

// Reads the settings, collects values and names, then derives colours, sizes and shares, and calls
// the chart last. Every early return comes before that call, so a diagram without data object or
// class, with an unknown kind or with a sum that is not finite draws nothing.
void draw_diagram(DBObject* diagram, void* drawContext, PlotDevice* d, int* outputFlag) {
    DBObject* data = dataObjectOf(diagram);
    DBObject* cls = data ? DBclassObjectOfObject(data) : nullptr;
    if (!data || !cls) return;
    // A colour set on the diagram itself wins over one on the data object, and that over the
    // class. -1 tells the chart that none was configured.
    int axisColour = draw_readIntInfo(draw_findInfoElement({diagram, data, cls}, "DIA_LegendColorLine"), -1);
    int gridColour = draw_readIntInfo(draw_findInfoElement({diagram, data, cls}, "DIA_LegendColorLine2"), -1);
    int textColour = draw_readIntInfo(draw_findInfoElement({diagram, data, cls}, "DIA_LegendColorText"), -1);
    int legend = draw_readIntInfo(infoText(diagram, "DIA_Legend"), 0) == 1 ? 1 : 0;
    int kind = 1;
    if (auto art = infoText(cls, "DIA_Art")) kind = toInt(leadingNumber(*art));
    // A missing element, a 0 and a text without a number all end up as the pie.
    if (kind == 0) kind = 1;
    if (kind < 1 || kind > 4) return;
    int most = kind <= 2 ? kMostSlices : kMostColumns;
    bool external = kind == 4;
    if (external) legend = 1;
    int labelKind = draw_readIntInfo(infoText(cls, "DIA_Absolut"), 1);

    std::vector<double> values;
    // Zero-filled at full size, so every slot without a name reads as an empty string.
    std::vector<char> names(static_cast<std::size_t>(kMostColumns) * kChartNameSlot, 0);
    bool overLimit = false;
    if (!external) {
        if (auto fields = infoText(cls, "DIA_Feldliste")) {
            for (const std::string& item : commaList(*fields)) {
                if (static_cast<int>(values.size()) >= most) break;
                auto v = infoText(data, trimmed(item).c_str());
                // A missing field counts as 0 instead of being left out, which keeps later values
                // in step with their names and colours.
                values.push_back(v ? leadingNumber(*v) : 0);
            }
        } else {
            // A single value of 1 gives one full share, 360 degrees or 100 percent.
            values.push_back(1.0);
        }
        if (legend) {
            if (auto list = infoText(cls, "DIA_Namensliste")) {
                auto items = commaList(*list);
                if (items.empty()) items.emplace_back();
                for (int i = 0; i < static_cast<int>(items.size()) && i < kMostSlices; ++i) setName(names, i, trimmed(items[i]));
            } else {
                setName(names, 0, "Dummy");
            }
        }
    } else {
        // Here the same elements hold query texts instead of comma lists, and the diagram's own
        // come before those of the class.
        auto column = queryColumn(d, draw_findInfoElement({diagram, cls}, "DIA_Feldliste"), data, most);
        if (column && !column->empty())
            for (const std::string& v : *column) values.push_back(leadingNumber(v));
        else
            values.push_back(1.0);
        auto limit = queryColumn(d, draw_findInfoElement({diagram, cls}, "DIA_Limit"), data, 1);
        // Any returned row means the limit is exceeded; its content is not read.
        overLimit = limit && !limit->empty();
        // Asking for no more names than there are values also keeps the slot index inside the
        // block.
        auto nameColumn = queryColumn(d, draw_findInfoElement({diagram, cls}, "DIA_Namensliste"), data,
                                      static_cast<int>(values.size()));
        if (nameColumn)
            for (int i = 0; i < static_cast<int>(nameColumn->size()); ++i) setName(names, i, (*nameColumn)[i]);
        else
            setName(names, 0, "Dummy");
    }

    int colours[kMostColumns];
    for (int i = 0; i < kMostColumns; ++i) colours[i] = static_cast<int>(kSpareColours[i % kMostColours]);
    colours[0] = 0xFF00FF;
    // Exceeding the limit turns the first colour red and leaves the colour list unread; the other
    // entries keep their spare colours.
    if (overLimit) {
        colours[0] = 0xFF0000;
    } else if (auto list = draw_findInfoElement({diagram, cls}, "DIA_Farbliste")) {
        // Counts accepted colours only, so an item that is not six hexadecimal digits takes no
        // place and the next colour moves up.
        int n = 0;
        for (const std::string& raw : commaList(*list)) {
            std::string item = trimmed(raw);
            if (item.size() == 6 && isHex(item)) {
                if (n < kMostColours) colours[n++] = static_cast<int>(std::strtol(item.c_str(), nullptr, 16));
            } else {
                colours[0] = 0xFF00FF;
            }
        }
    }

    int b[4] = {0x66, 0xFF, 0xFF, 0xFF};
    // Only exactly eight hexadecimal digits replace the defaults: "80FF0000" gives 128, 255, 0, 0.
    if (auto bg = infoText(cls, "DIA_Hintergrund"); bg && bg->size() == 8 && isHex(*bg))
        for (int i = 0; i < 4; ++i) b[i] = hexByte(*bg, 2 * i);

    double width = d->windowRight - d->windowLeft;
    // Default size relative to the window: a width of 320 gives 40 for kind 4 and 10 for the
    // others.
    double size = width * (external ? 0.125 : 0.03125);
    int threshold = 1;
    if (auto v = infoText(cls, "DIA_Size0")) {
        auto items = commaList(*v);
        // The list is read as pairs of size and threshold, and the last pair wins: "5,100,8,200"
        // gives 8 and 200. A size without a partner gets threshold 1.
        for (std::size_t i = 0; i < items.size(); i += 2) {
            size = leadingNumber(items[i]);
            threshold = i + 1 < items.size() ? toInt(leadingNumber(items[i + 1])) : 1;
        }
    }
    double increment = 0;
    int step = 0;
    if (auto v = infoText(cls, "DIA_SizeIncrement")) {
        auto items = commaList(*v);
        for (std::size_t i = 0; i < items.size(); i += 2) {
            increment = leadingNumber(items[i]);
            step = i + 1 < items.size() ? toInt(leadingNumber(items[i + 1])) : 0;
        }
    }
    double tilt = 0.8;
    if (auto v = infoText(cls, "DIA_ELIPSEFACTOR")) tilt = leadingNumber(*v);
    int border = draw_readIntInfo(infoText(cls, "DIA_Umrandung"), 0);
    int grid = draw_readIntInfo(infoText(cls, "DIA_Linie"), 0);
    // Configured sizes are finite already, so this concerns a default taken from the window width.
    if (!std::isfinite(size)) return;

    // Shares: a negative value has none (it would turn a slice backwards over its neighbours).
    double total = 0;
    for (double v : values) total += external ? v : std::max(v, 0.0);
    // Finite values can still add up to infinity.
    if (!std::isfinite(total)) return;
    // Avoids a division by zero below; when all values are 0, all shares stay 0.
    if (total == 0) total = 1;
    int totalPart = toInt(std::trunc(total));
    // Without a step the total replaces any configured threshold.
    if (step == 0) threshold = totalPart;

    double x = 0, y = 0;
    MemText mx = SYSmemMerkerMake(), my = SYSmemMerkerMake();
    if (DBreturnAttributeValue(diagram, "$x", &mx) == 0 && mx.text) x = leadingNumber(std::string(mx.text).substr(0, 151));
    if (DBreturnAttributeValue(diagram, "$y", &my) == 0 && my.text) y = leadingNumber(std::string(my.text).substr(0, 151));
    // Released only after both numbers have been read, since the texts are reached through these
    // markers.
    SYSmemMerkerRemove(&mx);
    SYSmemMerkerRemove(&my);
    // Two copies, because a chart call may change the position it is given and the second call
    // must start from the same point.
    double first[2] = {x, y}, second[2] = {x, y};

    int n = static_cast<int>(values.size());
    std::vector<int> angles(n), percents(n);
    for (int i = 0; i < n; ++i) {
        double share = external ? values[i] : std::max(values[i], 0.0);
        // Truncation loses degrees: values 1, 2, 4 give 51, 102, 205, together 358. For the pie,
        // makeSum then raises the last to 207.
        angles[i] = toInt(share * 360 / total);
        percents[i] = toInt(share * 100 / total);
    }
    if (kind == 1) {
        makeSum(angles, 360);
        // The answer of this call is the pass of the next one, so the order of the two matters.
        int pass = SYSplotTorte(d, drawContext, outputFlag, first, border, totalPart, size, threshold, increment, step,
                                tilt, n, angles.data(), percents.data(), colours, names.data(), legend, labelKind,
                                values.data(), 0, b[0], b[1], b[2], b[3]);
        SYSplotTorte(d, drawContext, outputFlag, second, border, totalPart, size, threshold, increment, step, tilt, n,
                     angles.data(), percents.data(), colours, names.data(), legend, labelKind, values.data(), pass,
                     b[0], b[1], b[2], b[3]);
    } else if (kind == 2) {
        makeSum(percents, 100);
        int pass = SYSplotBalken(d, drawContext, outputFlag, first, border, totalPart, size, threshold, increment,
                                 step, tilt, n, percents.data(), colours, names.data(), legend, labelKind,
                                 values.data(), 0, b[0], b[1], b[2], b[3]);
        SYSplotBalken(d, drawContext, outputFlag, second, border, totalPart, size, threshold, increment, step, tilt, n,
                      percents.data(), colours, names.data(), legend, labelKind, values.data(), pass, b[0], b[1],
                      b[2], b[3]);
    } else if (kind == 4) {
        SYSplotSaeule(d, drawContext, outputFlag, first, border, size, threshold, tilt, n, angles.data(), colours,
                      names.data(), legend, labelKind, values.data(), grid, axisColour, gridColour, textColour, b[0],
                      b[1], b[2], b[3]);
    }
}

} // namespace

TERVALO_EXPORT int DrawDiagram(DBObject* object, int phase, void* drawContext, PlotDevice* d, std::intptr_t,
                               std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, int* outputFlag) {
    if (phase != 1 || !outputFlag || !*outputFlag || !d || !object) return 0;
    // Exceptions end here and do not reach the caller; whatever was drawn before one stays.
    try {
        draw_diagram(object, drawContext, d, outputFlag);
    } catch (...) {
    }
    return 0;
}
