// Tables held as script lists of blank-separated words: grouping with aggregate functions, and the join of two
// tables held in variables on the first word of their rows.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "functions/lists.h"
#include "lang/common.h"

using namespace lang::lists;

namespace {
// Turns rows of words into new rows in two ways. Grouping checks the rows, sorts them by a key
// built from the chosen columns, and runs each aggregate as a command line over the values of each
// run of equal keys, so the aggregates are ordinary commands of the dispatcher. The join reads two
// tables from variables, compares the first words of their rows and writes the result to a third
// variable. Grouping compares keys without case, the join with case.
struct Aggregate {
    std::string name, extra;
    int column = 0;
};

bool isFunctionName(const std::string& name) {
    // These characters keep the name a single word of the command line built later, with no blank
    // or quote that could change how the line is split.
    if (name.empty() || name.size() > 79) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// A value inside an aggregate's call: always quoted, so that a row value is one argument and never runs
// anything (a quoted word is literal to the evaluator). Line breaks cannot be quoted: false.
bool appendQuotedValue(std::string& call, const std::string& value) {
    char* q = SYSquoteArg(value.c_str());
    if (!q) return false;
    call += q;
    Free(q);
    return true;
}
} // namespace

namespace {
CommandResult groupItems(int argc, char** argv, WorkFile* ctx) {
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) {
            SYSmessageEx(ctx, "Scriptverbs", 34, MSG_HELP_CONSOLE);
            return 0xFFFF;
        }
    int data = -1;
    // The last /data wins, because the loop does not stop at the first. It must have at least one
    // row behind it.
    for (int i = 0; i < argc; ++i)
        if (SYSstrcasecmp(argv[i], "/data") == 0) data = i;
    if (data < 1 || data + 1 >= argc) return 0xFFFF;
    std::vector<int> keys = rangeNumbers(argv[0], 200);
    if (keys.empty() || keys.size() > 255) return 0xFFFF;
    // Between the key list and /data stand pairs of aggregate and column, so the distance must be
    // even and at least 2. With one pair /data is argument 3, with two pairs argument 5.
    if ((data - 1) % 2 != 0 || data - 1 < 2) return 0xFFFF;
    std::vector<Aggregate> aggregates;
    for (int i = 1; i + 1 < data; i += 2) {
        std::vector<std::string> ws = words(argv[i]);
        if (ws.empty() || !isFunctionName(ws[0])) return 0xFFFF;
        Aggregate a;
        a.name = ws[0];
        // Only the second word is kept as the extra argument; further words are dropped.
        if (ws.size() > 1) a.extra = ws[1];
        // Text that is no number gives column 0, which the row check below refuses.
        a.column = std::atoi(argv[i + 1]);
        aggregates.push_back(a);
    }
    struct Row {
        std::vector<std::string> words;
        std::string key;
    };
    std::vector<Row> rows;
    for (int i = data + 1; i < argc; ++i) {
        Row r;
        r.words = words(argv[i]);
        // Columns count from 1. One row too short for a key or aggregate column makes the whole
        // answer empty, and the unchecked indexing further down relies on this test.
        auto has = [&](int column) { return column >= 1 && static_cast<std::size_t>(column) <= r.words.size(); };
        for (int k : keys)
            if (!has(k)) return lang::emptyText();
        for (const Aggregate& a : aggregates)
            if (!has(a.column)) return lang::emptyText();
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (k) r.key += ' ';
            r.key += r.words[static_cast<std::size_t>(keys[k]) - 1];
        }
        rows.push_back(std::move(r));
    }
    // Sorting brings equal keys together, which the group scan needs. Being stable, it hands
    // values to the aggregates in input order: rows "a 1", "B 5", "A 2" become "a 1", "A 2", "B
    // 5", and the first group passes 1 and 2.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return SYSstrcasecmp(a.key.c_str(), b.key.c_str()) < 0; });
    std::string out;
    for (std::size_t g = 0; g < rows.size();) {
        std::size_t end = g + 1;
        while (end < rows.size() && SYSstrcasecmp(rows[end].key.c_str(), rows[g].key.c_str()) == 0) ++end;
        std::string line;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (k) line += ' ';
            // The group is labelled with the spelling of its first row, so "a" and "A" appear as
            // whichever came first.
            line += quotedWord(rows[g].words[static_cast<std::size_t>(keys[k]) - 1]);
        }
        for (const Aggregate& a : aggregates) {
            // Run as a command line: the name, the extra argument and the values, each its own word.
            std::string call = a.name;
            // The extra argument is the script's own text (a switch, say), not row data.
            if (!a.extra.empty()) call += ' ' + a.extra;
            for (std::size_t r = g; r < end; ++r) {
                call += ' ';
                // A value that cannot be quoted ends the whole grouping, and the lines already
                // built are discarded.
                if (!appendQuotedValue(call, rows[r].words[static_cast<std::size_t>(a.column) - 1])) return 0xFFFF;
            }
            CommandResult answer = SYSdispatchBefehl(ctx, call.c_str());
            line += ' ';
            // The answer's text must be copied into the line before CR_free releases it.
            line += quotedWord(lang::resultString(answer));
            CR_free(answer);
        }
        if (!out.empty()) out += '\n';
        out += line;
        g = end;
    }
    return lang::textResult(out);
}
} // namespace

TERVALO_EXPORT CommandResult s_group(int argc, char** argv, WorkFile* ctx) {
    // The rows may arrive as one script list: the key list and the aggregates never hold line breaks.
    Items items(argc, argv);
    return groupItems(items.count(), items.values(), ctx);
}

namespace {
struct JoinRow {
    std::string key, rest;
    bool valid = false;
};

std::vector<JoinRow> joinRows(const std::string& table) {
    std::vector<JoinRow> rows;
    std::string copy = table;
    char* cursor = copy.data();
    // The tokenizer gets a writable cursor, so it works on a copy and the caller's table stays as
    // it was.
    while (char* line = SYSstrtok(&cursor, "\n", nullptr)) {
        JoinRow r;
        std::vector<std::string> ws = words(line);
        if (!ws.empty()) {
            r.valid = true;
            r.key = ws[0];
            for (std::size_t i = 1; i < ws.size(); ++i) {
                if (i > 1) r.rest += ' ';
                r.rest += ws[i];
            }
        }
        // A line without words still gets an entry, but valid stays false and the join passes over
        // it on both sides.
        rows.push_back(std::move(r));
    }
    return rows;
}
} // namespace

TERVALO_EXPORT CommandResult TableJoin(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && lang::isHelp(argv[0])) {
        Free(SYSmessageString("TableJoin", 1, 1));
        return 0;
    }
    if (argc != 4 || (SYSstrcasecmp(argv[0], "inner") != 0 && SYSstrcasecmp(argv[0], "left") != 0)) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    bool left = SYSstrcasecmp(argv[0], "left") == 0;
    VariableRef refs[3];
    bool missing = false;
    // The loop goes on after a failure so that every missing variable is reported. The result
    // variable, refs[0], must already exist too.
    for (int i = 0; i < 3; ++i)
        if (!plan_findVariableElement(ctx, argv[i + 1], 0, refs[i])) {
            SYSmessageEx(ctx, "TableJoin", 2, MSG_ERROR, nullptr, argv[i + 1]);
            missing = true;
        }
    if (missing) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    std::string t1 = plan_variableValue(ctx, refs[1]), t2 = plan_variableValue(ctx, refs[2]);
    // With an empty table the result variable is not written and keeps its old value.
    if (t1.empty() || t2.empty()) return 0;
    std::vector<JoinRow> a = joinRows(t1), b = joinRows(t2);
    std::string out;
    for (const JoinRow& r : a) {
        if (!r.valid) continue;
        bool matched = false;
        for (const JoinRow& s : b) {
            if (!s.valid || s.key != r.key) continue;
            if (!matched) {
                if (!out.empty()) out += '\n';
                out += r.key + ' ' + r.rest;
                matched = true;
            }
            // Further matches extend the same line: "k a" joined with "k x" and "k y" gives "k a x
            // y", so each row of the first table yields at most one line.
            out += ' ' + s.rest;
        }
        // An inner join drops a row without a partner; a left join keeps it as it is.
        if (!matched && left) {
            if (!out.empty()) out += '\n';
            out += r.key + ' ' + r.rest;
        }
    }
    DBblockSetVariable(ctx, refs[0].owner, refs[0].name.c_str(), out.c_str(), 0);
    return 0;
}
