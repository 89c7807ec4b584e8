// A small line network for the pipe and sewer commands: a plan "Netz" in a selectable segment as the open
// plan, objects with keys, strings with heights, link codes, point symbols and classes, texts, symbols and
// information elements, and a dump of the plan to compare before and after a command and its undo.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "core.h"

namespace network {

// Builds a small plan through the database calls and turns it back into text for comparison. The
// constructor makes and opens the plan, object(), string() and line() fill it, and select() sets
// the selection for a command. dump() and strings() walk the chain of objects and share element(),
// so a string reads the same in both. The other methods use the plan without checking it, so a
// test must first see that plan is not null.
struct Pt {
    // The order of members matters, as points are written in braces by position: {10, 20} has
    // height 0, code 1, symbol 0 and class 0.
    double x, y, z = 0;
    int code = 1;
    int symbol = 0;
    int cls = 0;
};

// Has no destructor: the plan stays in the work file until a later Net on the same segment
// replaces it.
class Net {
  public:
    WorkFile* ctx;
    // Stays null when the segment or the plan could not be made.
    DBPlan* plan = nullptr;

    explicit Net(WorkFile* c, int segmentNumber = 100) : ctx(c) {
        DBSegment* s = DBsegmentFromID(ctx, segmentNumber);
        if (!s) s = DBaddSegment(ctx, segmentNumber);
        if (!s) return;
        DBmodifySegmentSelectability(s, 1);
        // An earlier "Netz" goes first, so that every Net starts with an empty plan even when the
        // segment is used again.
        if (DBPlan* old = DBplanOfSegmentByName(s, "Netz")) DBdeletePlan(old);
        plan = DBaddPlan(s, "Netz", 0, -100000, -100000, 1000, 100000, 100000, "", 1, 0, 0, 0, "", 0.0001);
        if (!plan) return;
        DBmodifySegmentSelectability(plan, 1);
        DBsetOpenSegment(ctx, s);
        DBsetOpenPlan(ctx, plan);
    }

    DBObject* object(std::initializer_list<int16_t> keys = {}) {
        // The copy gives the call a writable array; without keys it gets a null pointer and the
        // count 0.
        std::vector<int16_t> k(keys);
        return DBaddObject(plan, k.empty() ? nullptr : k.data(), static_cast<int>(k.size()));
    }
    DBString* string(DBObject* o, int dky, std::initializer_list<Pt> points, int dimension = 1) {
        DBString* s = DBaddString(o, dimension, dky, 0);
        for (const Pt& p : points) {
            double xyz[3] = {p.x, p.y, p.z};
            // A refused point ends the string at once; the points added before it stay in the
            // plan.
            if (!DBaddPointExisting(s, xyz, p.code, p.symbol, p.cls, dimension)) return nullptr;
        }
        return s;
    }
    // An object of these keys with one string.
    DBObject* line(std::initializer_list<int16_t> keys, int dky, std::initializer_list<Pt> points) {
        DBObject* o = object(keys);
        string(o, dky, points);
        // Returns the object because select() and info() take objects.
        return o;
    }
    void select(std::initializer_list<DBObject*> objects) {
        std::vector<DBObject*> list(objects);
        DBselectObjectsByObjectlist(ctx, SEL_NEW, list.data(), static_cast<int>(list.size()));
    }
    std::string info(DBObject* o, const char* name) const {
        DBInfo* i = DBinfoElementOfObjectByName(o, name);
        InfoSettings r{};
        if (!i || DBreturnInfoSettings(i, &r, 1) != 0) return "<none>";
        std::string v = r.value ? static_cast<const char*>(r.value) : "";
        // The name and value are freed here by the caller, so the value is copied into v before.
        Free(r.name);
        Free(r.value);
        return v;
    }

    // Every live object of the plan, one line each: keys, then its strings, texts, symbols and information.
    std::string dump() const {
        // Objects and elements are written in chain order, so two dumps are equal only if that
        // order is the same too.
        std::string out;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
            int16_t keys[20];
            // Goes in as the room in keys and comes back as the number of keys. An object whose
            // keys cannot be read prints as "object" alone.
            int n = 20;
            if (DBreturnObjectKeys(o, &n, keys) != 0) n = 0;
            out += "object";
            for (int i = 0; i < n && i < 20; ++i)
                out += " " + std::to_string(keys[i]);
            out += "\n";
            for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
                out += element(e);
        }
        return out;
    }
    // The strings of the plan with their drawing key and points, one per line.
    std::vector<std::string> strings() const {
        std::vector<std::string> out;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
                out.push_back(element(s));
        return out;
    }
    int objectCount() const {
        int n = 0;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
            ++n;
        return n;
    }

    static std::string element(DBElement* e) {
        // Bounds each formatted piece: snprintf cuts a longer text to 399 characters. A string is
        // put together point by point, so its number of points has no such limit.
        char b[400];
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING: {
            StringSettings s{};
            DBreturnStringSettings(static_cast<DBString*>(e), &s, 1);
            std::string out = "  string " + std::to_string(s.dky) + ":";
            for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p)) {
                PointSettings r{};
                DBreturnPointSettings(p, &r, 1);
                // %g keeps six significant digits: 1234.567 prints as 1234.57, so a smaller shift
                // at large coordinates does not show in a dump.
                std::snprintf(b, sizeof b, " (%g %g %g %d s%d c%d)", r.x, r.y, r.z, r.linkCode, r.pointSymbol,
                              r.pointClass);
                out += b;
            }
            return out + "\n";
        }
        case PT_SYMBOL: {
            SymbolSettings s{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1);
            std::snprintf(b, sizeof b, "  symbol %d at %.6f %.6f angle %.6f\n", s.number, s.x, s.y,
                          static_cast<double>(s.angle));
            return b;
        }
        case PT_TEXT: {
            TextSettings t{};
            DBreturnTextSettings(static_cast<DBText*>(e), &t, 1);
            // The content is a separate allocation, freed only after snprintf has copied it into
            // b.
            char* content = DBreturnTextString(static_cast<DBText*>(e));
            std::snprintf(b, sizeof b, "  text \"%s\" at %.6f %.6f angle %.6f\n", content ? content : "", t.x,
                          t.y, static_cast<double>(t.angle));
            Free(content);
            return b;
        }
        case PT_INFO: {
            InfoSettings r{};
            if (DBreturnInfoSettings(static_cast<DBInfo*>(e), &r, 1) != 0) return "  info ?\n";
            // A null name or value prints as nothing, since a std::string must not be built from a
            // null pointer.
            std::string out = std::string("  info ") + (r.name ? r.name : "") + "=" +
                              (r.value ? static_cast<const char*>(r.value) : "") + "\n";
            Free(r.name);
            Free(r.value);
            return out;
        }
        // Other kinds still give a line, so gaining or losing such an element changes the dump,
        // though a change inside it does not.
        default:
            return "  element\n";
        }
    }
};

} // namespace network
