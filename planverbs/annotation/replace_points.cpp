// Point replacement from tables: ReplacePoints sets the points and symbols of the open plan that lie within
// a tolerance of a coordinate pair of a replacement table (".rpo") exactly onto the pair, optionally with a
// new point class; what no pair caught can be marked with a symbol in a new object.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "annotation/anno_common.h"
#include "support/args.h"
#include "support/raba/thdsupp.h"

namespace {
const char* const kSection = "RPO";
// A table word must fit this pattern to count as a coordinate. It demands digits, so words such as
// nan or inf, which strtod would read as numbers, are passed over like other text.
const char* const kNumber = "{\\+|\\-}[0-9]+{.[0-9]+}{(e|E){\\+|\\-}[0-9]+}";
constexpr std::size_t kWordRoom = 200;

// The words of the table one by one; a word counts only when white space follows it.
struct Reader {
    FILE* file;
    int line = 1;
    int wordLine = 1; // the line of the last word read
    // False at the end of the file; `word` is empty when it was longer than the word buffer holds.
    bool next(std::string& word) {
        word.clear();
        int c;
        while ((c = std::fgetc(file)) != EOF && std::isspace(c))
            if (c == '\n') ++line;
        if (c == EOF) return false;
        // Taken before the word is read, because the line break that ends the word already moves
        // line on, and a message about the word should name the line where it stands.
        wordLine = line;
        bool tooLong = false;
        while (c != EOF && !std::isspace(c)) {
            if (word.size() + 1 < kWordRoom)
                word.push_back(static_cast<char>(c));
            else
                tooLong = true;
            c = std::fgetc(file);
        }
        // A word that runs up to the end of the file is not used but stays in the buffer: in a
        // table ending in "10 20" without a line break, 20 is lost and the pair is reported as
        // incomplete.
        if (c == EOF) return false;
        if (c == '\n') ++line;
        if (tooLong) word.clear();
        return true;
    }
};

bool isNumber(const std::string& word) {
    return !word.empty() && SYSmatch(kNumber, word.c_str());
}

// Whatever is not a symbol is read as a point, so callers may pass only these two kinds. On false
// the three outputs are left untouched.
bool itemXYZ(DBItem* item, double& x, double& y, double& z) {
    if (DBreturnPointerTyp(item) == PT_SYMBOL) {
        SymbolSettings s{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(item), &s, 1) != 0) return false;
        x = s.x, y = s.y, z = s.z;
        return true;
    }
    PointSettings p{};
    if (DBreturnPointSettings(static_cast<DBPoint*>(item), &p, 1) != 0) return false;
    x = p.x, y = p.y, z = p.z;
    return true;
}

bool inside(const PlanSettings& ps, double x, double y) {
    return x >= ps.xmin && x <= ps.xmax && y >= ps.ymin && y <= ps.ymax;
}

// A symbol hangs directly in its object, while a point needs two steps, first to its element and
// then to the object; null comes back when the point has no element.
DBObject* objectOf(DBItem* item) {
    if (DBreturnPointerTyp(item) == PT_SYMBOL) return DBownerOfElement(static_cast<DBSymbol*>(item));
    DBElement* e = DBownerOfPoint(static_cast<DBPoint*>(item));
    return e ? DBownerOfElement(e) : nullptr;
}

// The item a knot stands for: a string's point, or the symbol whose position it is.
DBItem* itemOfKnot(DBPoint* knot) {
    DBElement* e = DBownerOfPoint(knot);
    if (e && DBreturnPointerTyp(e) == PT_SYMBOL) return e;
    if (e && DBreturnPointerTyp(e) == PT_STRING) return knot;
    return nullptr;
}
} // namespace

// Collects the candidates, then walks the table pair by pair, moves what the database finds near
// each pair and strikes it from the candidates, so that the set ends up holding the items that
// were not moved. These are counted or, with SAV, marked. An item can move twice: with a tolerance
// of 1 and the pairs (0,0) and (0.5,0), a point at (0.2,0) ends at (0.5,0).
TERVALO_EXPORT CommandResult ReplacePoints(int argc, char** argv, WorkFile* ctx) {
    std::vector<char*> words(argv, argv + argc);
    int n = argc;
    char name[CORE_PATH_MAX] = "";
    bool named = args_takeText(&n, words.data(), "Name/", name, nullptr, sizeof name) && name[0];
    double tolerance = DBgetVariableDouble(ctx, "TOL", 1.0, 8);
    // The value from the variable TOL doubles as the default here, so the argument overrides it
    // and leaving the argument out keeps it.
    args_takeDouble(&n, words.data(), "TOL/", &tolerance, tolerance);
    int pointClass = -1;
    bool withClass = args_takeInt(&n, words.data(), "CLS/", &pointClass, -1) != 0;
    int save = 0;
    args_takeFlag(&n, words.data(), "SAV", &save);
    int16_t key = 0;
    args_takeShort(&n, words.data(), "KEY/", &key, 0);
    int symbol = 0;
    args_takeInt(&n, words.data(), "SYM/", &symbol, 0);
    args_print(n, words.data(), "Unkown parameter: ", ctx);
    if (!named) {
        SYSmessageEx(ctx, kSection, 3, MSG_ERROR);
        return 1;
    }
    char value[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$TABLES_RPO", value, "", 8);
    char path[CORE_PATH_MAX] = "";
    FILE* file = nullptr;
    if (SYSfullPath("PLM$TABLES_RPO", "", name, ".rpo", path, DBgetPath(11), value, 0) == 0)
        file = std::fopen(path, "r");
    if (!file) {
        SYSmessageEx(ctx, kSection, 4, MSG_ERROR, nullptr, path[0] ? path : name);
        return 1;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    PlanSettings ps{};
    if (!plan || DBreturnPlanSettings(plan, &ps, 1) != 0) {
        std::fclose(file);
        SYSmessageEx(ctx, kSection, 5, MSG_ERROR);
        return 1;
    }
    // Every point and symbol of the open plan within its extent.
    std::set<DBItem*> items;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e)) {
            double x, y, z;
            if (DBreturnPointerTyp(e) == PT_SYMBOL) {
                if (itemXYZ(e, x, y, z) && inside(ps, x, y)) items.insert(e);
            } else if (DBreturnPointerTyp(e) == PT_STRING) {
                for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p))
                    if (itemXYZ(p, x, y, z) && inside(ps, x, y)) items.insert(p);
            }
        }
    int total = static_cast<int>(items.size());
    IOPipes* pipes = DBgetIOpipes(ctx);
    // No return may stand between here and DBtransactionEnd, which is why failures inside the loop
    // leave it by break or go on by continue.
    DBtransactionStartNamed(ctx, "ReplacePoints");
    Reader reader{file};
    int pairs = 0, outside = 0, notFound = 0, result = 0;
    std::string word;
    while (reader.next(word)) {
        // Text between pairs is skipped without a message, but a number in it counts: "P 7 10 20"
        // yields the pair (7,10) and leaves 20 waiting for a partner.
        if (!isNumber(word)) continue;
        double x = std::strtod(word.c_str(), nullptr);
        if (!reader.next(word) || !isNumber(word)) {
            // The word that failed as y is used up and does not start the next pair: "5 abc 7 8"
            // gives this warning and then the pair (7,8).
            SYSmessageEx(ctx, kSection, 7, MSG_WARNING, nullptr, path, word.empty() ? reader.line : reader.wordLine);
            continue;
        }
        double y = std::strtod(word.c_str(), nullptr);
        if (pipes) IOwprintf(pipes, "point %d = %f, %f\n", pairs, x, y);
        ++pairs;
        if (!inside(ps, x, y)) {
            ++outside;
            continue;
        }
        // Both identification calls must get the same kinds, position and tolerance, as the first
        // only asks for the count that sizes the buffer of the second.
        uint32_t kinds = 0x3d | IDK_EVERY_POINT;
        int count = 0;
        DBidentifyObjectUsingKnots(ctx, x, y, tolerance, &count, nullptr, kinds, nullptr);
        if (count <= 0) {
            ++notFound;
            continue;
        }
        std::vector<DBPoint*> hits;
        try {
            hits.resize(static_cast<std::size_t>(count));
        } catch (...) {
            SYSmessageEx(ctx, kSection, 6, MSG_ERROR);
            // Pairs handled so far keep their changes, and a result other than 0 suppresses the
            // marks below.
            result = 1;
            break;
        }
        DBidentifyObjectUsingKnots(ctx, x, y, tolerance, &count, hits.data(), kinds, nullptr);
        if (count <= 0) ++notFound;
        for (int i = count - 1; i >= 0; --i) {
            DBItem* item = itemOfKnot(hits[static_cast<std::size_t>(i)]);
            double ix, iy, iz;
            if (!item || !itemXYZ(item, ix, iy, iz) || !inside(ps, ix, iy)) continue;
            DBObject* owner = objectOf(item);
            // Only objects of the open plan are changed. The plan is tested before
            // anno_prepareObject, so that objects of other plans are not prepared for a change.
            if (!owner || DBplanOfObject(owner) != plan || !anno_prepareObject(ctx, owner)) continue;
            if (DBreturnPointerTyp(item) == PT_SYMBOL) {
                // Symbols are moved too: the table's coordinates are where the surveyed items belong.
                SymbolSettings s{};
                DBreturnSymbolSettings(static_cast<DBSymbol*>(item), &s, 1);
                s.x = x, s.y = y;
                DBmodifySymbolSettings(static_cast<DBSymbol*>(item), 1, &s, 1);
            } else {
                if (withClass) {
                    PointSettings p{};
                    DBreturnPointSettings(static_cast<DBPoint*>(item), &p, 1);
                    p.pointClass = static_cast<decltype(p.pointClass)>(pointClass);
                    DBmodifyPointSettings(static_cast<DBPoint*>(item), 4, &p, 1);
                }
                // The table carries no height, so the point keeps the one just read.
                thdsupp_modifyPoint(ctx, item, x, y, iz);
            }
            // Struck off only after the move; an item skipped above stays in the set and counts as
            // not caught. Erasing an item that an earlier knot or pair already removed does
            // nothing.
            items.erase(item);
        }
    }
    std::fclose(file);
    int left = static_cast<int>(items.size()), added = 0;
    if (result == 0 && save) {
        DBObject* marks = DBaddObject(plan, &key, 1);
        if (!marks) {
            SYSmessageEx(ctx, kSection, 8, MSG_ERROR);
        } else {
            // The set is ordered by handle address, so the order of the marks can differ from run
            // to run.
            for (DBItem* item : items) {
                double x, y, z;
                if (!itemXYZ(item, x, y, z)) continue;
                if (!DBaddSymbol(marks, symbol, x, y, z, 0.0f, 1.0f)) {
                    SYSmessageEx(ctx, kSection, 1, MSG_ERROR, nullptr, symbol);
                    continue;
                }
                ++added;
                if (pipes) IOwprintf(pipes, "%d: Adding the symbol %d at (%f,%f)\n", added, symbol, x, y);
            }
            if (added == 0)
                DBdeleteObject(marks);
            else
                DBselectObjectsByObjectlist(ctx, 1, &marks, 1);
        }
    }
    DBtransactionEnd(ctx);
    // The last figure is the number of marks made with SAV, otherwise the number of items left in
    // the set.
    SYSmessageShow(ctx, "ReplacePoints", 1, pairs, outside, notFound, total, save ? added : left);
    return result;
}
