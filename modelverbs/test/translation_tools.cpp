// Translators' tools over the message store: fingerprints of every message text per language in table MSG of
// the database "Translations" (translations of a changed German text are marked outdated with a leading T),
// fingerprints of the dialog layouts in table DIALOGS (does a translated dialog still have the German
// layout?), and a listing of the store. The tables hold fingerprints and marks only, never texts.
//
// The German texts are the store's standard texts: every lookup falls back to them, and a translation is
// measured against them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core.h"
#include "messagestore.h"

namespace {

constexpr const char* kConnection = "Translations";
constexpr const char* kStandardLanguage = "DE";
constexpr std::size_t kMaxLanguages = 2000;

struct Entry {
    int number;
    std::string language, section, text;
};

std::vector<Entry> storeEntries() {
    std::vector<Entry> entries;
    SYSwalkMessageStore(
        [](const MessageStoreEntry* e, void* data) {
            static_cast<std::vector<Entry>*>(data)->push_back({e->number, e->language, e->section, e->text});
            return 0;
        },
        &entries);
    return entries;
}

bool isIdentifier(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_')) return false;
    return true;
}

// A value goes to the statement as a bound parameter; on the command line it must stay one word.
bool isPlainWord(const std::string& s) {
    return !s.empty() && s.find_first_of(" \t\r\n\"") == std::string::npos;
}

std::vector<std::string> languageList(const std::vector<Entry>& entries, bool withStandard) {
    std::vector<std::string> list;
    for (const Entry& e : entries) {
        if (e.language.empty() || (!withStandard && e.language == kStandardLanguage)) continue;
        if (std::find(list.begin(), list.end(), e.language) != list.end()) continue;
        if (list.size() >= kMaxLanguages) break;
        list.push_back(e.language);
    }
    return list;
}

std::string md5Hex(const char* data, std::size_t length) {
    unsigned char digest[16];
    if (SYShashMD5(digest, data, length) != 0) return {};
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 32);
}

// The layout of a dialog definition without what a translation changes: captions, the controls' texts, the
// dialog's name and the blanks.
void spec_dialogFingerprint(const char* definition, MemText* fingerprint) {
    SYSmemstrcpy(fingerprint, "");
    std::string kept;
    bool first = true;
    const char* p = definition ? definition : "";
    while (*p) {
        const char* end = std::strchr(p, '\n');
        std::string line = end ? std::string(p, end) : std::string(p);
        p = end ? end + 1 : p + line.size();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 500) line.resize(500);
        if (line.rfind("CAPTION ", 0) == 0) continue;
        if (first) {
            first = false;
            std::size_t blank = line.find(' ');
            line = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        }
        if (line.find("CONTROL") != std::string::npos) {
            std::size_t at = line.find_first_not_of(" \t");
            if (at == std::string::npos) at = line.size();
            at = line.find_first_of(" ,\t", at);            // end of the first token
            if (at == std::string::npos) at = line.size();
            // The next field, the control's text; a quoted text may hold commas of its own.
            std::size_t field = line.find_first_not_of(" \t", at);
            if (field != std::string::npos && line[field] == '"') {
                std::size_t q = field + 1;
                while (q < line.size()) {
                    if (line[q] == '"' && q + 1 < line.size() && line[q + 1] == '"') q += 2;
                    else if (line[q] == '"') break;
                    else ++q;
                }
                at = q;
            }
            std::size_t comma = line.find(',', at);
            line = comma == std::string::npos ? std::string() : line.substr(comma);
        }
        for (char c : line)
            if (c != ' ') kept += c;
    }
    SYSmemstrcpy(fingerprint, kept.c_str());
}

std::string dialogHash(const std::string& definition) {
    MemText m = SYSmemMerkerMake();
    spec_dialogFingerprint(definition.c_str(), &m);
    std::string hash = md5Hex(m.text ? m.text : "", m.text ? m.length : 0);
    SYSmemMerkerRemove(&m);
    return hash;
}

// Runs a statement on the Translations connection through SQLquery: the text answer, or none when the
// statement failed. Values are bound parameters.
std::optional<std::string> sql(WorkFile* ctx, const std::string& statement, const std::vector<std::string>& values) {
    std::string line = std::string("SQLquery ") + kConnection + " \"" + statement + "\"";
    for (const std::string& v : values) line += " PARAM/" + v;
    line += " /NOQUOTE /SILENT";
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    if (!CR_isText(r)) return std::nullopt;
    std::string text = CR_text(r);
    CR_free(r);
    return text;
}

// Makes sure the table has a row for the key.
void ensureRow(WorkFile* ctx, const char* table, const std::string& keyWhere, const std::string& keyColumns,
               const std::string& markers, const std::vector<std::string>& key) {
    std::string firstColumn = keyColumns.substr(0, keyColumns.find(','));
    auto row = sql(ctx, "SELECT " + firstColumn + " FROM " + table + " WHERE " + keyWhere, key);
    if (row && row->empty())
        sql(ctx, std::string("INSERT INTO ") + table + " (" + keyColumns + ") VALUES (" + markers + ")", key);
}

void addColumns(WorkFile* ctx, const char* table, const std::vector<std::string>& languages) {
    // A column that exists already makes the statement fail: nothing to do then.
    for (const std::string& code : languages)
        if (isIdentifier(code)) sql(ctx, std::string("ALTER TABLE ") + table + " ADD " + code + " VARCHAR(35)", {});
}

// The tables must be there; without them every statement would fail unseen and the command report success.
bool tableReachable(WorkFile* ctx, const char* table) {
    if (sql(ctx, std::string("SELECT COUNT(*) FROM ") + table, {})) return true;
    SYSmessageShow(ctx, "Translations", 2, table);
    return false;
}

} // namespace

TERVALO_EXPORT CommandResult DumpMessages(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "Translations", 1);
        return 0;
    }
    if (!tableReachable(ctx, "MSG")) return 1;
    IOPipes* pipes = DBgetIOpipes(ctx);
    std::vector<Entry> entries = storeEntries();
    // The standard text of a message comes before its translations, so that a translation recorded in the
    // same run is not marked outdated by the change of its standard text.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        bool sa = a.language.empty() || a.language == kStandardLanguage;
        bool sb = b.language.empty() || b.language == kStandardLanguage;
        if (a.section != b.section) return a.section < b.section;
        if (a.number != b.number) return a.number < b.number;
        return sa && !sb;
    });
    const std::vector<std::string> languages = languageList(entries, false);
    addColumns(ctx, "MSG", languages);
    int count = 0;
    for (const Entry& e : entries) {
        const bool standard = e.language.empty() || e.language == kStandardLanguage;
        if (isPlainWord(e.section) && (standard || isIdentifier(e.language))) {
            const std::string hash = md5Hex(e.text.data(), e.text.size());
            const std::vector<std::string> key{e.section, std::to_string(e.number)};
            const std::string where = "NAM = ? AND NUM = ?";
            ensureRow(ctx, "MSG", where, "NAM, NUM", "?, ?", key);
            const std::string column = standard ? "STD" : e.language;
            std::string recorded;
            bool marked = true;
            if (auto v = sql(ctx, "SELECT " + column + " FROM MSG WHERE " + where, key)) {
                if (v->size() == 32) {
                    recorded = *v;
                    marked = false;
                } else if (v->size() == 33 && (*v)[0] == 'T') {
                    recorded = v->substr(1);
                }
            }
            if (recorded.compare(0, 32, hash) != 0 && !hash.empty()) {
                if (standard && !marked) {
                    for (const std::string& code : languages)
                        if (isIdentifier(code))
                            sql(ctx,
                                "UPDATE MSG SET " + code + " = 'T' || " + code + " WHERE " + where + " AND " + code +
                                    " IS NOT NULL AND " + code + " <> '' AND " + code + " NOT LIKE 'T%'",
                                key);
                }
                sql(ctx, "UPDATE MSG SET " + column + " = ? WHERE " + where, {hash, key[0], key[1]});
            }
        }
        if (++count % 100 == 0) IOwprintf(pipes, "%d Messages bearbeitet\n", count);
    }
    return 0;
}

TERVALO_EXPORT CommandResult CompareDialogs(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "Translations", 3);
        return 0;
    }
    if (!tableReachable(ctx, "DIALOGS")) return 1;
    IOPipes* pipes = DBgetIOpipes(ctx);
    const std::vector<Entry> entries = storeEntries();
    addColumns(ctx, "DIALOGS", languageList(entries, true));
    auto isDialog = [](const Entry& e) { return SYSstrcasecmp(e.section.c_str(), "DialogDefine") == 0; };
    const std::string where = "NUM = ?";
    int count = 0;
    for (const Entry& e : entries) {
        if (isDialog(e) && SYSstrcasecmp(e.language.c_str(), "DE") == 0) {
            const std::vector<std::string> key{std::to_string(e.number)};
            ensureRow(ctx, "DIALOGS", where, "NUM", "?", key);
            sql(ctx, "UPDATE DIALOGS SET DE = ? WHERE " + where, {dialogHash(e.text), key[0]});
        }
        if (++count % 100 == 0) IOwprintf(pipes, "%d Messages in Lauf eins bearbeitet\n", count);
    }
    count = 0;
    for (const Entry& e : entries) {
        const bool standard = e.language.empty();
        if (isDialog(e) && SYSstrcasecmp(e.language.c_str(), "DE") != 0 && (standard || isIdentifier(e.language))) {
            const std::vector<std::string> key{std::to_string(e.number)};
            ensureRow(ctx, "DIALOGS", where, "NUM", "?", key);
            const std::string hash = dialogHash(e.text);
            std::string german;
            if (auto v = sql(ctx, "SELECT DE FROM DIALOGS WHERE " + where, key); v && v->size() == 32) german = *v;
            const std::string column = standard ? "STD" : e.language;
            std::string value;
            if (german.compare(0, 32, hash) != 0)
                value = standard ? hash : "changed";
            else
                value = standard ? "fehler" : "ok";
            sql(ctx, "UPDATE DIALOGS SET " + column + " = ? WHERE " + where, {value, key[0]});
        }
        if (++count % 100 == 0) IOwprintf(pipes, "%d Messages in Lauf zwei bearbeitet\n", count);
    }
    return 0;
}

TERVALO_EXPORT CommandResult ListMessages(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "Translations", 4);
        return 0;
    }
    MemText m = SYSmemMerkerMake();
    for (const Entry& e : storeEntries()) {
        std::string line = "\"" + e.section + "\" " + std::to_string(e.number) + " \"" + e.language + "\"\n";
        SYSmemstrcat(&m, line.c_str());
    }
    char* result = SYSmemDetach(&m);
    if (!result) result = SYSstrdup("");
    return result ? CR_fromText(result) : 1;
}
