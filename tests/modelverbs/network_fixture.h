// A small made-up electric network for the tracer: cables as strings of objects with key 1000, stations and
// switches as symbols, each object named by its information element "Name" (and "ISA" for the station
// tables). Helpers read the user-exit text back as kind/name pairs.
#pragma once

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "selection.h"

namespace network_test {

struct Network {
    WorkFile* ctx = nullptr;
    DBPlan* plan = nullptr;
    std::map<std::string, DBObject*> objects;
    std::map<std::string, std::string> names; // "PTR_..." of every point and object -> name

    std::string ref(const DBItem* h) const {
        char b[32];
        SYSformatObjectRef(h, b);
        return b;
    }
    void init(WorkFile* wf, const char* dir) {
        ctx = wf;
        DBSegment* seg = DBaddSegment(ctx, 7);
        plan = DBaddPlan(seg, "Netz", 1, -1000, -1000, 1000, 1000, 1000, dir, 1, 0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(seg, 1);
        DBmodifySegmentSelectability(plan, 1);
    }
    DBObject* object(const std::string& name, int16_t key, const std::string& isa) {
        DBObject* o = DBaddObject(plan, &key, 1);
        DBaddInfo(o, "Name", name.c_str(), static_cast<int>(name.size()) + 1, 1);
        if (!isa.empty()) DBaddInfo(o, "ISA", isa.c_str(), static_cast<int>(isa.size()) + 1, 1);
        objects[name] = o;
        names[ref(o)] = name;
        return o;
    }
    // A cable through the given points.
    DBString* cable(const std::string& name, std::vector<std::pair<double, double>> pts, int16_t key = 1000,
                    int dky = 1, const std::string& isa = "") {
        DBObject* o = object(name, key, isa);
        DBString* s = DBaddString(o, 0, dky, 0);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            double xyz[3] = {pts[i].first, pts[i].second, 0};
            DBPoint* p = DBaddPointExisting(s, xyz, i == 0 ? 3 : 1, 0, 0, 0);
            names[ref(p)] = name;
        }
        return s;
    }
    DBSymbol* symbol(const std::string& name, int number, double x, double y, int16_t key = 500,
                     const std::string& isa = "") {
        DBObject* o = object(name, key, isa);
        DBSymbol* s = DBaddSymbol(o, number, x, y, 0, 0, 1);
        names[ref(DBfirstPointOfString(s))] = name;
        return s;
    }
    DBPoint* firstPoint(const std::string& name) {
        DBString* s = DBfirstStringElementOfObject(objects.at(name));
        return DBfirstPointOfString(s);
    }
    std::string attr(const std::string& name, const char* attribute) {
        char* v = DBreturnAttributeValue(objects.at(name), attribute);
        std::string s = v ? v : "-";
        Free(v);
        return s;
    }
    int dky(const std::string& name) {
        StringSettings st{};
        DBreturnStringSettings(DBfirstStringElementOfObject(objects.at(name)), &st, 1);
        return st.dky;
    }
    // "KIND name" words of a user-exit text (STRANG records with their feeder text), in order.
    std::vector<std::string> records(const std::string& text) {
        std::istringstream in(text);
        std::vector<std::string> words;
        std::string w;
        while (in >> w)
            words.push_back(w);
        std::vector<std::string> out;
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            if (words[i + 1].rfind("PTR_", 0) != 0) continue;
            auto it = names.find(words[i + 1]);
            std::string rec = words[i] + " " + (it == names.end() ? words[i + 1] : it->second);
            if (words[i] == "STRANG" && i + 4 < words.size()) rec += " " + words[i + 3] + " " + words[i + 4];
            out.push_back(rec);
        }
        return out;
    }
    // The names recorded with one kind, sorted and without repeats.
    std::string named(const std::string& text, const std::string& kind) {
        std::set<std::string> s;
        for (const std::string& r : records(text))
            if (r.rfind(kind + " ", 0) == 0) s.insert(r.substr(kind.size() + 1));
        std::string out;
        for (const std::string& n : s)
            out += (out.empty() ? "" : " ") + n;
        return out;
    }
};

} // namespace network_test
