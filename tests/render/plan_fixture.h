// A small plan with every element kind the renderer draws, in segment 7 of the test session: two parcels
// (one with a hole), a hatched building, a dashed red line, an arc, texts in three alignments, one rotated and
// one narrow and slanted, a defined symbol, an undefined one and a point element.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "session.h"

namespace render_test {

inline DBString* addRun(DBObject* o, int dka, std::initializer_list<std::array<double, 3>> pts) {
    DBString* s = DBaddString(o, 0, 1, dka);
    for (const auto& p : pts) {
        double xyz[3] = {p[0], p[1], 0};
        DBaddPointExisting(s, xyz, static_cast<int>(p[2]), 0, 0, 0);
    }
    return s;
}

inline void ownColours(DBString* s, uint32_t line, int lineType, int width, uint32_t area, int hatching) {
    StringSettings ss{};
    DBreturnStringSettings(s, &ss);
    if (line != 0xFFFFFFFFu) ss.lineColour = ColourSet{-1, 6, static_cast<uint8_t>(lineType), static_cast<int32_t>(line),
                                                      static_cast<int16_t>(width)};
    if (area != 0xFFFFFFFFu) ss.areaColour = ColourSet{-1, 6, 0, static_cast<int32_t>(area), 0};
    ss.hatching = static_cast<uint16_t>(hatching);
    DBmodifyStringSettings(s, STM_DISPLAY, &ss);
}

// The plan "testplan" at scale 500 over (0, 0)-(100, 60); answers it (made once per session).
inline DBPlan* makeTestPlan(WorkFile* ctx) {
    DBSegment* seg = DBsegmentFromID(ctx, 7);
    if (!seg) seg = DBaddSegment(ctx, 7);
    if (DBPlan* p = DBplanOfSegmentByName(seg, "testplan")) return p;
    DBPlan* plan = DBaddPlan(seg, "testplan", 1, 0, 0, 500, 100, 60, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(plan, 1);
    // Parcels: an area with a hole (a jump of link code 3 starts the hole's ring) and its neighbour.
    DBObject* a = DBaddObject(plan, nullptr, 0);
    addRun(a, 1, {{{5, 5, 3}}, {{45, 5, 1}}, {{45, 35, 1}}, {{5, 35, 1}}, {{5, 5, 1}},
                  {{15, 15, 3}}, {{25, 15, 1}}, {{25, 25, 1}}, {{15, 25, 1}}, {{15, 15, 1}}});
    DBObject* b = DBaddObject(plan, nullptr, 0);
    addRun(b, 2, {{{45, 5, 3}}, {{90, 5, 1}}, {{90, 35, 1}}, {{45, 35, 1}}, {{45, 5, 1}}});
    // A hatched building in dark blue.
    DBObject* h = DBaddObject(plan, nullptr, 0);
    DBString* hs = addRun(h, 3, {{{55, 10, 3}}, {{75, 10, 1}}, {{75, 25, 1}}, {{55, 25, 1}}, {{55, 10, 1}}});
    ownColours(hs, 0x000080, 0, 35, 0x000080, 5);
    // A dashed red line and an arc (a middle and an end point of link code 2).
    DBObject* l = DBaddObject(plan, nullptr, 0);
    ownColours(addRun(l, 0, {{{5, 45, 3}}, {{50, 45, 1}}, {{95, 55, 1}}}), 0xD00000, 1, 50, 0xFFFFFFFFu, 0);
    DBObject* arc = DBaddObject(plan, nullptr, 0);
    ownColours(addRun(arc, 0, {{{60, 40, 3}}, {{75, 50, 2}}, {{90, 40, 2}}}), 0x008000, 0, 50, 0xFFFFFFFFu, 0);
    // Texts: size in 1/100 mm at the plan's scale (400: 4 mm at 1:500, that is 2 m on the ground).
    DBObject* t = DBaddObject(plan, nullptr, 0);
    DBaddText(t, 1, 25, 38, 0, 0.f, 0.f, 0, 1, 400, 0, "Flur 12", nullptr, 0, 1);
    DBaddText(t, 1, 67.5, 28, 0, 0.f, 0.f, 0, 1, 300, 0, "Haus", nullptr, 0, 3);
    DBaddText(t, 1, 88, 7, 0, 0.f, 0.f, 0, 5, 300, 0, "12/4", nullptr, 0, 2);
    DBaddText(t, 1, 8, 8, 0, static_cast<float>(M_PI / 2), 0.f, 0, 1, 250, 0, "Grünweg", nullptr, 0, 1);
    // Symbol 5: a definition in segment 65534 (metres on paper), a filled triangle of 4 mm, 2 m on the ground
    // at 1:500; symbol 999 has none.
    DBSegment* defs = DBsegmentFromID(ctx, 65534);
    if (!defs) defs = DBaddSegment(ctx, 65534);
    DBPlan* sym = DBplanOfSegmentByName(defs, "stylesym");
    if (!sym) sym = DBaddPlan(defs, "stylesym", 1, -10, -10, 1, 10, 10, "SYSTEM\\", 1, 0, 0, 3, "", 0.001);
    DBObject* def = DBaddTempObject(sym, nullptr, 0, 5, 0x40000000u);
    ownColours(addRun(def, 1, {{{-0.002, -0.0015, 3}}, {{0.002, -0.0015, 1}}, {{0, 0.002, 1}}, {{-0.002, -0.0015, 1}}}), 0x800080, 0, 20,
               0x800080, 0);
    DBObject* s = DBaddObject(plan, nullptr, 0);
    DBaddSymbol(s, 5, 30, 50, 0, 0.f, 1.f);
    DBaddSymbol(s, 999, 40, 50, 0, 0.f, 1.f);
    return plan;
}

inline std::filesystem::path freshDir() {
    char tmpl[] = "/tmp/tervalo-render-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? std::filesystem::path(d) : std::filesystem::temp_directory_path();
}

} // namespace render_test

namespace render_test {

// The plan "utmplan" in segment 8, in ETRS89 / UTM 32 (its "TRS" record): a parcel from (500000, 5700000) to
// (500040, 5700030) with the attribute flst "12/3", a line to (500100, 5700060) and a text "Weg".
inline DBPlan* makeUtmPlan(WorkFile* ctx) {
    DBSegment* seg = DBsegmentFromID(ctx, 8);
    if (!seg) seg = DBaddSegment(ctx, 8);
    if (DBPlan* p = DBplanOfSegmentByName(seg, "utmplan")) return p;
    DBPlan* plan = DBaddPlan(seg, "utmplan", 1, 500000, 5700000, 1000, 500100, 5700060, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(plan, 1);
    DBaddInformationRecord(plan, "TRS", "EPSG:25832", 11);
    DBObject* parcel = DBaddObject(plan, nullptr, 0);
    int16_t key = 12;
    DBaddObjectKeys(parcel, 1, &key);
    addRun(parcel, 1, {{{500000, 5700000, 3}}, {{500040, 5700000, 1}}, {{500040, 5700030, 1}}, {{500000, 5700030, 1}},
                       {{500000, 5700000, 1}}});
    DBaddInfo(parcel, "flst", "12/3", 5, 1);
    DBObject* line = DBaddObject(plan, nullptr, 0);
    addRun(line, 0, {{{500040, 5700030, 3}}, {{500100, 5700060, 1}}});
    DBObject* text = DBaddObject(plan, nullptr, 0);
    DBaddText(text, 1, 500070, 5700050, 0, 0.f, 0.f, 0, 1, 300, 0, "Weg", nullptr, 0, 1);
    return plan;
}

} // namespace render_test
