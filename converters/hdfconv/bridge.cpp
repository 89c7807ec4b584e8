/*
 * Carries plans, objects and elements between the work file's core and the ruz model, in both
 * directions. Toward the model, planToModel walks a plan's objects and objectToModel turns their
 * elements into model bodies. Toward the core, buildObject creates the object and passes its
 * elements in order to buildElement, deleting the object again if one of them fails. The two
 * directions mirror each other, so a change to how a value is read out usually needs its
 * counterpart in the code that stores it. Element kinds without a case of their own are passed
 * over and do not cause a failure.
 */
#include "bridge.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hdfconv {
namespace {

// Any nonzero active value counts as present; colourSetOf writes -1 for it on the way back.
ruz::Colours coloursOf(const ColourSet& c) {
    ruz::Colours r;
    r.present = c.active != 0;
    r.toi = c.kind;
    r.lt = c.lineType;
    r.siz = c.size;
    r.pen = c.value;
    return r;
}

// Narrows the model's values to the core's field widths, so kind and line type keep only their low
// 8 bits. Callers use it only for colours marked present, as the result is always active.
ColourSet colourSetOf(const ruz::Colours& c) {
    ColourSet s{};
    s.active = -1;
    s.kind = static_cast<uint8_t>(c.toi);
    s.lineType = static_cast<uint8_t>(c.lt);
    s.size = static_cast<int16_t>(c.siz);
    s.value = c.pen;
    return s;
}

ruz::Point pointOf(DBPoint* p) {
    PointSettings s{};
    DBreturnPointSettings(p, &s);
    ruz::Point r;
    r.x = s.x;
    r.y = s.y;
    r.z = s.z;
    r.link = s.linkCode;
    r.symbol = s.pointSymbol;
    r.pointClass = s.pointClass;
    // The records are walked only when the point says it has some, which saves a list walk for
    // each plain point.
    if (s.infoRecordCount > 0) r.infos = recordsOf(p);
    return r;
}

// Follows the core's own point order. A null first point gives an empty list, which callers rely
// on for rasters without an outline.
std::vector<ruz::Point> chain(DBPoint* first) {
    std::vector<ruz::Point> pts;
    for (DBPoint* p = first; p; p = DBnextPointOfString(p))
        pts.push_back(pointOf(p));
    return pts;
}

// A raster's frame as the format's clip corners: the two corners, with the four behind them after a
// transformation. Any other frame is written as its bounding corners, which the format can read back.
std::vector<ruz::Point> frameCorners(DBPoint* first) {
    std::vector<ruz::Point> pts = chain(first);
    // Two corners or fewer go out unchanged, and so do exactly six, the count that buildElement
    // recognises as a transformed frame.
    if (pts.size() <= 2 || pts.size() == 6) return pts;
    // Five points (0,0), (10,0), (10,5), (0,5), (0,0) become the two corners (0,0) and (10,5).
    // Height and the other point fields are those of the first point, since only x and y are
    // compared.
    ruz::Point low = pts[0], high = pts[0];
    for (const ruz::Point& p : pts) {
        low.x = std::min(low.x, p.x), low.y = std::min(low.y, p.y);
        high.x = std::max(high.x, p.x), high.y = std::max(high.y, p.y);
    }
    return {low, high};
}

// The raster's clip outline from its points: the core makes an outline whose first point takes the first
// of them, the rest go behind it, and the outline's points left over go.
bool readClipOutline(DBRaster* raster, const std::vector<ruz::Point>& outline) {
    // The outline must hold at least one point, because its first is read without a test; the
    // caller passes three or more. The settings are fetched first so that the modify call gets a
    // filled structure.
    RasterSettings rs{};
    DBreturnRasterSettings(raster, &rs);
    rs.makeOutline = 1;
    if (DBmodifyRasterSettings(raster, RM_CLIP, &rs) != 0) return false;
    // The settings are read again because the first clip point is needed as it stands after the
    // core has made the outline.
    DBreturnRasterSettings(raster, &rs);
    DBPoint* at = rs.firstClipPoint;
    if (!at) return false;
    PointSettings ps{};
    DBreturnPointSettings(at, &ps);
    ps.x = outline[0].x, ps.y = outline[0].y, ps.z = outline[0].z;
    DBmodifyPointSettings(at, PM_COORDS, &ps);
    // Each new point goes in behind the previous one, and at moves along with it. The points the
    // core made beyond its first are thus pushed to the end of the chain.
    for (std::size_t i = 1; i < outline.size(); ++i) {
        double xyz[3] = {outline[i].x, outline[i].y, outline[i].z};
        at = DBinsertPoint(at, xyz, 1, 0, 0, 0);
        if (!at) return false;
    }
    // If the core made four points and the file brings five, the first is overwritten, four are
    // inserted and three old ones remain behind at. These are counted and deleted in one call.
    int rest = 0;
    for (DBPoint* p = DBnextPointOfString(at); p; p = DBnextPointOfString(p))
        ++rest;
    return rest == 0 || DBdeletePoint(DBnextPointOfString(at), rest) == 0;
}

// The attribute as the format writes it; false when it is not written at all.
bool attributeOf(DBInfo* e, ruz::Attribute& a) {
    InfoSettings s{};
    if (DBreturnInfoSettings(e, &s, 2) != 0) return false;
    // Decided early but returned only at the end, because the name and value still have to be
    // freed for an attribute that is not written.
    bool keep = !(s.kind & 0x100) && !(s.sysFlags & 0x08);
    a.name = s.name ? s.name : "";
    // The complete kind is kept, not the masked one, so that storedValue can choose the same form
    // when the attribute is read back.
    a.type = s.kind;
    const auto* v = static_cast<const unsigned char*>(s.value);
    std::size_t n = s.valueLength;
    char num[32] = "";
    // The mask drops bit 0x10 but keeps 0x20: kind 0x13 is treated as 3, a 16-bit number, while
    // 0x23 stays 0x23 and goes out as bytes.
    switch (s.kind & 0x2F) {
    case 3: {
        int16_t x = 0;
        // A value shorter than its type leaves x at 0 instead of reading past the end. The copy by
        // memcpy also avoids any demand on the alignment of the bytes.
        if (n >= 2) std::memcpy(&x, v, 2);
        std::snprintf(num, sizeof num, "%d", x);
        break;
    }
    case 4: {
        uint16_t x = 0;
        if (n >= 2) std::memcpy(&x, v, 2);
        std::snprintf(num, sizeof num, "%u", x);
        break;
    }
    case 5: {
        int32_t x = 0;
        if (n >= 4) std::memcpy(&x, v, 4);
        std::snprintf(num, sizeof num, "%" PRId32, x);
        break;
    }
    case 6: {
        uint32_t x = 0;
        if (n >= 4) std::memcpy(&x, v, 4);
        std::snprintf(num, sizeof num, "%" PRIu32, x);
        break;
    }
    case 7:
        std::snprintf(num, sizeof num, "%d", n >= 1 ? v[0] : 0);
        break;
    default:
        break;
    }
    int masked = s.kind & 0x2F;
    // Only the exact kind 1 is text and ends at its first 0 byte or at the stored length. Kinds
    // that are neither text nor number keep their full length, including 0 bytes.
    if (s.kind == 1)
        a.value.assign(reinterpret_cast<const char*>(v),
                       v ? strnlen(reinterpret_cast<const char*>(v), n) : 0);
    else if (masked >= 3 && masked <= 7)
        a.value = num;
    else if (v)
        a.value.assign(reinterpret_cast<const char*>(v), n);
    // Both strings were handed over by DBreturnInfoSettings and are released here, after their
    // contents have been copied into the attribute.
    Free(s.name);
    Free(s.value);
    return keep;
}

// The attribute's value in the work file's form: a text with its 0, a binary number, or the bytes.
std::string storedValue(const ruz::Attribute& a) {
    // The counterpart of attributeOf, with the same mask, so the two must change together. The
    // type is tested unmasked for text, as it is there.
    int masked = a.type & 0x2F;
    if (a.type == 1) return a.value + '\0';
    if (masked >= 3 && masked <= 7) {
        // Text that is not a number gives 0. A number too large for its type is cut to the low
        // bits: "300" stored as the 8-bit kind becomes 44.
        long long n = std::strtoll(a.value.c_str(), nullptr, 10);
        std::string out;
        // Copies the number in the machine's own byte order, the form in which attributeOf reads
        // it back.
        auto put = [&](const void* p, std::size_t k) { out.assign(static_cast<const char*>(p), k); };
        if (masked == 3) {
            int16_t x = static_cast<int16_t>(n);
            put(&x, 2);
        } else if (masked == 4) {
            uint16_t x = static_cast<uint16_t>(n);
            put(&x, 2);
        } else if (masked == 5) {
            int32_t x = static_cast<int32_t>(n);
            put(&x, 4);
        } else if (masked == 6) {
            uint32_t x = static_cast<uint32_t>(n);
            put(&x, 4);
        } else {
            uint8_t x = static_cast<uint8_t>(n);
            put(&x, 1);
        }
        return out;
    }
    return a.value;
}

// The key patterns and the area must both be satisfied when both are set; a null filter accepts
// everything. The area test reads the object's extent, so the object must already have its
// elements.
bool matchesFilter(DBObject* o, const RuzReadFilter* f) {
    if (!f) return true;
    if (f->patterns) {
        int16_t keys[200];
        int count = 200;
        // At most 200 keys are fetched. An object without keys, or whose keys cannot be read,
        // fails a filter that has patterns.
        if (DBreturnObjectKeys(o, &count, keys) != 0 || count <= 0) return false;
        bool any = false;
        // One matching pattern is enough, and the loop stops there. A pattern without keys never
        // matches.
        for (const RuzKeyPattern* p = f->patterns; p && !any; p = p->next)
            any = p->keys && SYSshortfieldMapsArray(p->keys, keys, count);
        if (!any) return false;
    }
    if (f->areaOn) {
        ObjectSettings s{};
        DBreturnObjectSettings(o, &s);
        // A maximum below the minimum means that the object has no extent, so it cannot lie in the
        // area.
        if (s.xmax < s.xmin) return false;
        // Overlap is sufficient and touching counts: an object from x 0 to 10 passes an area that
        // starts at x 10.
        if (s.xmax < f->xmin || s.xmin > f->xmax || s.ymax < f->ymin || s.ymin > f->ymax) return false;
    }
    return true;
}

// A string's points in one append, as the core would have them point by point (with height, link code,
// symbol and class each); then the records of those that have any, in the order of the points.
bool addPoints(DBString* st, const std::vector<ruz::Point>& points) {
    if (points.empty()) return true;
    // The core takes the count as an int, and three coordinates are laid out for each point, so a
    // count whose triple would exceed the int range is refused.
    if (points.size() > static_cast<std::size_t>(INT32_MAX / 3)) return false;
    struct Columns {
        std::vector<double> xyz;
        std::vector<uint8_t> links, classes;
        std::vector<int16_t> symbols;
    };
    // Kept from string to string: a plan has a great many of them.
    thread_local Columns c;
    const std::size_t n = points.size();
    // Resizing does not clear what an earlier string left behind. That does no harm, because the
    // loop below writes every entry up to n.
    c.xyz.resize(3 * n);
    c.links.resize(n);
    c.symbols.resize(n);
    c.classes.resize(n);
    // Columns that turn out to be all 0 are passed as null, so the symbols and classes of a plain
    // string are not handed over at all.
    bool symbols = false, classes = false, records = false;
    for (std::size_t i = 0; i < n; ++i) {
        const ruz::Point& p = points[i];
        c.xyz[3 * i] = p.x;
        c.xyz[3 * i + 1] = p.y;
        c.xyz[3 * i + 2] = p.z;
        c.links[i] = static_cast<uint8_t>(p.link);
        c.symbols[i] = static_cast<int16_t>(p.symbol);
        c.classes[i] = static_cast<uint8_t>(p.pointClass);
        symbols |= c.symbols[i] != 0;
        classes |= c.classes[i] != 0;
        records |= !p.infos.empty();
    }
    bool added = DBaddPointsExisting(st, static_cast<int>(n), c.xyz.data(), c.links.data(),
                                     symbols ? c.symbols.data() : nullptr,
                                     classes ? c.classes.data() : nullptr, 1) != nullptr;
    if (n > 65536) c = Columns{}; // a very long string does not keep its room for the rest of the session
    if (!added) return false;
    if (records) {
        // The records are matched by position: the string was just created, so its first point is
        // points[0]. Should the chain end early, the loop ends with it.
        DBPoint* pt = DBfirstPointOfString(st);
        for (std::size_t i = 0; i < n && pt; ++i, pt = DBnextPointOfString(pt))
            addRecords(pt, points[i].infos);
    }
    return true;
}

// Returns false only when the element could not be created or its points or outline failed;
// buildObject then gives up the whole object. Settings changed afterwards are not checked.
bool buildElement(DBObject* o, const ruz::Element& e) {
    switch (e.kind) {
    case ruz::K_STRING: {
        const auto& s = std::get<ruz::StringElement>(e.body);
        // A nonzero first id part means that the element keeps its identity from the file;
        // otherwise the core assigns one. The core takes the second part before the first.
        DBString* st = s.id.first ? DBaddStringExisting(o, 1, s.dky, s.dka, s.id.second, s.id.first)
                                  : DBaddString(o, 1, s.dky, s.dka);
        if (!st) return false;
        if (!addPoints(st, s.points)) return false;
        // The current settings are read before they are changed, so a colour missing from the
        // model keeps what the core gave the new string.
        if (s.line.present || s.area.present) {
            StringSettings ss{};
            DBreturnStringSettings(st, &ss);
            if (s.line.present) ss.lineColour = colourSetOf(s.line);
            if (s.area.present) ss.areaColour = colourSetOf(s.area);
            DBmodifyStringSettings(st, STM_DISPLAY, &ss);
        }
        addRecords(st, s.infos);
        if (s.flags) {
            StringSettings ss{};
            DBreturnStringSettings(st, &ss);
            // The flags are added to those the core has set, never cleared, and the mask leaves
            // the top three bits of the word alone.
            ss.sysFlags = static_cast<uint16_t>(ss.sysFlags | (s.flags & 0x1FFF));
            DBmodifyStringSettings(st, STM_SYSFLAGS, &ss);
        }
        return true;
    }
    case ruz::K_TEXT: {
        const auto& t = std::get<ruz::TextElement>(e.body);
        // A text has a single position, so only its first point is used. Without any point a
        // default one takes its place.
        ruz::Point p = t.points.empty() ? ruz::Point{} : t.points.front();
        DBText* tx =
            DBaddText(o, t.dky, p.x, p.y, p.z, static_cast<float>(t.angle), static_cast<float>(t.beta), t.dka,
                      t.font, t.height, t.fit, t.text.c_str(), nullptr, t.attributeText ? 1 : 0, t.mode);
        if (!tx) return false;
        addRecords(tx, t.infos);
        // The changes are gathered in the mask and written by one call at the end; a text without
        // baseline, colours or flags needs no call.
        uint32_t mask = 0;
        TextSettings ts{};
        DBreturnTextSettings(tx, &ts);
        if (t.baseline.first || t.baseline.second) {
            ts.baseIdFirst = t.baseline.first;
            ts.baseIdSecond = t.baseline.second;
            mask |= TM_BASEID;
        }
        if (t.line.present || t.area.present) {
            if (t.line.present) ts.lineColour = colourSetOf(t.line);
            if (t.area.present) ts.areaColour = colourSetOf(t.area);
            mask |= TM_COLOURS;
        }
        if (t.flags) {
            ts.sysFlags = static_cast<uint16_t>(ts.sysFlags | (t.flags & 0x1FFF));
            mask |= TM_SYSFLAGS;
        }
        if (mask) DBmodifyTextSettings(tx, mask, &ts);
        return true;
    }
    case ruz::K_SYMBOL: {
        const auto& s = std::get<ruz::SymbolElement>(e.body);
        DBSymbol* sy = DBaddSymbol(o, s.number, s.position.x, s.position.y, s.position.z,
                                   static_cast<float>(s.angle), static_cast<float>(s.scale));
        if (!sy) return false;
        if (s.flags) {
            SymbolSettings ss{};
            DBreturnSymbolSettings(sy, &ss);
            ss.flags = static_cast<uint16_t>(ss.flags | (s.flags & 0x1FFF));
            DBmodifySymbolSettings(sy, SM_FLAGS, &ss);
        }
        addRecords(sy, s.infos);
        return true;
    }
    case ruz::K_POINTELEMENT: {
        const auto& p = std::get<ruz::PointElement>(e.body);
        double xyz[3] = {p.x, p.y, p.z};
        return DBaddPointElement(o, xyz, 3, p.icon, p.sizeAndReference, 1) != nullptr;
    }
    case ruz::K_ATTRIBUTE: {
        const auto& a = std::get<ruz::Attribute>(e.body);
        if (a.name.empty()) return true; // a nameless attribute has nothing to be stored under
        // The length passed on is that of the stored form, so a text includes its terminating 0.
        std::string v = storedValue(a);
        return DBaddInfo(o, a.name.c_str(), v.data(), static_cast<int>(v.size()), a.type) != nullptr;
    }
    case ruz::K_RASTER: {
        const auto& r = std::get<ruz::RasterElement>(e.body);
        // Missing corners stay 0, so a raster without a clip frame is still created, with all its
        // corner values at 0.
        double c[4] = {0, 0, 0, 0};
        if (r.clip.size() >= 1) {
            c[0] = r.clip[0].x;
            c[1] = r.clip[0].y;
        }
        if (r.clip.size() >= 2) {
            c[2] = r.clip[1].x;
            c[3] = r.clip[1].y;
        }
        // A colour table forces type 2, whatever type the model states.
        int type = r.colourTable.empty() ? r.type : 2;
        const char* format = r.fileFormat.empty() ? "TIF" : r.fileFormat.c_str();
        DBRaster* ra = DBaddRasterElement(
            o, type, r.width, r.height, r.data.empty() ? nullptr : r.data.data(),
            static_cast<uint32_t>(r.flags), c[0], c[1], c[2], c[3],
            r.colourTable.empty() ? nullptr : r.colourTable.data(), static_cast<int>(r.data.size()),
            r.file.c_str(), format, r.dky, static_cast<int>(r.colourTable.size()));
        if (!ra) return false;
        RasterSettings rs{};
        DBreturnRasterSettings(ra, &rs);
        // The creating call has already taken corners 0 and 1, so the remaining four are inserted
        // behind the second frame point. This is the six-corner form that frameCorners leaves
        // unchanged.
        if (r.clip.size() == 6) {
            DBPoint* at = rs.firstOriginPoint ? DBnextPointOfString(rs.firstOriginPoint) : nullptr;
            for (std::size_t i = 2; at && i < 6; ++i) {
                double xyz[3] = {r.clip[i].x, r.clip[i].y, r.clip[i].z};
                at = DBinsertPoint(at, xyz, 3, 0, 0, 1);
            }
        }
        // The clip outline travels in the Origin block.
        if (r.origin.size() >= 3 && !readClipOutline(ra, r.origin)) return false;
        addRecords(ra, r.infos);
        return true;
    }
    case ruz::K_SET: {
        const auto& s = std::get<ruz::SetElement>(e.body);
        // An empty name is passed as null. Members and masters are then entered by their ids
        // alone, without the element itself.
        DBSet* set = DBaddSet(o, s.name.empty() ? nullptr : s.name.c_str(), 0);
        if (!set) return false;
        for (const ruz::Id& id : s.members)
            DBaddMemberElement(nullptr, set, id.first, id.second);
        for (const ruz::Id& id : s.masters)
            DBaddMasterElement(nullptr, set, id.first, id.second);
        return true;
    }
    case ruz::K_MASTER:
        return DBaddMaster(o, std::get<ruz::SetEntry>(e.body).set.second,
                           std::get<ruz::SetEntry>(e.body).set.first) != nullptr;
    case ruz::K_MEMBER:
        return DBaddMember(o, std::get<ruz::SetEntry>(e.body).set.second,
                           std::get<ruz::SetEntry>(e.body).set.first) != nullptr;
    // A kind with no case here counts as done, so an unknown element is left out without costing
    // the object its other elements.
    default:
        return true;
    }
}

} // namespace

ruz::InfoList recordsOf(const DBItem* item) {
    ruz::InfoList list;
    for (DBInfoRecord* r = DBfirstInformationRecord(item); r; r = DBnextInformationRecord(r)) {
        int nameLength = 0, valueLength = 0;
        // The first call asks only for the two lengths, the second fills buffers made to fit. A
        // record whose lengths cannot be read is left out.
        if (DBreturnInformationRecord(r, nullptr, &nameLength, nullptr, &valueLength) != 0) continue;
        std::string name(static_cast<std::size_t>(nameLength) + 1, '\0');
        std::string value(static_cast<std::size_t>(valueLength) + 1, '\0');
        int nl = nameLength + 1, vl = valueLength;
        DBreturnInformationRecord(r, name.data(), &nl, vl > 0 ? value.data() : nullptr, &vl);
        name.resize(std::strlen(name.c_str()));
        ruz::InfoRecord rec;
        rec.name = name;
        // "abc" with its 0 has length 4 and text length 3, and 3 + 1 is not below 4, so it is
        // text. The four bytes a, 0, b, 0 have text length 1, and 2 is below 4, so all four are
        // kept as bytes.
        std::size_t textLength = strnlen(value.data(), static_cast<std::size_t>(valueLength));
        // A 0 byte before the end makes the value bytes.
        if (valueLength > 0 && textLength + 1 < static_cast<std::size_t>(valueLength)) {
            rec.text = false;
            rec.value.assign(value.data(), static_cast<std::size_t>(valueLength));
        } else {
            rec.value.assign(value.data(), textLength);
        }
        list.push_back(std::move(rec));
    }
    return list;
}

// The reverse of recordsOf: a text gets back the terminating 0 that was taken off there, while
// bytes go in with exactly their own length. Records without a name are skipped.
void addRecords(DBItem* item, const ruz::InfoList& records) {
    for (const ruz::InfoRecord& r : records) {
        if (r.name.empty()) continue;
        if (r.text) {
            std::string v = r.value + '\0';
            DBaddInformationRecord(item, r.name.c_str(), v.data(), static_cast<int>(v.size()));
        } else {
            DBaddInformationRecord(item, r.name.c_str(), r.value.data(), static_cast<int>(r.value.size()));
        }
    }
}

// Fails only when the object's settings cannot be read. Elements that cannot be carried over are
// left out, and their kinds are added to skipped if the caller gave a list.
bool objectToModel(DBObject* o, ruz::Object& out, bool withFlags, std::vector<int>* skipped) {
    ObjectSettings os{};
    if (DBreturnObjectSettings(o, &os) != 0) return false;
    out.id = {os.idFirst, os.idSecond};
    // Without flags the model holds -1, which buildObject takes as "leave the core's flags alone";
    // a 0 would clear them.
    out.flags = withFlags ? (os.flagWord & 0x1FFF) : -1;
    int16_t keys[200];
    // Room for 200 keys. The copy is limited to that as well, in case the core reports a larger
    // count.
    int count = 200;
    if (DBreturnObjectKeys(o, &count, keys) == 0 && count > 0)
        out.keys.assign(keys, keys + std::min(count, 200));
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
        uint16_t kind = DBreturnPointerTyp(e);
        ruz::Element el;
        el.kind = kind;
        switch (kind) {
        case PT_STRING: {
            auto* st = static_cast<DBString*>(e);
            StringSettings s{};
            DBreturnStringSettings(st, &s);
            ruz::StringElement r;
            r.id = {s.idFirst, s.idSecond};
            r.dky = s.dky;
            r.dka = s.dka;
            // Of the system flags only bit 0x40 is carried over; the others do not reach the
            // model.
            r.flags = s.sysFlags & 0x40;
            r.infos = recordsOf(st);
            r.line = coloursOf(s.lineColour);
            r.area = coloursOf(s.areaColour);
            r.points = chain(DBfirstPointOfString(st));
            el.body = std::move(r);
            break;
        }
        case PT_INFO: {
            ruz::Attribute a;
            // The continue goes on to the next element, so an attribute that is not to be written
            // leaves no empty entry in the list.
            if (!attributeOf(static_cast<DBInfo*>(e), a)) continue;
            el.body = std::move(a);
            break;
        }
        case PT_TEXT: {
            auto* tx = static_cast<DBText*>(e);
            TextSettings s{};
            DBreturnTextSettings(tx, &s);
            ruz::TextElement t;
            t.dky = s.dky;
            t.dka = s.dka;
            t.flags = s.sysFlags & 0x40;
            t.fit = s.length;
            t.baseline = {s.baseIdFirst, s.baseIdSecond};
            t.attributeText = s.flags & 1;
            t.height = s.size;
            // The string is allocated by the core and has to be freed after the copy. If there is
            // none, the text stays empty.
            if (char* c = DBreturnTextString(tx)) {
                t.text = c;
                Free(c);
            }
            t.mode = s.mode;
            t.font = s.font;
            t.angle = s.angle;
            t.beta = s.beta;
            t.infos = recordsOf(tx);
            t.line = coloursOf(s.lineColour);
            t.area = coloursOf(s.areaColour);
            ruz::Point p;
            p.x = s.x;
            p.y = s.y;
            p.z = s.z;
            p.link = 0;
            t.points.push_back(p);
            el.body = std::move(t);
            break;
        }
        case PT_SYMBOL: {
            auto* sy = static_cast<DBSymbol*>(e);
            SymbolSettings s{};
            DBreturnSymbolSettings(sy, &s);
            ruz::SymbolElement r;
            r.number = s.number;
            r.angle = s.angle;
            r.flags = s.flags & 0x40;
            r.scale = s.scale;
            r.hasPosition = true;
            r.position.x = s.x;
            r.position.y = s.y;
            r.position.z = s.z;
            r.position.link = 0;
            r.infos = recordsOf(sy);
            el.body = std::move(r);
            break;
        }
        case PT_POINTELEMENT: {
            PointelementSettings s{};
            DBreturnPointelementSettings(static_cast<DBPointElement*>(e), &s);
            ruz::PointElement p;
            p.icon = s.icon;
            p.sizeAndReference = s.sizeAndReference;
            p.x = s.x;
            p.y = s.y;
            p.z = s.z;
            el.body = p;
            break;
        }
        case PT_SETMASTER:
        // Both kinds become the same body, a reference to their set. Which of the two it was
        // remains in el.kind, and buildElement decides by that.
        case PT_SETMEMBER: {
            SetRelation rel{};
            if (kind == PT_SETMASTER)
                DBreturnSetOfMasterElement(static_cast<DBSetMaster*>(e), &rel);
            else
                DBreturnSetOfMemberElement(static_cast<DBSetMember*>(e), &rel);
            el.body = ruz::SetEntry{{rel.idFirst, rel.idSecond}};
            break;
        }
        case PT_RASTER: {
            auto* ra = static_cast<DBRaster*>(e);
            RasterSettings s{};
            DBreturnRasterSettings(ra, &s);
            ruz::RasterElement r;
            r.type = s.type;
            r.flags = s.flags;
            r.width = s.width;
            r.height = s.height;
            r.dky = s.dky;
            r.file = s.file ? s.file : "";
            // The format field has a fixed size and may be filled to its last byte without a 0, so
            // the length is limited by the array.
            r.fileFormat.assign(s.fileFormat, strnlen(s.fileFormat, sizeof s.fileFormat));
            if (s.colourTable.count > 0)
                r.colourTable.assign(s.colourTable.entries,
                                     s.colourTable.entries + std::min(s.colourTable.count, 256));
            if (s.data && s.dataLength > 0)
                r.data.assign(static_cast<const char*>(s.data), static_cast<std::size_t>(s.dataLength));
            // The names cross here: the model's origin holds the clip outline and its clip holds
            // the frame. buildElement reads them back the same way, so exchanging only one side
            // would mix them up.
            r.origin = chain(s.firstClipPoint);
            r.clip = frameCorners(s.firstOriginPoint);
            r.infos = recordsOf(ra);
            el.body = std::move(r);
            break;
        }
        case PT_SET: {
            auto* set = static_cast<DBSet*>(e);
            SetSettings s{};
            DBreturnSetSettings(set, &s);
            ruz::SetElement r;
            r.name.assign(s.name, strnlen(s.name, sizeof s.name));
            // One buffer of 1000 entries serves members and masters in turn. The loops stop at
            // 1000 even if the core returns a higher number, so anything beyond is not carried
            // over.
            std::vector<SetRelation> rel(1000);
            int n = DBreturnSetMembers(set, rel.data(), 1000);
            for (int i = 0; i < n && i < 1000; ++i)
                r.members.push_back(
                    {rel[static_cast<std::size_t>(i)].idFirst, rel[static_cast<std::size_t>(i)].idSecond});
            n = DBreturnSetMasters(set, rel.data(), 1000);
            for (int i = 0; i < n && i < 1000; ++i)
                r.masters.push_back(
                    {rel[static_cast<std::size_t>(i)].idFirst, rel[static_cast<std::size_t>(i)].idSecond});
            el.body = std::move(r);
            break;
        }
        default:
            // The kind is noted so that the caller can learn what was left out; the element itself
            // is not added.
            if (skipped) skipped->push_back(kind);
            continue;
        }
        out.elements.push_back(std::move(el));
    }
    return true;
}

// Fills the header from the plan's settings and then converts the objects one by one. An object
// whose settings cannot be read is left out, and the rest of the plan still goes through.
ruz::Plan planToModel(DBPlan* plan, const ToModelOptions& options, std::vector<int>* skipped) {
    ruz::Plan m;
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps);
    // A resolution of 0 or less is replaced by 0.001, so the header always carries a positive one.
    m.header.resolution = ps.resolution > 0 ? ps.resolution : 0.001;
    m.header.xlow = ps.xmin;
    m.header.ylow = ps.ymin;
    m.header.xhigh = ps.xmax;
    m.header.yhigh = ps.ymax;
    m.header.textscale = ps.scale;
    m.header.version = ps.version;
    m.header.name.assign(ps.name, strnlen(ps.name, sizeof ps.name));
    DBSegment* seg = DBownerOfPlan(plan);
    m.header.segment = seg ? DBidFromSegment(seg) : 0;
    m.header.type = m.header.segment;
    m.infos = recordsOf(plan);
    // The first and next calls must come from the same pair, flagged or not. With flaggedOnly the
    // objects also carry their flags into the model.
    DBObject* o = options.flaggedOnly ? DBfirstObjectOfPlanFlagged(plan, 0, 0) : DBfirstObjectOfPlan(plan);
    for (; o; o = options.flaggedOnly ? DBnextObjectOfPlanFlagged(o, 0, 0) : DBnextObjectOfPlan(o)) {
        ruz::Object ob;
        if (objectToModel(o, ob, options.flaggedOnly, skipped)) m.objects.push_back(std::move(ob));
    }
    return m;
}

// A null result has two meanings, told apart by failed: true when the core refused something,
// false when the filter rejected the object. In both cases nothing of the object stays in the
// plan.
DBObject* buildObject(DBPlan* plan, const ruz::Object& ob, const RuzReadFilter* filter, bool limits,
                      bool* failed) {
    *failed = false;
    const int16_t* keys = ob.keys.empty() ? nullptr : ob.keys.data();
    int count = static_cast<int>(ob.keys.size());
    // As with strings, a nonzero first id part keeps the identity from the file, and the core
    // takes the second part first.
    DBObject* o = ob.id.first ? DBaddTempObject(plan, keys, count, ob.id.second, ob.id.first)
                              : DBaddObject(plan, keys, count);
    if (!o) {
        *failed = true;
        return nullptr;
    }
    if (ob.flags >= 0) {
        ObjectSettings s{};
        DBreturnObjectSettings(o, &s);
        // Replaces the low 13 bits and keeps the top three: a word of 0xE001 with model flags
        // 0x0040 becomes 0xE040.
        s.flagWord =
            static_cast<uint16_t>((s.flagWord & ~0x1FFFu) | (static_cast<unsigned>(ob.flags) & 0x1FFFu));
        DBmodifyObjectSettings(o, OM_FLAGS, &s);
    }
    for (std::size_t i = 0; i < ob.elements.size(); ++i) {
        const ruz::Element& e = ob.elements[i];
        // A repeated attribute name keeps its first value, as the work file holds one element per name.
        if (e.kind == ruz::K_ATTRIBUTE) {
            const std::string& name = std::get<ruz::Attribute>(e.body).name;
            bool repeated = false;
            // Only attributes earlier in the same object are compared, so the first one goes in
            // and later ones of that name are passed over.
            for (std::size_t k = 0; k < i && !repeated; ++k)
                repeated = ob.elements[k].kind == ruz::K_ATTRIBUTE &&
                           std::get<ruz::Attribute>(ob.elements[k].body).name == name;
            if (repeated) continue;
        }
        if (!buildElement(o, e)) {
            // Takes the half-built object out again, together with the elements added so far.
            DBdeleteObjectReal(o);
            *failed = true;
            return nullptr;
        }
    }
    // The filter runs after building because its area test needs the extent that comes from the
    // elements. The second half of the condition saves the call when the filter sets nothing.
    if (filter && (filter->patterns || filter->areaOn) && !matchesFilter(o, filter)) {
        DBdeleteObjectReal(o);
        return nullptr;
    }
    // The stored limit goes in last, after the filter, which therefore judges the extent held by
    // the core and not the one from the file.
    if (limits && ob.hasLimit) {
        ObjectSettings s{};
        DBreturnObjectSettings(o, &s);
        s.extentKind = static_cast<int16_t>(ob.limitKind);
        s.xmin = ob.limit[0];
        s.ymin = ob.limit[1];
        s.xmax = ob.limit[2];
        s.ymax = ob.limit[3];
        DBmodifyObjectSettings(o, OM_EXTENT, &s);
    }
    return o;
}

} // namespace hdfconv
