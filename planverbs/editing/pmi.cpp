// PMI: merges the points within a tolerance of one picked position: all of them move to their mean, or, when
// point classes are given, the points of those classes stay and every other point moves onto the nearest of
// them. Optionally only the start and end points of strings take part. The run is one undo step.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editing/edit_common.h"
#include "support/args.h"
#include "support/raba/thdsupp.h"

namespace {
// Settles tolerance, point classes and options from the arguments or by asking, looks up the
// candidates around a picked position and moves them together. Candidates are filtered by
// keepEnds, then passed through objectsWritable, which must come before the first move because it
// records the objects for undo. An empty class list leads to the mean; otherwise classOf splits
// the candidates into fixed targets and movers.
constexpr const char* kSection = "PMI";

void prompt(WorkFile* ctx, int n) {
    edit_print(ctx, kSection, n);
}

std::string readLine(WorkFile* ctx) {
    char buffer[302] = "";
    // A failed read counts as an empty line. For PMI that means tolerance 0 at the first prompt
    // and no classes, hence the mean, at the second.
    if (IOgetText(ctx, buffer, 301) < 0) buffer[0] = '\0';
    return buffer;
}

// A string point that is neither its string's first nor its last point.
bool innerStringPoint(DBItem* item) {
    if (DBreturnPointerTyp(item) != PT_POINT) return false;
    auto* p = static_cast<DBPoint*>(item);
    DBElement* owner = DBownerOfPoint(p);
    // A missing neighbour on either side marks an end, so a string's sole point counts as an end
    // too.
    return owner && DBreturnPointerTyp(owner) == PT_STRING && DBpreviousPointOfString(p) && DBnextPointOfString(p);
}

// Works by exclusion: symbols and anything else that is no inner string point stay, in their old
// order.
void keepEnds(std::vector<DBItem*>& items) {
    std::vector<DBItem*> kept;
    for (DBItem* i : items)
        if (!innerStringPoint(i)) kept.push_back(i);
    items.swap(kept);
}

// The point class of a candidate, or -1 when it has none.
int classOf(WorkFile* ctx, DBItem* item) {
    int kind = DBreturnPointerTyp(item);
    if (char* name = DBreturnPointerName(item)) {
        thdsupp_printf(ctx, "/* test the phNextPoint type is %s */\n", name);
        Free(name);
    }
    if (kind == PT_POINT) {
        PointSettings s{};
        if (DBreturnPointSettings(static_cast<DBPoint*>(item), &s, 1) == 0) return s.pointClass;
    }
    if (kind == PT_SYMBOL) {
        thdsupp_printf(ctx, "Don't know how to handle symbols at this point\n");
        thdsupp_printf(ctx, "\tA symbol is never a priv point\n");
    } else {
        char* name = DBreturnPointerName(item);
        thdsupp_printf(ctx, "Don't know how to handle a %s at this point.\n", name ? name : "?");
        Free(name);
    }
    // This cannot match a listed class, because PMI compares only values from 0 up.
    return -1;
}

// Two passes, so that no object is recorded for undo when a later one turns out not to be
// writable. Items without an owning object pass.
bool objectsWritable(WorkFile* ctx, const std::vector<DBItem*>& items) {
    for (DBItem* i : items) {
        DBItem* o = DBgetAnyOwner(i, PT_OBJECT);
        if (o && !edit_planWritable(ctx, static_cast<DBObject*>(o))) return false;
    }
    for (DBItem* i : items)
        if (DBItem* o = DBgetAnyOwner(i, PT_OBJECT)) DBtransactionKeepObject(ctx, static_cast<DBObject*>(o));
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult PMI(int argc, char** argv, WorkFile* ctx) {
    // The option helpers work on a copy of the pointer array and a count of their own, so the
    // caller's argv array stays as it was. The closing null is not counted in n.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    int n = argc;
    bool symbols = false;
    for (int i = 0; i < n; ++i)
        if (SYSstrcasecmp(args[static_cast<std::size_t>(i)], "SYMBOLS") == 0 ||
            SYSstrcasecmp(args[static_cast<std::size_t>(i)], "/SYMBOLS") == 0)
            symbols = true;
    double tol = 0.0;
    bool hasTol = args_takeDouble(&n, args.data(), "TOL/", &tol, 0.0) != 0;
    char* classText = nullptr;
    bool hasClasses = args_takeDupText(&n, args.data(), "PCL/", &classText, nullptr) != 0;
    std::string classes = classText ? classText : "";
    std::free(classText);
    bool endsOnly = false;
    // Cancel leaves before anything is touched and yes goes on. Any other answer asks for both
    // values again, even those given as TOL/ and PCL/, because both flags are cleared.
    for (;;) {
        if (!hasTol) {
            prompt(ctx, 1);
            tol = std::strtod(readLine(ctx).c_str(), nullptr);
        }
        thdsupp_printf(ctx, "Tolerance = %f\n", tol);
        if (!hasClasses) {
            prompt(ctx, 2);
            classes = readLine(ctx);
        }
        int answer = IOyesNoCancel3(ctx, edit_text(kSection, 3), 1, 0, "pmi", __LINE__, 0);
        if (answer == -1) return 0;
        if (answer == 1) break;
        hasTol = hasClasses = false;
    }
    endsOnly = IOyesNo3(ctx, edit_text(kSection, 4), 0, 0, "pmi", __LINE__, 0) == 1;
    thdsupp_printf(ctx, endsOnly ? "Nur Start- und Endpunkte bearbeiten\n" : "Alle Punkte bearbeiten\n");
    std::vector<int> classList;
    int classCount = 0;
    // Empty text must leave classList empty, since that selects the mean; splitting it would yield
    // one token that atoi reads as 0.
    if (!classes.empty()) {
        classCount = 1;
        for (char c : classes)
            classCount += c == ',';
        std::string token;
        // The index runs one past the text so the last token is stored without a trailing comma:
        // "3,7" stores 3 at the comma and 7 at i == 3.
        for (std::size_t i = 0; i <= classes.size(); ++i) {
            if (i == classes.size() || classes[i] == ',') {
                classList.push_back(std::atoi(token.c_str()));
                token.clear();
            } else {
                token += classes[i];
            }
        }
    }
    thdsupp_printf(ctx, "Anzahl der Punktklassen = %d\n", classCount);

    prompt(ctx, 5);
    ThdConstructionPoint at{};
    int given = 0;
    thdsupp_askPoint(ctx, &at, &given);
    uint32_t kinds = symbols ? 0x11 : 1;
    // The candidates: the room grows until the core finds fewer than it holds.
    std::vector<DBPoint*> found(50);
    int count = 0;
    // count goes in as the room and comes back as the number found, so each round sets it anew. A
    // full buffer may hide more candidates: 50 found in 50 slots leads to another search with 100.
    for (;;) {
        count = static_cast<int>(found.size());
        DBidentifyObjectUsingKnots(ctx, at.x, at.y, tol, &count, found.data(), kinds, nullptr);
        if (count < static_cast<int>(found.size())) break;
        found.resize(found.size() * 2);
    }
    thdsupp_printf(ctx, "Anzahl der Punkte = %d\n", count);
    if (count < 2) return 0;
    std::vector<DBItem*> items(found.begin(), found.begin() + count);
    // Done before the split into targets and movers, so an inner point of a listed class is no
    // target either.
    if (endsOnly) keepEnds(items);
    if (items.size() < 2 || !objectsWritable(ctx, items)) return 0;

    if (classList.empty()) {
        double sx = 0, sy = 0, sz = 0;
        int k = 0;
        thdsupp_printf(ctx, "modifyPoints (%d, ...)\n", static_cast<int>(items.size()));
        // k counts just the items with readable coordinates: x values 2 and 6 plus an unreadable
        // item give 8 / 2 = 4.
        for (std::size_t i = items.size(); i-- > 0;) {
            double x, y, z;
            if (!thdsupp_coordinatesOf(items[i], &x, &y, &z)) continue;
            thdsupp_printf(ctx, "%d. Punkt %f, %f, %f\n", k + 1, x, y, z);
            sx += x, sy += y, sz += z, ++k;
        }
        if (k == 0) return 0;
        sx /= k, sy /= k, sz /= k;
        thdsupp_printf(ctx, "Mittelpunkt %f, %f, %f\n", sx, sy, sz);
        for (DBItem* i : items)
            thdsupp_modifyPoint(ctx, i, sx, sy, sz);
        return 0;
    }
    // Privileged candidates to the front, in the order they were met.
    std::size_t privileged = 0;
    // The targets met so far fill items[0] to items[privileged - 1]; a further one swaps places
    // with the first mover. A, B, C with B and C privileged becomes B, A, C and then B, C, A.
    // Movers may change their order.
    for (std::size_t i = 0; i < items.size(); ++i) {
        int c = classOf(ctx, items[i]);
        bool priv = false;
        for (int v : classList) {
            if (c >= 0) thdsupp_printf(ctx, "%d==%d\n", c, v);
            if (c >= 0 && c == v) priv = true;
        }
        if (!priv) {
            thdsupp_printf(ctx, "other %d\n", static_cast<int>(i));
            continue;
        }
        thdsupp_printf(ctx, "\tpriv %d\n", static_cast<int>(i));
        if (i != privileged) {
            thdsupp_printf(ctx, "/* swap the phOtherPoints and the phNextPoint */\n");
            std::swap(items[i], items[privileged]);
        }
        ++privileged;
    }
    // Without a target there is nowhere to move to, and without a mover nothing to move.
    if (privileged == 0 || privileged == items.size()) return 0;
    std::vector<DBItem*> others(items.begin() + static_cast<std::ptrdiff_t>(privileged), items.end());
    if (endsOnly) keepEnds(others);
    for (DBItem* o : others) {
        double x, y, z;
        if (!thdsupp_coordinatesOf(o, &x, &y, &z)) continue;
        // A negative best means no readable target yet; if it stays negative, the point is left
        // where it is.
        double best = -1, bx = 0, by = 0, bz = 0;
        for (std::size_t p = 0; p < privileged; ++p) {
            double px, py, pz;
            if (!thdsupp_coordinatesOf(items[p], &px, &py, &pz)) continue;
            // Height counts here although the search was given x and y alone: for a point at (0,
            // 0, 0), a target at (0, 0, 5) loses to one at (3, 0, 0).
            double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y) + (pz - z) * (pz - z));
            // On equal distance the later privileged candidate wins.
            if (best < 0 || d <= best) best = d, bx = px, by = py, bz = pz;
        }
        if (best >= 0) thdsupp_modifyPoint(ctx, o, bx, by, bz);
    }
    return 0;
}
