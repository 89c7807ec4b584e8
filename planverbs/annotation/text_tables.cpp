// Text tables into segment 65522: its first plan (named after the first table loaded, "SYSTEM\TextTAB\")
// holds one object with a text per entry, the drawing key being the entry number. Later tables add their
// entries to the same object; an entry loaded twice is there twice (the core's lookup takes the first).
//
// Lines: "!" in the first column is a comment; any other line begins with its entry number (atoi rules), a
// number of 0 or none is reported with its line number and the line is skipped; the entry's text is what
// follows the first word and its blanks, without trailing blanks and control characters; an empty text is
// skipped quietly.
#include <cstdlib>
#include <string>
#include <vector>

#include "annotation/text_tables.h"
#include "tables/table_loading.h"

namespace tervalo::annotation {
namespace {

constexpr int SEG_TEXT_TABLES = 65522;
constexpr std::size_t kLine = 499;

struct Entry {
    int number;
    std::string text;
};

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The plan's name: the table name after its last ";" and then after its last folder separator.
std::string tableNameOf(const std::string& name) {
    std::string n = name;
    if (std::size_t at = n.find_last_of(';'); at != std::string::npos) n.erase(0, at + 1);
    if (std::size_t at = n.find_last_of("\\/"); at != std::string::npos) n.erase(0, at + 1);
    return n;
}

std::vector<Entry> readEntries(WorkFile* ctx, const std::string& text) {
    std::vector<Entry> entries;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        ++lineNo;
        if (line.size() > kLine) line.erase(kLine);
        if (!line.empty() && line[0] == '!') continue;
        int number = std::atoi(line.c_str());
        if (number == 0) {
            SYSmessageShow(ctx, "TEXT", 19, lineNo);
            continue;
        }
        std::size_t i = 0;
        while (i < line.size() && blank(line[i]))
            ++i;
        while (i < line.size() && !blank(line[i]))
            ++i;
        while (i < line.size() && blank(line[i]))
            ++i;
        std::size_t last = line.size();
        while (last > i && static_cast<unsigned char>(line[last - 1]) <= 32)
            --last;
        if (last == i) continue;
        entries.push_back({number, tables::cp1252ToUtf8(line.substr(i, last - i))});
    }
    return entries;
}

} // namespace

int text_loadTexTable(WorkFile* ctx, const char* name, bool clearFirst) {
    if (!name || !*name) return 1;
    std::string path, bytes;
    if (!tables::readTableFile(ctx, "PLM$TABLES_TEX", 10, name, ".TEX", false, path, bytes)) return 1;
    std::string text, why;
    if (!tables::tableBytesToCp1252(bytes, text, why)) {
        tables::reportTableError(ctx, {path, 0, why});
        return tables::ERR_SYNTAX_TABLE;
    }
    std::vector<Entry> entries = readEntries(ctx, text);
    if (clearFirst) tables::table_clearSegment(ctx, SEG_TEXT_TABLES, true);
    DBSegment* seg = DBsegmentFromID(ctx, SEG_TEXT_TABLES);
    if (!seg) seg = DBaddSegment(ctx, SEG_TEXT_TABLES);
    if (!seg) return ERR_NO_SEGMENT_CREATED;
    DBPlan* plan = DBfirstPlanOfSegment(seg);
    if (!plan)
        plan = DBaddPlan(seg, tableNameOf(name).c_str(), 1, 0, 0, 1000, 1000, 1000, "SYSTEM\\TextTAB\\", 0, 0,
                         0, 3, "", 0.01);
    if (!plan) return ERR_PLAN_NOT_DELETABLE;
    DBObject* table = DBfirstObjectOfPlan(plan);
    if (!table) table = DBaddObject(plan, nullptr, 0);
    if (!table) return ERR_NO_OBJECT_CREATED;
    int stored = 0;
    for (const Entry& e : entries)
        if (DBaddText(table, e.number, 0, 0, 0, 0.0f, 0.0f, 0, 0, 0, 0, e.text.c_str(), nullptr, 0, 1))
            ++stored;
    SYSmessageEx(ctx, "TABLES", 10, MSG_REPORT, nullptr, path.c_str(), stored);
    return 0;
}

} // namespace tervalo::annotation
