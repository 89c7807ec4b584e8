// Joining the strings of one object end to end (SYSconcatSections) and appending one string's points to
// another (SYSappendStringElement).
//
// The join moves the points from string to string with their handles, so point data, point information
// records and point handles survive; only the joint points that would stand twice go.
#include <algorithm>
#include <cmath>
#include <vector>

#include "database.h"
#include "database/model.h"
#include "edit.h"
#include "internal/lock.h"
#include "system.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {

struct End {
    double x, y;
    std::size_t string; // index into the strings
    int which;          // 0 first point, 1 last point
};

// Reverses the point chain of a string in place. In the new order each point takes the link code of the point
// that followed it before, and the new first point code 3: straight pieces stay straight, arcs stay arcs.
void reverseChain(Model& m, DBElement* e) {
    ChainRef c = pointChain(e);
    uint32_t n = c.size();
    if (n < 2) return;
    std::vector<uint8_t> codes(n);
    for (uint32_t i = 0; i < n; ++i)
        codes[i] = c.get()->link(i);
    reversePoints(m, c);
    for (uint32_t i = 0; i < n; ++i)
        setLink(m, c, i, i == 0 ? 3 : codes[n - i]);
}

} // namespace

int SYSconcatSections(WorkFile* ctx, DBObject* object) noexcept {
    (void)ctx;
    ModelChange change;
    ObjectRec* o = as<ObjectRec>(object, PT_OBJECT);
    if (!o) return 0;
    keepForUndo(o);
    try {
        Model& m = *o->plan->segment->model;
        double tol = std::max(o->plan->resolution, 1e-9);
        std::vector<DBElement*> strings;
        for (DBElement* e = o->first; e; e = ec(e)->next)
            if (ec(e)->kind == PT_STRING && pointChain(e).size()) strings.push_back(e);
        std::size_t n = strings.size();
        if (n < 2) return 1;
        std::vector<End> ends;
        ends.reserve(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            const PointBlock* b = pointsOf(strings[i]);
            ends.push_back({b->x(0), b->y(0), i, 0});
            ends.push_back({b->x(b->count - 1), b->y(b->count - 1), i, 1});
        }
        std::vector<std::size_t> order(ends.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return ends[a].x < ends[b].x; });
        // The partner of each end: the one other end at its knot, when exactly two ends meet there.
        std::vector<long> partner(ends.size(), -1);
        std::vector<std::size_t> at;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const End& e = ends[order[k]];
            at.clear();
            std::size_t lo = k;
            while (lo > 0 && e.x - ends[order[lo - 1]].x <= tol)
                --lo;
            for (std::size_t j = lo; j < order.size() && ends[order[j]].x - e.x <= tol; ++j)
                if (std::fabs(ends[order[j]].y - e.y) <= tol) at.push_back(order[j]);
            if (at.size() == 2) {
                std::size_t other = at[0] == order[k] ? at[1] : at[0];
                // A string closed on itself is a ring, not a joint.
                if (ends[other].string != e.string) partner[order[k]] = static_cast<long>(other);
            }
        }
        auto endIndex = [](std::size_t string, int which) {
            return 2 * string + static_cast<std::size_t>(which);
        };
        std::vector<char> used(n, 0);
        bool joined = false;
        // Chains from an open end first, then the rings that are left.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t s = 0; s < n; ++s) {
                if (used[s]) continue;
                int startWhich = -1;
                if (pass == 0) {
                    if (partner[endIndex(s, 0)] < 0)
                        startWhich = 0;
                    else if (partner[endIndex(s, 1)] < 0)
                        startWhich = 1;
                    else
                        continue;
                } else {
                    startWhich = 0;
                }
                used[s] = 1;
                DBElement* head = strings[s];
                // The chain leaves the first string at its far end: the string runs from its start end.
                if (startWhich == 1) reverseChain(m, head);
                int farWhich = startWhich == 0 ? 1 : 0;
                long next = partner[endIndex(s, farWhich)];
                while (next >= 0) {
                    const End& e = ends[static_cast<std::size_t>(next)];
                    if (used[e.string]) break;
                    used[e.string] = 1;
                    DBElement* t = strings[e.string];
                    if (e.which == 1) reverseChain(m, t);
                    // The joint point of `t` goes (its information records with it), the rest move behind.
                    movePoints(m, pointChain(head), pointChain(t), 1);
                    int otherWhich = e.which == 0 ? 1 : 0;
                    next = partner[endIndex(e.string, otherWhich)];
                    destroyElement(m, strings[e.string]);
                    strings[e.string] = nullptr;
                    joined = true;
                }
            }
        }
        if (joined) {
            staleExtent(o);
            markChanged(o);
            afterDeletion(m, nullptr, false);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

int SYSappendStringElement(DBString* target, DBString* source) noexcept {
    ModelChange change;
    auto* t = as<StringRec>(target, PT_STRING);
    auto* s = as<StringRec>(source, PT_STRING);
    if (!t || !s || t == s || !t->c.owner) return 1;
    keepForUndo(t->c.owner);
    try {
        Model& m = *modelOfItem(t);
        ChainRef to = pointChain(t);
        const PointBlock* from = s->points;
        uint32_t n = from ? from->count : 0;
        bool skipFirst = false;
        if (to.size() && n)
            skipFirst = to.get()->x(to.size() - 1) == from->x(0) && to.get()->y(to.size() - 1) == from->y(0);
        std::vector<PointData> copy;
        copy.reserve(n);
        for (uint32_t i = skipFirst ? 1 : 0; i < n; ++i) {
            // The point's identifiers are the source's own: the copy takes its settings only.
            PointData d = from->get(i);
            d.idFirst = d.idSecond = 0;
            copy.push_back(d);
        }
        appendPoints(m, to, static_cast<uint32_t>(copy.size()), copy.data());
        for (const PointData& d : copy)
            growExtent(t->c.owner, d.x, d.y);
        markChanged(t->c.owner);
        return 0;
    } catch (...) {
        return 1;
    }
}
