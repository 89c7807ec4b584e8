#include "wfs_transaction.h"

#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <set>

#include "filter_parser.h"
#include "wfs_features.h"

namespace webgate::ogc {

namespace {


struct Section {
    enum Kind { Insert, Update, Delete } kind = Insert;
    std::string typeName;
    std::string content; // an Insert's feature text
    std::vector<std::pair<std::string, std::optional<std::string>>> properties;
    bool geometryValue = false;
    std::vector<std::string> ids;
    std::vector<WfsComparison> comparisons; // of the filter, all of which must hold
    std::string unsupported;                // a filter element that is not evaluated
    bool filter = false;
};

// The sections of a Transaction body, in order. Element names are compared without their prefix.
struct Scan {
    XML_Parser parser = nullptr;
    const std::string* body = nullptr;
    std::vector<Section> sections;
    int depth = 0, sectionDepth = 0;
    long contentStart = 0;
    enum { None, Name, Value, FilterProperty, FilterLiteral } collect = None;
    int valueDepth = 0, filterDepth = 0, comparisonDepth = 0;
    std::string text;
    static void XMLCALL start(void* d, const XML_Char* name, const XML_Char** attrs) {
        auto* s = static_cast<Scan*>(d);
        ++s->depth;
        auto attr = [&](const char* wanted) -> const char* {
            for (const XML_Char** a = attrs; a && *a; a += 2)
                if (wfs_isElement(a[0], wanted))
                    return a[1];
            return nullptr;
        };
        if (!s->sectionDepth) {
            Section::Kind kind;
            if (wfs_isElement(name, "Insert"))
                kind = Section::Insert;
            else if (wfs_isElement(name, "Update"))
                kind = Section::Update;
            else if (wfs_isElement(name, "Delete"))
                kind = Section::Delete;
            else
                return;
            Section sec;
            sec.kind = kind;
            if (const char* t = attr("typeName"))
                sec.typeName = wfs_localName(t);
            s->sections.push_back(sec);
            s->sectionDepth = s->depth;
            s->contentStart = XML_GetCurrentByteIndex(s->parser) + XML_GetCurrentByteCount(s->parser);
            return;
        }
        Section& sec = s->sections.back();
        if (sec.kind == Section::Insert) {
            if (s->depth == s->sectionDepth + 1 && sec.typeName.empty())
                sec.typeName = name; // with its prefix, as the feature element is written
            return;
        }
        if (s->valueDepth) {
            sec.geometryValue = true; // markup in a value: a geometry
            return;
        }
        if (wfs_isElement(name, "Filter")) {
            s->filterDepth = s->depth;
            sec.filter = true;
            return;
        }
        if (s->filterDepth) {
            static const std::pair<const char*, int> ops[] = {
                {"PropertyIsEqualTo", FILTER_EQUAL},
                {"PropertyIsNotEqualTo", FILTER_NOT_EQUAL},
                {"PropertyIsLessThan", FILTER_LESS},
                {"PropertyIsGreaterThan", FILTER_GREATER},
                {"PropertyIsLessThanOrEqualTo", FILTER_LESS_OR_EQUAL},
                {"PropertyIsGreaterThanOrEqualTo", FILTER_GREATER_OR_EQUAL}};
            for (const auto& [op, code] : ops)
                if (wfs_isElement(name, op)) {
                    sec.comparisons.push_back(WfsComparison{});
                    sec.comparisons.back().code = code;
                    s->comparisonDepth = s->depth;
                    return;
                }
            if (s->comparisonDepth &&
                (wfs_isElement(name, "PropertyName") || wfs_isElement(name, "ValueReference"))) {
                s->collect = FilterProperty;
                s->text.clear();
                return;
            }
            if (s->comparisonDepth && wfs_isElement(name, "Literal")) {
                s->collect = FilterLiteral;
                s->text.clear();
                return;
            }
            if (!wfs_isElement(name, "And") && !wfs_isElement(name, "GmlObjectId") &&
                !wfs_isElement(name, "FeatureId") && sec.unsupported.empty())
                sec.unsupported = wfs_localName(name);
        }
        if (wfs_isElement(name, "Property")) {
            sec.properties.emplace_back();
        } else if (wfs_isElement(name, "Name") && !sec.properties.empty()) {
            s->collect = Name;
            s->text.clear();
        } else if (wfs_isElement(name, "Value") && !sec.properties.empty()) {
            s->collect = Value;
            s->valueDepth = s->depth;
            s->text.clear();
        } else if (wfs_isElement(name, "GmlObjectId") || wfs_isElement(name, "FeatureId")) {
            const char* id = attr("id");
            if (!id)
                id = attr("fid");
            if (id)
                sec.ids.push_back(id);
        }
    }
    static void XMLCALL end(void* d, const XML_Char*) {
        auto* s = static_cast<Scan*>(d);
        if (s->collect == FilterProperty || s->collect == FilterLiteral) {
            WfsComparison& c = s->sections.back().comparisons.back();
            std::string t = trimmed(s->text);
            if (s->collect == FilterProperty)
                c.property =
                    wfs_localName(t.substr(t.rfind('/') == std::string::npos ? 0 : t.rfind('/') + 1).c_str());
            else
                c.literal = t;
            s->collect = None;
        } else if (s->comparisonDepth == s->depth) {
            s->comparisonDepth = 0;
        } else if (s->filterDepth == s->depth) {
            s->filterDepth = 0;
        }
        if (s->sectionDepth == s->depth) {
            Section& sec = s->sections.back();
            if (sec.kind == Section::Insert) {
                long end = XML_GetCurrentByteIndex(s->parser);
                if (end > s->contentStart)
                    sec.content = s->body->substr(static_cast<std::size_t>(s->contentStart),
                                                  static_cast<std::size_t>(end - s->contentStart));
            }
            s->sectionDepth = 0;
        } else if (s->collect == Name && s->sectionDepth) {
            s->sections.back().properties.back().first = wfs_localName(trimmed(s->text).c_str());
            s->collect = None;
        } else if (s->valueDepth == s->depth) {
            s->sections.back().properties.back().second = trimmed(s->text);
            s->collect = None;
            s->valueDepth = 0;
        }
        --s->depth;
    }
    static void XMLCALL chars(void* d, const XML_Char* t, int n) {
        auto* s = static_cast<Scan*>(d);
        if (s->collect != None)
            s->text.append(t, static_cast<std::size_t>(n));
    }
    static std::string trimmed(const std::string& t) {
        std::size_t a = t.find_first_not_of(" \t\r\n");
        if (a == std::string::npos)
            return {};
        return t.substr(a, t.find_last_not_of(" \t\r\n") - a + 1);
    }
    bool run(std::string& error) {
        parser = XML_ParserCreate("UTF-8");
        if (!parser)
            return false;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, start, end);
        XML_SetCharacterDataHandler(parser, chars);
        bool ok = XML_Parse(parser, body->data(), static_cast<int>(body->size()), XML_TRUE) == XML_STATUS_OK;
        if (!ok) {
            char b[200];
            std::snprintf(b, sizeof b, "%s (Zeile %lu, Spalte %lu)", XML_ErrorString(XML_GetErrorCode(parser)),
                          static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                          static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser)));
            error = b;
        }
        XML_ParserFree(parser);
        return ok;
    }
};

// The attribute path a property of a class writes: the attribute component whose label or path it names.
std::optional<std::string> attributePath(DBObject* cls, const std::string& property) {
    for (const WfsComponent& c : wfs_components(cls))
        if (wfs_componentKind(c.name) == WfsComponentKind::Attribute &&
            (c.label == property || c.name.substr(5) == property))
            return c.name.substr(5);
    return std::nullopt;
}

DBObject* classNamed(WorkFile* ctx, const std::string& name) {
    bool found = false;
    for (const WfsClass& c : wfs_classes(ctx, found))
        if (c.name == name)
            return c.object;
    return nullptr;
}

// The segment that takes the inserts: the first one of the user's (system segments hold no features).
DBSegment* insertSegment(WorkFile* ctx, const std::string* layer) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        int number = DBidFromSegment(s);
        if (number >= 65000)
            continue;
        if (!layer)
            return s;
        GdvLayer l{};
        if (DBgdvReturnLayer(ctx, number, &l, 1, nullptr) == 0 && *layer == l.name)
            return s;
    }
    return layer ? nullptr : DBaddSegment(ctx, 150);
}

std::set<DBObject*> objectsOf(DBSegment* s) {
    std::set<DBObject*> all;
    for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o))
        all.insert(o);
    return all;
}

struct Change {
    DBObject* object;
    std::string path;
    std::optional<std::string> value;
};

void run(WorkFile* ctx, const std::string& body, WfsAnswer& out, const std::string* layer) {
    Scan scan;
    scan.body = &body;
    std::string error;
    if (!scan.run(error)) {
        wfs_writeException(out, 3, error);
        return;
    }
    if (layer)
        wfs_switchToLayer(ctx, *layer);

    // Every section is checked before anything changes.
    std::string types;
    auto addType = [&](const std::string& t) {
        if (t.empty() || ogc_listHasItem(types, t))
            return;
        types += (types.empty() ? "" : ",") + t;
    };
    std::vector<Change> changes;
    std::vector<DBObject*> deletions;
    int updated = 0;
    for (const Section& sec : scan.sections) {
        addType(sec.kind == Section::Delete ? std::string() : sec.typeName);
        if (sec.kind == Section::Insert)
            continue;
        DBObject* cls = classNamed(ctx, sec.typeName);
        if (!cls) {
            wfs_writeException(out, 6, "Objektart " + sec.typeName + " ist unbekannt");
            return;
        }
        // The filter selects by identifiers or by comparisons on the class's attributes; one that cannot
        // select anything (no condition, an operator or a property this service does not know) is refused
        // rather than answered as done.
        if (!sec.unsupported.empty()) {
            wfs_writeException(out, 4, sec.unsupported);
            return;
        }
        if (sec.ids.empty() && sec.comparisons.empty()) {
            wfs_writeException(out, 6, "der Filter von " + sec.typeName + " nennt keine Objekte");
            return;
        }
        std::vector<std::pair<std::string, WfsComparison>> tests;
        for (const WfsComparison& c : sec.comparisons) {
            std::optional<std::string> path = attributePath(cls, c.property);
            if (!path) {
                wfs_writeException(out, 14, c.property);
                return;
            }
            tests.emplace_back(*path, c);
        }
        std::vector<DBObject*> objects;
        for (const std::string& id : sec.ids)
            if (DBObject* o = wfs_objectOfId(ctx, id); o && DBclassObjectOfObject(o) == cls)
                objects.push_back(o);
        if (!tests.empty()) {
            // With identifiers too, the objects that both name.
            bool found = false;
            WfsClass c;
            for (const WfsClass& k : wfs_classes(ctx, found))
                if (k.object == cls) c = k;
            std::vector<DBObject*> matching;
            for (DBObject* o : wfs_objectsOfClass(ctx, c)) {
                if (!sec.ids.empty() && std::find(objects.begin(), objects.end(), o) == objects.end())
                    continue;
                bool holds = true;
                for (const auto& [path, cmp] : tests) {
                    std::string value;
                    holds = holds && wfs_attribute(o, path.c_str(), value) &&
                            wfs_compare(value, cmp.code, cmp.literal);
                }
                if (holds) matching.push_back(o);
            }
            objects = matching;
        }
        if (sec.kind == Section::Delete) {
            deletions.insert(deletions.end(), objects.begin(), objects.end());
            continue;
        }
        if (sec.geometryValue) {
            wfs_writeException(out, 4, "Update einer Geometrie");
            return;
        }
        for (const auto& [name, value] : sec.properties) {
            std::optional<std::string> path = attributePath(cls, name);
            if (!path) {
                wfs_writeException(out, 6, "Eigenschaft " + name + " geh\xc3\xb6rt nicht zur Objektart " + sec.typeName);
                return;
            }
            for (DBObject* o : objects)
                changes.push_back({o, *path, value});
        }
        updated += static_cast<int>(objects.size());
    }

    // The inserts; the first one refused takes the earlier ones back.
    DBSegment* segment = nullptr;
    std::vector<DBObject*> inserted;
    auto takeBack = [&] {
        for (DBObject* o : inserted)
            DBdeleteObjectReal(o);
    };
    for (const Section& sec : scan.sections) {
        if (sec.kind != Section::Insert)
            continue;
        if (!segment)
            segment = insertSegment(ctx, layer);
        if (!segment) {
            takeBack();
            wfs_writeException(out, 6, "kein Segment der Ebene " + (layer ? *layer : std::string()));
            return;
        }
        std::set<DBObject*> before = objectsOf(segment);
        std::string members = "<featureMembers>" + sec.content + "</featureMembers>";
        if (DBmodifyAttributeValue(segment, "$all", members.c_str(), 1) != 0) {
            std::string why = DBattributeRefusal();
            takeBack();
            wfs_writeException(out, 6, why.empty() ? std::string("Insert abgelehnt") : why);
            return;
        }
        for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o))
            if (!before.count(o))
                inserted.push_back(o);
    }
    // What the updates overwrite, so that a failed save can put it back.
    std::vector<Change> before;
    for (const Change& c : changes) {
        std::string value;
        if (wfs_attribute(c.object, c.path.c_str(), value))
            before.push_back({c.object, c.path, value});
        else
            before.push_back({c.object, c.path, std::nullopt});
    }
    for (const Change& c : changes)
        DBmodifyAttributeValue(c.object, c.path.c_str(), c.value ? c.value->c_str() : nullptr, 1);
    int deleted = 0;
    std::set<DBObject*> gone;
    std::vector<DBObject*> removed;
    for (DBObject* o : deletions)
        if (gone.insert(o).second && DBdeleteObject(o) == 0) {
            ++deleted;
            removed.push_back(o);
        }

    std::vector<std::string> ids;
    for (DBObject* o : inserted) {
        std::string id, name;
        wfs_attribute(o, "$id", id);
        const char* n = DBclassNameOfClass(DBclassObjectOfObject(o));
        ids.push_back(std::string(n ? n : "") + "." + id);
    }
    CommandResult saved = SYSdispatchBefehlsSequenzEx(ctx, "Save\n\n", 0);
    bool savedOk = !CR_isText(saved) && CR_number(saved) == 0;
    CR_free(saved);
    if (!savedOk) {
        // All or nothing: the work file goes back to what it held, and what the save may have written of
        // other plans is written again from it; a set whose write-back failed was never touched.
        for (DBObject* o : removed) {
            ObjectSettings os{};
            if (DBreturnObjectSettings(o, &os) != 0) continue;
            os.flagWord = static_cast<uint16_t>(os.flagWord & ~OBJ_DELETED);
            DBmodifyObjectSettings(o, OM_FLAGS, &os);
        }
        for (auto c = before.rbegin(); c != before.rend(); ++c)
            DBmodifyAttributeValue(c->object, c->path.c_str(), c->value ? c->value->c_str() : nullptr, 1);
        takeBack();
        CR_free(SYSdispatchBefehlsSequenzEx(ctx, "Save\n\n", 0));
        wfs_writeException(out, 7, "Save");
        return;
    }

    WfsTemplate t("Transaction_1_1_0");
    out.begin("text/xml", 200, "OK");
    if (!t.has(1)) {
        out.write("<html><body>Error: XML not found</body></html>");
        return;
    }
    std::string a = wfs_serviceAddress(ctx, layer ? "/ogc_wfs/" + *layer + "?" : std::string("/ogc_wfs?"));
    if (a == "Fehler") {
        out.write("<html><body>Error: WebServer not initialised</body></html>");
        return;
    }
    out.write(t.fill(1, {a, a, a, a, types}));
    if (!inserted.empty())
        out.write(t.fill(2, {std::to_string(inserted.size())}));
    if (updated > 0)
        out.write(t.fill(3, {std::to_string(updated)}));
    if (deleted > 0)
        out.write(t.fill(4, {std::to_string(deleted)}));
    out.write(t.fill(5, {}));
    if (!ids.empty()) {
        out.write(t.fill(10, {}));
        for (const std::string& id : ids) {
            out.write(t.fill(6, {}));
            out.write(t.fill(7, {id}));
            out.write(t.fill(8, {}));
        }
        out.write(t.fill(11, {}));
    }
    out.write(t.fill(9, {}));
}

} // namespace

DBObject* wfs_objectOfId(WorkFile* ctx, const std::string& id) {
    if (id.size() < 16)
        return nullptr;
    std::string hex = id.substr(id.size() - 16);
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return nullptr;
    uint32_t first = static_cast<uint32_t>(std::strtoul(hex.substr(0, 8).c_str(), nullptr, 16));
    uint32_t second = static_cast<uint32_t>(std::strtoul(hex.substr(8).c_str(), nullptr, 16));
    return DBobjectFromID2(ctx, second, first);
}

void wfs_transaction(WorkFile* ctx, const std::string& body, WfsAnswer& out) {
    CoreLock lock;
    run(ctx, body, out, nullptr);
}

void wfs_layerTransaction(WorkFile* ctx, const std::string& body, WfsAnswer& out, const std::string& layer) {
    run(ctx, body, out, &layer);
}

} // namespace webgate::ogc
