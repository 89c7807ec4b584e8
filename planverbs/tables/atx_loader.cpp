// The attribute-text table (".ATX") into segment 65527: plan "ATXTAB", one object whose number is the row count,
// with the rows as the binary information element "ATXTAB" (56-byte little-endian records and an all-zero end
// record) and their fixed texts as "ATXFIXTEXT" (NUL-terminated texts; offset 0 means none).
//
// Line forms: "row1 row2 NAME v1 ... v7 'text' ..." (a line that begins with a digit) or "NAME v1 ... v7
// 'text' ..."; a text field begins with its code: "-", "+", "S", "F" a text, "L" the number of a text field.
// The row numbers of a line without them are those of the line before. "!" begins a comment line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tables/table_loading.h"

namespace tervalo::tables {
namespace {

constexpr std::size_t kRecord = 56;
constexpr int kRows = 999;
constexpr std::size_t kPool = 10000;
constexpr std::size_t kLine = 99;

void put32(std::string& b, std::size_t at, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}
void put16(std::string& b, std::size_t at, int16_t v) {
    auto u = static_cast<uint16_t>(v);
    b[at] = static_cast<char>(u & 0xFF);
    b[at + 1] = static_cast<char>(u >> 8);
}

struct AtxTable {
    std::string rows;     // the records, without the end record
    std::string pool = std::string(1, '\0'); // offset 0 is no text
    int count = 0;
};

// Adds a text to the pool: its offset, or -1 when the pool is full.
int32_t pooled(AtxTable& t, std::string text) {
    if (!text.empty() && text[0] == '\'') text.erase(0, 1);
    std::size_t q = text.find('\'');
    if (q != std::string::npos) text.erase(q);
    text = cp1252ToUtf8(text);
    if (t.pool.size() + text.size() + 1 > kPool) return -1;
    auto at = static_cast<int32_t>(t.pool.size());
    t.pool += text;
    t.pool += '\0';
    return at;
}

bool parseAtx(const std::string& path, const std::string& bytes, AtxTable& t, TableError& error) {
    int row1 = 0, row2 = 0;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        std::string line = bytes.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? bytes.size() : end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\0') != std::string::npos) {
            error = {path, lineNo, "NUL-Zeichen in der Zeile"};
            return false;
        }
        if (line.size() > kLine) {
            error = {path, lineNo, "Zeile länger als 99 Zeichen"};
            return false;
        }
        if (!line.empty() && line[0] == '!') continue;
        std::size_t s = line.find_first_not_of(" \t");
        if (s == std::string::npos) continue;
        const char* p = line.c_str() + s;
        char name[100] = "", f[5][100] = {};
        int v[7] = {};
        int read;
        bool counts;
        if (*p >= '0' && *p <= '9') {
            int a = 0, b = 0;
            read = std::sscanf(p, "%d %d %99s %d %d %d %d %d %d %d '%99[^']' '%99[^']' '%99[^']' '%99[^']' '%99[^']'",
                               &a, &b, name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], f[0], f[1], f[2], f[3],
                               f[4]);
            counts = read >= 3;
            if (counts) {
                row1 = a;
                row2 = b;
            }
        } else {
            read = std::sscanf(p, "%99s %d %d %d %d %d %d %d '%99[^']' '%99[^']' '%99[^']' '%99[^']' '%99[^']'", name,
                               &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], f[0], f[1], f[2], f[3], f[4]);
            counts = read >= 1;
        }
        if (!counts) {
            error = {path, lineNo, "Zeile ist keine Zeile einer Attributtexttabelle"};
            return false;
        }
        if (t.count >= kRows) {
            error = {path, lineNo, "mehr als 999 Zeilen"};
            return false;
        }
        std::string rec(kRecord, '\0');
        put32(rec, 0, row1);
        put32(rec, 4, row2);
        std::string n = name;
        if (!n.empty() && n[0] == '"') n.erase(0, 1);
        if (!n.empty() && n[0] == '\'') n.erase(0, 1);
        std::size_t cut = n.find_first_of("\"'");
        if (cut != std::string::npos) n.erase(cut);
        if (n.size() > 3) n.erase(3);
        std::memcpy(&rec[8], n.data(), n.size());
        for (int i = 0; i < 6; ++i) put32(rec, 12 + 4 * i, v[i]);
        put16(rec, 36, static_cast<int16_t>(v[6]));
        std::string texts[4]; // "-", "+", "S", "F"
        bool given[4] = {};
        for (auto& field : f) {
            if (!*field) continue;
            std::string value = field + 1;
            switch (field[0]) {
            case '-': texts[0] = value, given[0] = true; break;
            case '+': texts[1] = value, given[1] = true; break;
            case 'S': texts[2] = value, given[2] = true; break;
            case 'F': texts[3] = value, given[3] = true; break;
            case 'L': put16(rec, 38, static_cast<int16_t>(std::atoi(value.c_str()))); break;
            default: break;
            }
        }
        // The pool order is "-", "+", "S", "F"; the record holds "-", "+", "F", "S".
        constexpr std::size_t slotOf[4] = {40, 44, 52, 48};
        for (int i = 0; i < 4; ++i) {
            if (!given[i]) continue;
            int32_t at = pooled(t, texts[i]);
            if (at < 0) {
                error = {path, lineNo, "feste Texte länger als 10000 Zeichen"};
                return false;
            }
            put32(rec, slotOf[i], at);
        }
        t.rows += rec;
        ++t.count;
    }
    return true;
}

} // namespace

int table_readAtxTable(WorkFile* ctx, const char* name) {
    std::string path, bytes;
    if (!readTableFile(ctx, "PLM$TABLES_ATX", 12, name, ".ATX", false, path, bytes)) {
        // Loading a table that is not there is how the table in force is taken out of the work file.
        if (DBsegmentFromID(ctx, SEG_ATX_TABLES)) {
            table_clearSegment(ctx, SEG_ATX_TABLES, true);
            SYSmessageShow(ctx, "LoadATL", 1);
            return 0;
        }
        SYSmessageShow(ctx, "LoadATL", 2);
        return ERR_OPEN_INPUT;
    }
    AtxTable t;
    TableError error;
    if (!parseAtx(path, bytes, t, error)) {
        reportTableError(ctx, error);
        SYSmessageShow(ctx, "LoadATL", 2);
        return ERR_OPEN_INPUT;
    }
    if (t.count == 0) {
        SYSmessageShow(ctx, "LoadATL", 2);
        return ERR_OPEN_INPUT;
    }
    DBSegment* seg = DBsegmentFromID(ctx, SEG_ATX_TABLES);
    if (!seg) seg = DBaddSegment(ctx, SEG_ATX_TABLES);
    if (!seg) return ERR_NO_SEGMENT_CREATED;
    DBPlan* plan = DBfirstPlanOfSegment(seg);
    if (!plan) plan = DBaddPlan(seg, "ATXTAB", 1, 0, 0, 1000, 1000, 1000, "SYSTEM\\", 0, 0, 0, 3, "", 0.01);
    if (!plan) return ERR_PLAN_NOT_DELETABLE;
    for (DBPlan* p = DBfirstPlanOfSegment(seg); p; p = DBnextPlanOfSegment(p))
        while (DBObject* o = DBfirstObjectOfPlan(p))
            if (DBdeleteObjectReal(o) != 0) break;
    DBObject* o = DBaddTempObject(plan, nullptr, 0, static_cast<uint32_t>(t.count), 0);
    if (!o) return ERR_NO_OBJECT_CREATED;
    std::string rows = t.rows + std::string(kRecord, '\0');
    DBaddInfo(o, "ATXTAB", rows.data(), static_cast<int>(rows.size()), 2);
    DBaddInfo(o, "ATXFIXTEXT", t.pool.data(), static_cast<int>(t.pool.size()), 2);
    return 0;
}

} // namespace tervalo::tables
