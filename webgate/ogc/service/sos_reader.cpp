// The observation reader: every start and end of an element becomes one event line (the open elements' names,
// then the element with its attributes, or its text), and the store picks out the places, fields, units,
// separators and the records of swe:values and writes them into "Observations" through SQLquery, every
// document value a bound parameter.
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sos_service.h"

namespace {

// Depth slots for element names. Deeper elements are still counted in depth, but their names are
// not recorded and their lines are not stored.
constexpr int kNames = 20;
constexpr std::size_t kLineMax = 9999;

// Cuts text that does not fit and ends the result with a NUL in either case. The size must be at
// least 1, because size - 1 would wrap around for 0.
void copyText(char* to, std::size_t size, const std::string& from) {
    std::size_t n = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

bool same(const char* a, const char* b) {
    return SYSstrcasecmp(a, b) == 0;
}

// Cuts at any single character of the separators, not at the whole string, and keeps empty pieces:
// "a,,b" at "," gives "a", "" and "b". Without separators the text comes back as one piece.
std::vector<std::string> split(const std::string& text, const std::string& separators) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Running up to text.size() itself emits the last piece, which has no separator behind it.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || separators.find(text[i]) != std::string::npos) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// The value of a line for a key word: the word after it, else the last word longer than one character.
std::string valueOf(const std::string& line, const char* key) {
    // For "<><x> <swe:field> name pH \n" and the key "name" the words include "name" and "pH", so
    // the result is "pH". If the key is missing, the fallback can pick an element name, which the
    // store's value lambda turns into an empty string.
    std::string body = line;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    std::vector<std::string> words = split(body, " ");
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (same(words[i].c_str(), key)) return words[i + 1];
    std::string last;
    for (const std::string& w : words)
        if (w.size() > 1) last = w;
    return last;
}

using Rows = std::vector<std::vector<std::string>>;

Rows query(ExtdbConnection* c, const std::string& statement, const std::vector<std::string>& params) {
    return sos_rows(c, statement, params);
}

// An insert through the SQL command, the values bound to its "?" markers. A value with a line break cannot be
// passed as an argument: the row is left out.
void insert(WorkFile* ctx, const std::string& statement, const std::vector<std::string>& values) {
    char* q = SYSquoteArg(statement.c_str());
    if (!q) return;
    std::string line = std::string("SQLquery Observations ") + q;
    Free(q);
    // The arguments are appended in the order of the values, so each list must follow the order of
    // the "?" markers in its statement.
    for (const std::string& v : values) {
        char* p = SYSquoteArg(("PARAM/" + v).c_str());
        if (!p) return;
        line += " ";
        line += p;
        Free(p);
    }
    CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, (line + "\n").c_str(), 0);
    if (CR_isText(r)) CR_free(r);
}

// The highest number in "Index", or 0 for an empty table, so that callers adding 1 start at 1. The
// table name goes into the statement text unbound, so callers pass a fixed literal.
long largestIndex(ExtdbConnection* c, const char* table) {
    long largest = 0;
    for (const auto& row : query(c, std::string("SELECT \"Index\" FROM \"") + table + "\"", {}))
        if (!row.empty()) largest = std::max(largest, std::atol(row[0].c_str()));
    return largest;
}

std::string pad2(const std::string& v) {
    // Keeps the last two characters: "5" becomes "005" and then "05", "12" becomes "0012" and then
    // "12", and an empty value becomes "00".
    std::string s = "00" + v;
    return s.substr(s.size() - 2);
}

void place(ObservationReaderState* s, ExtdbConnection* c, const std::string& name) {
    const char* find = "SELECT \"Index\" FROM \"Orte\" WHERE \"Fundortangabe\" = ?";
    Rows rows = query(c, find, {name});
    if (rows.empty()) {
        std::string index = std::to_string(largestIndex(c, "Orte") + 1);
        insert(s->ctx, "INSERT INTO \"Orte\" (\"Index\", \"Fundortangabe\") VALUES (?, ?)", {index, name});
        // The insert reports no result, so the row is read again and the state takes its place
        // number from what is really stored.
        rows = query(c, find, {name});
    }
    if (!rows.empty() && !rows[0].empty()) s->place = std::atoi(rows[0][0].c_str());
}

void separators(ObservationReaderState* s, const std::string& line) {
    std::string body = line;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    std::vector<std::string> words = split(body, " ");
    // The key words may come in any order. One that is missing leaves the earlier separator as it
    // was, which also holds for the end line of the element, where no attributes stand.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (same(words[i].c_str(), "blockSeparator")) copyText(s->blockSeparator, sizeof s->blockSeparator, words[i + 1]);
        if (same(words[i].c_str(), "tokenSeparator")) copyText(s->tokenSeparator, sizeof s->tokenSeparator, words[i + 1]);
        if (same(words[i].c_str(), "decimalSeparator"))
            copyText(s->decimalSeparator, sizeof s->decimalSeparator, words[i + 1]);
    }
}

void record(ObservationReaderState* s, ExtdbConnection* c, const std::string& block) {
    std::vector<std::string> tokens = split(block, s->tokenSeparator);
    std::string stamp = tokens.empty() ? "" : tokens[0];
    // If the stamp is all white space, the search returns npos and the minimum limits the erase to
    // the whole stamp.
    stamp.erase(0, std::min(stamp.size(), stamp.find_first_not_of(" \t\r\n")));
    // Year, month, day, hour and minute: each part ends at its own separator.
    std::string parts[5];
    // For "2008-01-05T09:05:00" the cuts give "2008", "01", "05", "09" and "05"; whatever follows
    // the minute's colon is ignored.
    const char ends[5] = {'-', '-', 'T', ':', ':'};
    std::size_t at = 0;
    for (int k = 0; k < 5; ++k) {
        std::size_t end = stamp.find(ends[k], at);
        // The minute may end with the text, as in "2008-01-05T09:05". If an earlier separator is
        // missing, the block is no record and is dropped before anything is written.
        if (end == std::string::npos && k < 4) return;
        parts[k] = stamp.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? stamp.size() : end + 1;
    }
    copyText(s->year, sizeof s->year, parts[0]);
    copyText(s->month, sizeof s->month, parts[1]);
    copyText(s->day, sizeof s->day, parts[2]);
    copyText(s->hour, sizeof s->hour, parts[3]);
    copyText(s->minute, sizeof s->minute, parts[4]);
    // Seconds are set to 00, so records of the same place within one minute share one observation.
    std::string time = std::string(s->year) + "-" + s->month + "-" + s->day + "T" + s->hour + ":" + s->minute + ":00";
    // Field 1 is the time itself. The loop below counts up before use, so tokens[1] belongs to
    // fields[2].
    s->valueField = 1;
    // The stored observations of the place, compared in padded form.
    std::string place = std::to_string(s->place);
    bool exists = false;
    for (const auto& row : query(c,
                                 "SELECT \"Jahr\", \"Monat\", \"Tag\", \"Stunde\", \"Minute\", \"Index\" FROM "
                                 "\"Beobachtungen\" WHERE \"Ort\" = ?",
                                 {place})) {
        if (row.size() < 6) continue;
        // Stored numbers may have no leading zeros: 2008, 1, 5, 9, 5 becomes
        // "2008-01-05T09:05:00", the form of the time built above.
        std::string stored = row[0] + "-" + pad2(row[1]) + "-" + pad2(row[2]) + "T" + pad2(row[3]) + ":" + pad2(row[4]) + ":00";
        if (SYSstrcasecmp(stored.c_str(), time.c_str()) == 0) {
            s->observation = std::atoi(row[5].c_str());
            exists = true;
            break;
        }
    }
    if (!exists) {
        s->observation = static_cast<int32_t>(largestIndex(c, "Beobachtungen") + 1);
        insert(s->ctx,
               "INSERT INTO \"Beobachtungen\" (\"Index\", \"Ort\", \"Jahr\", \"Monat\", \"Tag\", \"Stunde\", \"Minute\") "
               "VALUES (?, ?, ?, ?, ?, ?, ?)",
               {std::to_string(s->observation), place, parts[0], parts[1], parts[2], parts[3], parts[4]});
    }
    std::string observation = std::to_string(s->observation);
    for (std::size_t t = 1; t < tokens.size(); ++t) {
        ++s->valueField;
        // Tokens without a declared field have no parameter name and are skipped; the second limit
        // keeps the index within the slots that swe:field can fill.
        if (s->valueField > s->fieldCount || s->valueField >= 100) continue;
        const std::string& value = tokens[t];
        // A single blank stands for "no value", the same mark the observation response writes for
        // a parameter without one.
        if (value == " ") continue;
        std::string parameter = s->fields[s->valueField];
        if (exists && !query(c, "SELECT \"Value\" FROM \"Waterprobe\" WHERE \"Beobachtung\" = ? AND \"Parameter\" = ?",
                             {observation, parameter})
                           .empty())
            continue; // a stored value is kept
        insert(s->ctx, "INSERT INTO \"Waterprobe\" (\"Beobachtung\", \"Parameter\", \"Value\") VALUES (?, ?, ?)",
               {observation, parameter, value});
    }
}

// The records of a values text: blocks at any character of the block separator, each a time and its values.
void records(ObservationReaderState* s, ExtdbConnection* c, const std::string& line, const char* element) {
    // The text stands after the element's name on its end line; the records are read from there, so that the
    // first one is kept although no separator comes before it.
    std::string marker = std::string(" ") + element + " ";
    // The start line holds "<swe:values>" in angle brackets, so the marker is not found there and
    // the records are read once, from the end line.
    std::size_t at = line.find(marker);
    if (at == std::string::npos) return;
    std::string text = line.substr(at + marker.size());
    // Takes off the blank and line break that endElement appends, so that they do not become part
    // of the last token.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, " \n") == 0) text.resize(text.size() - 2);
    for (const std::string& block : split(text, s->blockSeparator)) {
        if (block.find_first_of("<>") != std::string::npos) continue;
        // A separator after the last record leaves an empty block, which is no record.
        if (block.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        record(s, c, block);
    }
}

std::string openNames(const ObservationReaderState* s, int count) {
    std::string out;
    for (int i = 0; i < count && i < kNames; ++i) out += std::string("<") + s->names[i] + ">";
    return out;
}

std::string cut(std::string line) {
    if (line.size() > kLineMax) line.resize(kLineMax);
    return line;
}

} // namespace

// Must run before parsing. Depth starts at 1 so that the root element also has a parent slot,
// names[0], which stays empty and shows up as "<>" at the head of the lines.
void sos_initReaderState(ObservationReaderState* s, WorkFile* ctx) {
    std::memset(s, 0, sizeof *s);
    s->depth = 1;
    s->ctx = ctx;
    s->store = 1;
}

int sos_storeObservationLine(const char* line, ObservationReaderState* s) {
    ExtdbConnection* c = EXTDBgetConnection("Observations");
    // The callers keep this result in s->store, so a missing connection ends storing for the rest
    // of the document, while ignored lines return 1 and storing goes on.
    if (!c) return 0;
    if (!line || s->depth < 1 || s->depth >= kNames) return 1;
    const char* element = s->names[s->depth];
    const char* parent = s->names[s->depth - 1];
    std::string text = line;
    auto value = [&](const char* key) -> std::string {
        std::string v = valueOf(text, key);
        // The element's own name (an end line) and the words of the element path are no values.
        if (same(v.c_str(), element) || (!v.empty() && v[0] == '<')) return "";
        return v;
    };
    if (same(element, "om:procedure")) {
        std::string name = value("name");
        if (!name.empty()) place(s, c, name);
    } else if (same(element, "swe:field")) {
        std::string name = value("name");
        // Fields are numbered from 1, and slot 99 is the last one filled.
        if (!name.empty() && s->fieldCount < 99) {
            ++s->fieldCount;
            copyText(s->fields[s->fieldCount], sizeof s->fields[0], name);
        }
    } else if (same(element, "swe:uom")) {
        std::string code = value("code");
        // Units and definitions go to the field opened last, so they rely on swe:field coming
        // before its content.
        if (!code.empty()) copyText(s->units[s->fieldCount], sizeof s->units[0], code);
    } else if (same(element, "swe:Quantity")) {
        std::string definition = value("definition");
        if (!definition.empty()) copyText(s->definitions[s->fieldCount], sizeof s->definitions[0], definition);
    } else if (same(element, "swe:TextBlock")) {
        separators(s, text);
    } else if (same(element, "swe:values") && same(parent, "swe:DataArray")) {
        // Records use the place, separators and fields gathered so far, so those elements must
        // come earlier in the document than the values.
        records(s, c, text, element);
    }
    return 1;
}

// The observation reader's parser callbacks, bound by name, not typed.
TERVALO_INTERFACE_ENTRIES("startElement", "endElement", "CharacterData");

extern "C" {

TERVALO_EXPORT void startElement(void* userData, const char* name, const char** attributes) {
    auto* s = static_cast<ObservationReaderState*>(userData);
    // The line is built before the name is recorded, so the path holds just the ancestors and the
    // element follows as a word of its own.
    std::string line = openNames(s, s->depth) + " <" + name + ">";
    // Expat passes names and values in turn, ended by a null pointer.
    for (const char** a = attributes; a && a[0]; a += 2) line += std::string(" ") + a[0] + " " + (a[1] ? a[1] : "");
    line += " \n";
    if (s->depth < kNames) {
        copyText(s->names[s->depth], sizeof s->names[0], name);
        if (s->store) s->store = sos_storeObservationLine(cut(line).c_str(), s);
    }
    // Raised after storing, because the store reads names[depth] as the current element. It also
    // counts elements too deep to record, so that the end tags still match.
    ++s->depth;
    s->text[0] = '\0';
    s->textFlag = 1;
}

TERVALO_EXPORT void endElement(void* userData, const char* name) {
    auto* s = static_cast<ObservationReaderState*>(userData);
    std::string line = openNames(s, s->depth - 1);
    // The flag is still set just when no child has closed since this element's start, so text is
    // passed on for leaf elements and text around children is dropped.
    if (s->textFlag) {
        line += std::string(" ") + name + " " + s->text + " \n";
        s->textFlag = 0;
    } else {
        line += std::string("\" ") + name + " \n";
    }
    // Lowered before storing, so that names[depth] is the element being closed.
    --s->depth;
    if (s->depth >= 1 && s->depth < kNames && s->store) s->store = sos_storeObservationLine(cut(line).c_str(), s);
}

// Expat may deliver one text in several pieces and without a closing NUL, so each piece is
// appended by its length. What exceeds the buffer is dropped.
TERVALO_EXPORT void CharacterData(void* userData, const char* text, int length) {
    auto* s = static_cast<ObservationReaderState*>(userData);
    std::size_t have = std::strlen(s->text);
    std::size_t room = sizeof s->text - 1 - have;
    std::size_t n = std::min(room, static_cast<std::size_t>(length > 0 ? length : 0));
    std::memcpy(s->text + have, text, n);
    s->text[have + n] = '\0';
}

} // extern "C"

std::vector<std::vector<std::string>> sos_rows(ExtdbConnection* c, const std::string& statement,
                                               const std::vector<std::string>& params) {
    std::vector<std::vector<std::string>> out;
    if (!c) return out;
    std::vector<const char*> p;
    // The pointers refer to the strings in params, which stay alive and unchanged through the
    // call.
    for (const std::string& s : params) p.push_back(s.c_str());
    char*** rows = nullptr;
    int rowCount = 0, columnCount = 0;
    // A failed query yields the same empty result as one without rows, so callers cannot tell the
    // two apart.
    if (EXTDBexternQueryString(nullptr, c, statement.c_str(), p.data(), static_cast<int>(p.size()), &rows, &rowCount,
                               &columnCount) != 0)
        return out;
    for (int r = 0; r < rowCount; ++r) {
        std::vector<std::string> row;
        for (int k = 0; k < columnCount; ++k) row.emplace_back(rows[r][k] ? rows[r][k] : "");
        out.push_back(std::move(row));
    }
    // The cells have been copied into strings by now, with null cells as empty text, so the result
    // can be released.
    EXTDBfreeResults(rows, rowCount, columnCount);
    return out;
}

// Returns 0 for a document parsed to its end and 1 for a parse error. Storing happens during the
// parse, so records read before an error stay in the database.
int sos_readObservationDocument(WorkFile* ctx, const std::string& xml) {
    auto* state = new ObservationReaderState;
    sos_initReaderState(state, ctx);
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, state);
    XML_SetElementHandler(parser, startElement, endElement);
    XML_SetCharacterDataHandler(parser, CharacterData);
    int rc = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK ? 0 : 1;
    XML_ParserFree(parser);
    delete state;
    return rc;
}
