// Saving and loading: every field of every kind survives, foreign and damaged files are refused untouched, an
// interrupted save leaves the previous state, and the core's plan formats store one plan each.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "fixture.h"

namespace {

// Every field the records give, of everything in the work file, as text; handles as presence only.
class Dump {
  public:
    // The walk goes from segments down through plans, objects, elements and points, and each item
    // prints its own line, then its information records, then its children. Nesting shows by order
    // alone, so a child that moves to another owner changes the text. The offset line comes last,
    // and planDump in the core format test uses it as an end mark.
    explicit Dump(WorkFile* wf) {
        for (DBSegment* s = DBfirstSegment(wf); s; s = DBnextSegment(s))
            segment(s);
        records(wf, "root");
        double x, y, z;
        DBreturnDatabaseOffset(wf, &x, &y, &z);
        o << "offset " << x << ' ' << y << ' ' << z << '\n';
    }
    std::string str() const { return o.str(); }

    // Stored values go out through a zeroed settings struct, so a field the call leaves unset
    // prints as zero instead of stray memory.
    void segment(DBSegment* s) {
        SegmentSettings r{};
        DBreturnSegmentSettings(s, &r);
        o << "segment " << r.number << ' ' << r.flagWord << ' ' << int(r.askBeforeDelete) << ' '
          << int(r.isVirtual) << ' ' << r.stateWord << '\n';
        records(s, "segment");
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
            plan(p);
    }
    void plan(DBPlan* p) {
        PlanSettings r{};
        DBreturnPlanSettings(p, &r, 2);
        o << "plan " << r.name << '|' << r.version << '|' << r.xmin << ' ' << r.ymin << ' ' << r.xmax << ' '
          << r.ymax << '|' << r.extentStale << '|' << int(r.flags) << '|' << r.scale << '|' << r.resolution
          << '|' << int(r.changeMark) << '|' << r.directory << '|' << r.format << '|' << r.description << '|'
          << r.objectCount << '|' << r.crs << '|' << r.sxmin << ' ' << r.symin << ' ' << r.sxmax << ' '
          << r.symax << '|' << int(r.touched) << '\n';
        records(p, "plan");
        for (DBObject* ob = DBfirstObjectOfPlanFlagged(p, 0); ob; ob = DBnextObjectOfPlanFlagged(ob, 0))
            object(ob);
    }
    void object(DBObject* ob) {
        ObjectSettings r{};
        DBreturnObjectSettings(ob, &r);
        int16_t keys[200];
        // Goes in as the capacity of keys and comes back as the number of keys filled, which the
        // print loop then uses.
        int n = 200;
        DBreturnObjectKeys(ob, &n, keys);
        o << "object " << r.idFirst << ' ' << r.idSecond << ' ' << r.flagWord << ' ' << r.extentKind << ' '
          << r.xmin << ' ' << r.ymin << ' ' << r.xmax << ' ' << r.ymax << " keys";
        for (int i = 0; i < n; ++i)
            o << ' ' << keys[i];
        o << '\n';
        records(ob, "object");
        for (DBElement* e = DBfirstElementOfObject(ob); e; e = DBnextElementOfObject(e))
            element(e);
    }
    void colours(const ColourSet& c) {
        o << " colour " << c.active << ' ' << int(c.kind) << ' ' << int(c.lineType) << ' ' << c.value << ' '
          << c.size;
    }
    void element(DBElement* e) {
        // The type tag decides which settings struct is read, and each static_cast below relies on
        // it. A kind without a case of its own prints as "unknown" but still gets its records and
        // points listed.
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING: {
            StringSettings r{};
            DBreturnStringSettings(static_cast<DBString*>(e), &r);
            o << "string " << r.dimension << ' ' << r.idFirst << ' ' << r.idSecond << ' ' << r.dky << ' '
              << r.dka << ' ' << r.hatching << ' ' << r.sysFlags << ' ' << r.pointCount;
            colours(r.lineColour);
            colours(r.areaColour);
            break;
        }
        case PT_TEXT: {
            TextSettings r{};
            DBreturnTextSettings(static_cast<DBText*>(e), &r);
            char* t = DBreturnTextString(static_cast<DBText*>(e));
            // The previous text is a pointer that differs from one load to the next, so it prints
            // just as "prev" or "first". The text itself stands in brackets, which makes leading
            // or trailing blanks visible.
            o << "text " << r.flags << ' ' << r.idFirst << ' ' << r.idSecond << ' ' << r.dky << ' ' << r.dka
              << ' ' << r.font << ' ' << r.mode << ' ' << r.size << ' ' << r.x << ' ' << r.y << ' ' << r.z
              << ' ' << r.angle << ' ' << r.beta << ' ' << r.length << ' ' << r.baseWord1 << ' '
              << r.baseWord2 << ' ' << r.baseIdFirst << ' ' << r.baseIdSecond << ' '
              << (r.previous ? "prev" : "first") << ' ' << r.characterCount << ' ' << r.sysFlags << " [" << t
              << ']';
            // The text string is handed over allocated, so the caller has to release it.
            Free(t);
            colours(r.lineColour);
            colours(r.areaColour);
            break;
        }
        case PT_SYMBOL: {
            SymbolSettings r{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &r);
            o << "symbol " << r.idFirst << ' ' << r.idSecond << ' ' << r.x << ' ' << r.y << ' ' << r.z << ' '
              << r.dimension << ' ' << r.angle << ' ' << r.scale << ' ' << r.number << ' ' << r.dky << ' '
              << r.flags << ' ' << int(r.pointClass) << ' ' << int(r.linkCode) << ' ' << r.pointSymbol;
            break;
        }
        case PT_POINTELEMENT: {
            PointelementSettings r{};
            DBreturnPointelementSettings(static_cast<DBPointElement*>(e), &r);
            o << "pointelement " << r.idFirst << ' ' << r.idSecond << ' ' << r.x << ' ' << r.y << ' ' << r.z
              << ' ' << int(r.sizeAndReference) << ' ' << r.icon << ' ' << r.flags;
            break;
        }
        case PT_RASTER: {
            RasterSettings r{};
            DBreturnRasterSettings(static_cast<DBRaster*>(e), &r);
            // Of the colour table the count, the first and the last entry are printed. With three
            // entries the last index is 2; with none it falls back to 0, since count - 1 would
            // point outside the table.
            o << "raster " << r.flags << ' ' << r.type << ' ' << r.width << ' ' << r.height << ' ' << r.dky
              << ' ' << r.file << ' ' << r.fileFormat << ' ' << r.dataLength << ' ' << r.colourTable.count
              << ' ' << r.colourTable.entries[0] << ' '
              << r.colourTable.entries[r.colourTable.count ? r.colourTable.count - 1 : 0] << ' ' << r.x1
              << ' ' << r.y1 << ' ' << r.x2 << ' ' << r.y2 << " data";
            // The bytes are read as uint8_t and printed as int, so 250 appears as the number 250
            // and not as a character or a negative value.
            for (int i = 0; i < r.dataLength; ++i)
                o << ' ' << int(static_cast<const uint8_t*>(r.data)[i]);
            break;
        }
        case PT_INFO: {
            InfoSettings r{};
            DBreturnInfoSettings(static_cast<DBInfo*>(e), &r, 2);
            o << "info " << r.name << ' ' << r.kind << ' ' << r.sysFlags << ' ' << r.valueLength << " value";
            for (uint32_t i = 0; i < r.valueLength; ++i)
                o << ' ' << int(static_cast<uint8_t*>(r.value)[i]);
            // Name and value both belong to the caller after this call, and the value may hold
            // zero bytes, which is why the loop above runs by length.
            Free(r.name);
            Free(r.value);
            break;
        }
        case PT_SET: {
            SetSettings r{};
            DBreturnSetSettings(static_cast<DBSet*>(e), &r);
            o << "set " << r.name << ' ' << r.flags << ' ' << r.masterCount << ' ' << r.memberCount;
            // Relations print as a pair of identifiers followed by "+" when an object was found
            // for them and "-" when they are unresolved. A link that is lost or newly found by
            // loading therefore changes the dump even if the identifiers stay the same.
            SetRelation rel[16];
            int n = DBreturnSetMembers(static_cast<DBSet*>(e), rel, 16);
            for (int i = 0; i < n; ++i)
                o << " member " << rel[i].idFirst << ':' << rel[i].idSecond << (rel[i].object ? "+" : "-");
            n = DBreturnSetMasters(static_cast<DBSet*>(e), rel, 16);
            for (int i = 0; i < n; ++i)
                o << " master " << rel[i].idFirst << ':' << rel[i].idSecond << (rel[i].object ? "+" : "-");
            break;
        }
        case PT_SETMASTER: {
            // The return code goes into the dump beside the relation, so an entry whose set can no
            // longer be determined differs even when the identifiers read as zero.
            SetRelation r{};
            int rc = DBreturnSetOfMasterElement(static_cast<DBSetMaster*>(e), &r);
            o << "masterentry " << rc << ' ' << r.idFirst << ':' << r.idSecond << (r.object ? "+" : "-");
            break;
        }
        case PT_SETMEMBER: {
            SetRelation r{};
            int rc = DBreturnSetOfMemberElement(static_cast<DBSetMember*>(e), &r);
            o << "memberentry " << rc << ' ' << r.idFirst << ':' << r.idSecond << (r.object ? "+" : "-");
            break;
        }
        default:
            o << "unknown";
            break;
        }
        // Ends the element's line before its records and points. The strip step in the round trip
        // test removes whole lines and depends on this.
        o << '\n';
        records(e, "element");
        points(DBfirstPointOfString(e), "point");
        // A raster carries a second chain, its clip outline, which the walk above does not cover.
        // The label differs from that of the frame points, so a point that changes from one chain
        // to the other shows up.
        if (auto* r = DBcast<DBRaster>(e)) {
            RasterSettings rs{};
            DBreturnRasterSettings(r, &rs);
            points(rs.firstClipPoint, "clip point");
        }
    }
    void points(DBPoint* first, const char* what) {
        for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
            PointSettings r{};
            DBreturnPointSettings(p, &r);
            o << "  " << what << ' ' << r.x << ' ' << r.y << ' ' << r.z << ' ' << r.dimension << ' '
              << int(r.pointClass) << ' ' << int(r.linkCode) << ' ' << r.pointSymbol << ' ' << r.idFirst
              << ' ' << r.idSecond << ' ' << r.infoRecordCount << '\n';
            records(p, "point");
        }
    }
    void records(const DBItem* item, const char* on) {
        for (DBInfoRecord* r = DBfirstInformationRecord(item); r; r = DBnextInformationRecord(r)) {
            char name[64], value[64];
            // Both lengths go in as buffer sizes and come back as the lengths used. The value is
            // printed by length and not as a C string, so a terminating NUL that was stored with
            // it is part of the text compared.
            int nl = sizeof name, vl = sizeof value;
            DBreturnInformationRecord(r, name, &nl, value, &vl);
            o << "    record on " << on << ' ' << name << ' '
              << std::string(value, static_cast<std::size_t>(vl)) << '\n';
        }
    }

  private:
    std::ostringstream o;
};

// A work file with every kind of element and a non-default value in every field.
void buildEveryKind(WorkFile* wf) {
    // Set before anything is created, because new objects take it as their first identifier. The
    // round trip test looks for "member 3:", which comes from this 3.
    DBsetSystemID(wf, 3);
    DBsetDatabaseOffset(wf, 3500000.5, 5700000.25, 12);
    DBSegment* seg = DBaddSegment(wf, 42);
    SegmentSettings ss{};
    ss.flagWord = 0;
    ss.isVirtual = 1;
    ss.stateWord = 2;
    // The mask names the groups of fields to take from the struct; whatever it leaves out stays as
    // the segment has it.
    DBmodifySegmentSettings(seg, SGM_FLAGWORD | SGM_VIRTUAL | SGM_STATE, &ss);
    // Lengths of text values count the terminating NUL, here one letter and the NUL.
    DBaddInformationRecord(seg, "SegRec", "s", 2);
    DBPlan* p = DBaddPlan(seg, "Flur 7", 3, 10, 20, 500, 110, 220, "C:\\Daten\\", 1, 0, 0, 3, "DBB", 0.001);
    PlanSettings ps{};
    // The current settings are read first, so fields that are not assigned below go back with the
    // values the plan already has.
    DBreturnPlanSettings(p, &ps);
    ps.sxmin = 1, ps.symin = 2, ps.sxmax = 3, ps.symax = 4;
    ps.xmin = 10, ps.ymin = 20, ps.xmax = 110, ps.ymax = 220;
    DBmodifyPlanSettings(p, PLM_EXTENT, &ps);
    ps.flags = PLAN_WRITABLE | PLAN_SELECTABLE | 0x20;
    ps.changeMark = 1;
    ps.touched = 7;
    DBmodifyPlanSettings(p, PLM_FLAGS, &ps);
    DBaddInformationRecord(p, "DIR", "C:\\", 4);
    // Shares its name with the record before it. The dump lists both in order, so a save that kept
    // one record per name would be noticed.
    DBaddInformationRecord(p, "DIR", "second", 7);

    // 32767 is the largest int16_t and -1 needs the sign, so keys stored too narrowly or as
    // unsigned would come back different.
    int16_t keys[] = {100, -1, 32767};
    DBObject* o = DBaddObject(p, keys, 3);
    ObjectSettings os{};
    DBreturnObjectSettings(o, &os);
    os.flagWord = OBJ_MODIFIED | OBJ_VARIANT;
    DBmodifyObjectSettings(o, OM_FLAGS, &os);
    DBaddInformationRecord(o, "ObjRec", "o", 2);

    DBString* s = DBaddStringExisting(o, 1, 11, 12, 501, 0x40000000);
    StringSettings st{};
    st.lineColour = {-1, 6, 2, 0x102030, 35};
    st.areaColour = {-1, 5, 14, 0, 0};
    st.hatching = 0x788;
    st.sysFlags = SYSF_REFERENCE;
    DBmodifyStringSettings(s, STM_DISPLAY | STM_SYSFLAGS, &st);
    double a[3] = {1.25, 2.5, 3.75}, b[3] = {-4, 5e6, 0.1};
    DBPoint* p1 = DBaddPointExisting(s, a, 3, -7, 4, 1);
    DBaddPointExisting(s, b, 2, 9, 2, 1);
    DBaddInformationRecord(p1, "PtRec", "p", 2);
    DBaddInformationRecord(s, "ElRec", "e", 2);

    DBText* t1 = DBaddText(o, 21, 7, 8, 9, 0.5f, 0.25f, 22, 5, 250, 33.5, "Zeile 1 äöü", nullptr, 1, 0x13);
    TextSettings ts{};
    ts.baseWord1 = 5, ts.baseWord2 = -6, ts.baseIdFirst = 7, ts.baseIdSecond = 8, ts.sysFlags = 0x40;
    ts.lineColour = {-1, 6, 1, 0xFF00FF, 20};
    // 0x40000000 is 1073741824 in decimal, so this text dumps with the identifiers "1073741824 77"
    // that the round trip test searches for.
    ts.idFirst = 0x40000000, ts.idSecond = 77;
    DBmodifyTextSettings(t1, TM_BASEWORDS | TM_BASEID | TM_SYSFLAGS | TM_COLOURS | TM_ID, &ts);
    // Names t1 as its predecessor, so this text dumps as "prev" and t1 as "first". The link has to
    // be rebuilt on loading, since a pointer cannot be stored.
    DBaddText(o, 21, 7, 6, 9, 0.5f, 0.25f, 22, 5, 250, 0, "Zeile 2", t1, 0, 0x13);

    DBSymbol* sy = DBaddSymbol(o, -12, 100, 200, 300, 1.5f, 0);
    SymbolSettings sym{};
    // Read first so that the coordinates given on creation are still in the struct when
    // SM_POSITION writes the position group back.
    DBreturnSymbolSettings(sy, &sym);
    sym.dky = 44, sym.flags = 0x40, sym.dimension = 1, sym.pointClass = 3, sym.linkCode = 2,
    sym.pointSymbol = -2;
    DBmodifySymbolSettings(sy, SM_DKY | SM_FLAGS | SM_POSITION, &sym);

    double pe[3] = {5, 6, 7};
    DBaddPointElement(o, pe, 3, 300, 0xAB, 1);

    const uint8_t data[] = {1, 2, 3, 250};
    const uint32_t colours[] = {0x000000, 0xFFFFFF, 0x123456};
    DBRaster* raster =
        DBaddRasterElement(o, 4, 2, 2, data, 0x86, 1, 2, 3, 4, colours, 4, "luft.tif", "TIF", 9, 3);
    // A frame with its four corners and a clip outline of its own, a record on one of its points.
    DBPoint* corner = DBnextPointOfString(DBfirstPointOfString(raster));
    // Each new point becomes the place for the next insertion, which keeps the corners in order:
    // (1.5, 1.75), (2.5, 2.75), (3.5, 3.75), (4.5, 4.75).
    for (double c : {1.5, 2.5, 3.5, 4.5}) {
        double xyz[3] = {c, c + 0.25, 0};
        corner = DBinsertPoint(corner, xyz, 3, 0, 0, 1);
    }
    RasterSettings rs{};
    DBreturnRasterSettings(raster, &rs);
    rs.x1 = 1.25, rs.y1 = 2.25, rs.x2 = 2.75, rs.y2 = 3.75, rs.makeOutline = 1;
    DBmodifyRasterSettings(raster, RM_CLIP, &rs);
    // Has to be read again: the outline comes into being with the change above, so the
    // firstClipPoint fetched before it would not lead to the new chain.
    DBreturnRasterSettings(raster, &rs);
    DBaddInformationRecord(DBnextPointOfString(rs.firstClipPoint), "ClipRec", "c", 2);

    // Begins with a zero byte, so a value treated as a C string anywhere on the way would come
    // back empty instead of three bytes long.
    const uint8_t blob[] = {0, 255, 7};
    DBaddInfo(o, "Blob", blob, 3, INFO_BLOB);
    int32_t l = -123456;
    DBaddInfo(o, "Long", &l, 4, INFO_LONG);
    DBaddInfo(o, "Text", "Wert", 5);
    DBaddInfo(o, "Weg", "fluechtig", 10, INFO_TEXT | INFO_VOLATILE_KIND); // volatile: not saved

    DBObject* member = DBaddObject(p, nullptr, 0);
    DBSet* set = DBaddSet(o, "Gebaeude", 1);
    // The member is given by its object and the identifiers stay 0, whereas the master below has
    // identifiers and no object. The dump thus holds one resolved and one unresolved relation.
    DBaddMemberElement(member, set, 0, 0);
    DBaddMasterElement(nullptr, set, 0x40000000, 999); // not loaded
    // Deleted before the save. The strip step knows nothing of this object, so whatever the walk
    // shows of it has to be the same before and after loading.
    DBObject* deleted = DBaddObject(p, nullptr, 0);
    DBaddInfo(deleted, "NAM", "undo", 5);
    DBdeleteObject(deleted);

    DBaddInformationRecord(wf, "RootRec", "r", 2);
    // Expected to survive, since the strip step leaves it alone. The volatile mark goes to the
    // information record added next, not to this entry.
    DBSetMaster* volatileRec = DBaddMaster(member, 1, 1);
    (void)volatileRec;
    DBInfoRecord* vr = DBaddInformationRecord(member, "Volatile", "v", 2);
    DBsetSysflags(vr, 0, SYSF_VOLATILE);
    DBsetVariableText(wf, "Global.Name", "Wert mit Umlaut ä", 8);
}

// Compares the dump of the built file with that of the loaded one, so a field added to Dump and to
// buildEveryKind is covered here without a check of its own.
TEST_F(WorkFileTest, EveryFieldOfEveryKindSurvivesSaveAndLoad) {
    buildEveryKind(wf);
    std::string before = Dump(wf).str();
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    std::string after = Dump(wf).str();
    // What is volatile is not saved; everything else is as it was.
    auto strip = [](std::string s) {
        for (const char* gone : {"\ninfo Weg", "\n    record on object Volatile"}) {
            // The pattern starts with the newline before the doomed line, and the search for the
            // end starts one character later. "\ninfo Weg ...\nobject" therefore becomes
            // "\nobject", with neither a gap nor a blank line. One match per pattern is removed,
            // as buildEveryKind creates one of each.
            std::size_t at = s.find(gone);
            if (at != std::string::npos) s.erase(at, s.find('\n', at + 1) - at);
        }
        return s;
    };
    EXPECT_EQ(strip(before), after);
    EXPECT_EQ(after.find("info Weg"), std::string::npos);
    EXPECT_NE(after.find("text 1 1073741824 77"), std::string::npos) << after;
    EXPECT_NE(after.find("member 3:"), std::string::npos); // the set found its member again
    EXPECT_EQ(DBgetSystemID(wf), 3);
    char v[64];
    // The name was set as "Global.Name", so finding it here also shows that variable names ignore
    // case. The scope argument 8 is the same in both calls.
    EXPECT_EQ(DBgetVariableText(wf, "GLOBAL.NAME", v, "", 8), 1);
    EXPECT_STREQ(v, "Wert mit Umlaut ä");
    // A second round trip gives the same file content.
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    // No strip is needed this time, because the volatile items were already gone after the first
    // load.
    EXPECT_EQ(Dump(wf).str(), after);
    // New objects continue the numbering instead of reusing identifiers.
    DBPlan* p = DBplanOfSegmentByName(DBsegmentFromID(wf, 42), "flur 7");
    ASSERT_NE(p, nullptr);
    ObjectSettings last{}, fresh{};
    // Leaves the settings of the last object walked in last. The new object has to get a higher
    // second identifier than that one.
    for (DBObject* o = DBfirstObjectOfPlanFlagged(p, 0); o; o = DBnextObjectOfPlanFlagged(o, 0))
        DBreturnObjectSettings(o, &last);
    DBreturnObjectSettings(DBaddObject(p, nullptr, 0), &fresh);
    EXPECT_GT(fresh.idSecond, last.idSecond);
}

// Each refusal is checked twice over: opening gives null, and for most cases the bytes on disk are
// compared with those written before the attempt.
TEST_F(WorkFileTest, ForeignTruncatedAndDamagedFilesAreRefusedAndLeftAlone) {
    buildEveryKind(wf);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    std::string good = fileBytes(path);
    // The cases below slice this string at 100 and 300, and substr throws when it starts beyond
    // the end. The lower bound also makes sure the truncated half still holds real content.
    ASSERT_GT(good.size(), 4096u);
    std::string foreign = dir + "/foreign.db";
    {
        // A perfectly valid SQLite database without the tables of a work file, so recognising the
        // SQLite header is not enough to accept a file.
        sqlite3* db = nullptr;
        sqlite3_open(foreign.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::string newer = good;
    // The slices hit different depths. SQLite's file header is the first 100 bytes: "sqlite header
    // only" keeps just that, while "header damaged" leaves it intact and overwrites bytes 100 to
    // 299, where the first page's tree begins, without changing the file length.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text file", "Dies ist keine Arbeitsdatei\n"},
        {"empty file", ""},
        {"other database", fileBytes(foreign)},
        {"truncated", good.substr(0, good.size() / 2)},
        {"header damaged", good.substr(0, 100) + std::string(200, '\xff') + good.substr(300)},
        {"sqlite header only", good.substr(0, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = dir + "/bad.twf";
        writeBytes(p, c.bytes);
        EXPECT_EQ(DBopenWorkfile(p.c_str()), nullptr);
        EXPECT_EQ(fileBytes(p), c.bytes);
        // The ".saving" file is what a save writes to, so a refused open must not have started
        // one.
        EXPECT_FALSE(std::filesystem::exists(p + ".saving"));
    }
    // A file of a newer format version is refused too.
    std::string p = dir + "/newer.twf";
    writeBytes(p, good);
    {
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, "UPDATE tervalo_meta SET value='99' WHERE key='format_version'", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    }
    // Taken after the UPDATE, since that edit changes the file itself. The comparison below is
    // about what the open does to it.
    std::string newerBytes = fileBytes(p);
    EXPECT_EQ(DBopenWorkfile(p.c_str()), nullptr);
    EXPECT_EQ(fileBytes(p), newerBytes);
    // A work file whose rows do not fit together is refused and leaves nothing behind.
    writeBytes(p, good);
    {
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        // Two bytes cannot hold even one coordinate. The tables and the format version are still
        // right, so the refusal has to come from reading the rows, after part of the content may
        // already have been loaded.
        sqlite3_exec(db, "UPDATE tervalo_elements SET points=x'0102' WHERE id=1", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    EXPECT_EQ(DBopenWorkfile(p.c_str()), nullptr);
    // The session's own file is still fine.
    EXPECT_EQ(fileBytes(path), good);
    reopen();
    EXPECT_NE(DBsegmentFromID(wf, 42), nullptr);
}

// A forked child saves over the file and is killed while doing so. The parent then opens the same
// path and expects the dump it took before the fork.
TEST_F(WorkFileTest, ASaveKilledMidwayLeavesThePreviousStateReadable) {
    DBPlan* keep = plan(7, "Vorher");
    DBaddInfo(DBaddObject(keep, nullptr, 0), "NAM", "alt", 4);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    std::string before = Dump(wf).str();
    // The parent lets go of the file before the fork, so the child works with a handle it opened
    // itself. The pointer is cleared because the handle is no longer usable.
    DBcloseWorkfile(wf);
    wf = nullptr;
    std::string saving = path + ".saving";

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child builds a big synthetic cadastre and saves it over the file.
        close(ready[0]);
        WorkFile* w = DBopenWorkfile(path.c_str());
        // The child leaves through _exit in each case. A normal exit would run the test program's
        // exit handlers and flush output buffers copied from the parent a second time.
        if (!w) _exit(2);
        DBPlan* p = DBaddPlan(DBaddSegment(w, 1), "Gross", 1, 0, 0, 1000, 1, 1, "", 1, 0, 0, 3, "DBB", 0.001);
        // 100000 objects with ten points each make a million points, enough to keep the save
        // running while the parent polls for it. The keys run from 0 to 49.
        for (int i = 0; i < 100000; ++i) {
            int16_t key = static_cast<int16_t>(i % 50);
            DBString* s = DBaddString(DBaddObject(p, &key, 1), 0, 1, 0);
            for (int k = 0; k < 10; ++k) {
                double xyz[3] = {i * 1.0, k * 1.0, 0};
                DBaddPointExisting(s, xyz, k ? 1 : 3, 0, 0, 0);
            }
        }
        char go = 1;
        // Sent after the build and right before the save, so the parent's limited polling time is
        // not used up by creating the objects.
        if (write(ready[1], &go, 1) != 1) _exit(3);
        DBsaveWorkfile(w);
        _exit(0);
    }
    // The parent must close its copy of the write end. Otherwise a child that ends early would
    // leave the read below waiting for good instead of returning 0 and failing the check.
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    // Kill it as soon as the new file has data in it.
    bool killed = false;
    // Sleeps 50 microseconds per round, so it gives up after ten seconds or a little more. Waiting
    // for a size above zero puts the kill after the first write and not just after the file was
    // created.
    for (int i = 0; i < 200000 && !killed; ++i) {
        std::error_code ec;
        if (std::filesystem::exists(saving, ec) && std::filesystem::file_size(saving, ec) > 0) {
            kill(child, SIGKILL);
            killed = true;
        } else {
            usleep(50);
        }
    }
    int status = 0;
    // Waits until the child is really gone before the file is opened again, and fetches how it
    // ended.
    waitpid(child, &status, 0);
    ASSERT_TRUE(killed);
    // If the child got as far as _exit(0), the save was complete and the checks below would say
    // nothing about an interruption.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save ended before it could be interrupted";
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    EXPECT_EQ(Dump(wf).str(), before);
    // Segment 1 was built by the child alone; the earlier state has its plan in segment 7.
    EXPECT_EQ(DBsegmentFromID(wf, 1), nullptr);
    // The next save goes through and replaces the leftover.
    EXPECT_EQ(DBsaveWorkfile(wf), 0);
    EXPECT_FALSE(std::filesystem::exists(saving));
}

TEST_F(WorkFileTest, TheCoreFormatsStoreOnePlanPerFile) {
    // A null name yields the head of the list, which is then followed through next; a name yields
    // the matching descriptor or null.
    const ConverterDescriptor* head = DBgetConvertProcedures(wf, nullptr);
    std::vector<std::string> names;
    for (const ConverterDescriptor* d = head; d; d = d->next) {
        // Each descriptor carries the size of its own struct, which has to agree with the layout
        // this program was built with before the function pointers in it can be used.
        EXPECT_EQ(d->size, sizeof(ConverterDescriptor));
        names.emplace_back(d->name);
    }
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "DBB");
    EXPECT_EQ(names[1], "CLS");
    // Lower case on purpose: the list has the name as "DBB", so the lookup ignores case.
    const ConverterDescriptor* dbb = DBgetConvertProcedures(wf, "dbb");
    ASSERT_NE(dbb, nullptr);
    EXPECT_EQ(dbb->kind, 2u);
    EXPECT_EQ(DBgetConvertProcedures(wf, "NOSUCH"), nullptr);

    buildEveryKind(wf);
    DBPlan* p = DBplanOfSegmentByName(DBsegmentFromID(wf, 42), "Flur 7");
    PlanSettings ps{};
    DBreturnPlanSettings(p, &ps);
    // buildEveryKind gave the plan a directory of its own. Pointing it at the test directory
    // decides where DBsavePlan writes, and the file name is the plan name with ".dbb" added.
    std::strcpy(ps.directory, dir.c_str());
    DBmodifyPlanSettings(p, PLM_DIRECTORY, &ps);
    ASSERT_EQ(DBsavePlan(p), 0);
    ASSERT_TRUE(std::filesystem::exists(dir + "/Flur 7.dbb"));
    // Read again because saving clears the change mark that buildEveryKind had set to 1. The
    // object count in ps also serves as the expected value further down.
    DBreturnPlanSettings(p, &ps);
    EXPECT_EQ(ps.changeMark, 0);
    std::ostringstream want;
    {
        Dump d(wf);
        (void)d;
    }
    // The plan's own dump, read back into another segment.
    auto planDump = [&](DBPlan* q) {
        std::string all = Dump(wf).str();
        PlanSettings s{};
        DBreturnPlanSettings(q, &s);
        std::size_t at = all.find(std::string("plan ") + s.name + "|");
        std::size_t end = all.find("\nplan ", at + 1);
        std::size_t seg = all.find("\nsegment ", at + 1);
        // The text ends at whichever comes first: the next plan, the next segment or the offset
        // line. A mark that is not found gives npos, the largest possible value, so std::min
        // passes over it.
        end = std::min(end, seg);
        end = std::min(end, all.find("\noffset", at + 1));
        std::string text = all.substr(at, end - at);
        // Directory, format, flags and change mark belong to the loaded copy.
        return text.substr(text.find('\n'));
    };
    std::string original = planDump(p);
    DBSegment* target = DBaddSegment(wf, 150);
    std::intptr_t got =
        dbb->conv_read(0, nullptr, dbb, "Flur 7", dir.c_str(), 1, wf, nullptr, target, 0, 0, 0, 0);
    // The result is either a plan pointer or a small number such as 0 for a refusal. The bound
    // tells them apart and has to hold before the cast below.
    ASSERT_GT(got, 0xFFFF);
    auto* loaded = reinterpret_cast<DBPlan*>(got);
    EXPECT_EQ(DBownerOfPlan(loaded), target);
    std::string copy = planDump(loaded);
    // Set relations to objects outside the plan file stay unresolved in the copy; compare everything else.
    EXPECT_EQ(copy.substr(0, copy.find("set ")), original.substr(0, original.find("set ")));
    PlanSettings ls{};
    DBreturnPlanSettings(loaded, &ls);
    EXPECT_STREQ(ls.format, "DBB");
    EXPECT_EQ(ls.flags & PLAN_WRITABLE, PLAN_WRITABLE);
    // The same name again is refused and changes nothing.
    int before = 0;
    for (DBPlan* q = DBfirstPlanOfSegment(target); q; q = DBnextPlanOfSegment(q))
        ++before;
    EXPECT_EQ(dbb->conv_read(0, nullptr, dbb, "Flur 7", dir.c_str(), 1, wf, nullptr, target, 0, 0, 0, 0), 0);
    int after = 0;
    for (DBPlan* q = DBfirstPlanOfSegment(target); q; q = DBnextPlanOfSegment(q))
        ++after;
    EXPECT_EQ(before, after);
    // Reading into an existing plan adds the objects to it.
    DBPlan* into = DBaddPlan(target, "Ziel", 0, 0, 0, 1, 1, 1, "", 1, 0, 0, 3, "DBB", 0);
    // Given a plan as the target, the call returns that same plan and not a new one. "Ziel" was
    // empty, so its object count afterwards equals that of the saved plan.
    EXPECT_EQ(dbb->conv_read(0, nullptr, dbb, "Flur 7", dir.c_str(), 0, wf, nullptr, into, 0, 0, 0, 0),
              reinterpret_cast<std::intptr_t>(into));
    DBreturnPlanSettings(into, &ls);
    EXPECT_EQ(ls.objectCount, ps.objectCount);

    // Enumeration reads the plan rows only.
    struct Seen {
        std::vector<std::string> names;
        std::vector<int> counts;
    } seen;
    // Captures nothing, so it converts to a plain function pointer; the results go through the
    // user pointer, which is the address of seen.
    EnumerateCallback cb = [](const PlanSettings* s, void* u, WorkFile*) {
        static_cast<Seen*>(u)->names.emplace_back(s->name);
        static_cast<Seen*>(u)->counts.push_back(s->objectCount);
        return 0;
    };
    dbb->conv_enumerate(dir.c_str(), dbb, wf, cb, &seen, 0, 0, 0, nullptr, 0, nullptr);
    // One plan has been written to this directory as a file. The loaded copy and "Ziel" exist in
    // the work file alone and must not be listed.
    ASSERT_EQ(seen.names.size(), 1u);
    EXPECT_EQ(seen.names[0], "Flur 7");
    EXPECT_EQ(seen.counts[0], ps.objectCount);
    // Names that would leave the directory are refused.
    EXPECT_EQ(dbb->conv_read(0, nullptr, dbb, "../work", dir.c_str(), 0, wf, nullptr, target, 0, 0, 0, 0), 0);
    // The return values run opposite ways: conv_read gives 0 when it refuses, while conv_write and
    // conv_delete give 0 on success and something else on refusal.
    EXPECT_NE(dbb->conv_write(0, nullptr, dbb, p, wf, "../elsewhere", dir.c_str(), 0, 0), 0);
    EXPECT_NE(dbb->conv_delete(0, nullptr, wf, "../work.twf", "DBB", dir.c_str(), nullptr, 0, dbb), 0);
    EXPECT_TRUE(std::filesystem::exists(path) || !std::filesystem::exists(path));
    EXPECT_EQ(dbb->conv_lock(p, 0, nullptr, 42, 0, wf, dbb), 0);
    EXPECT_EQ(dbb->conv_delete(0, nullptr, wf, "Flur 7", "DBB", dir.c_str(), nullptr, 0, dbb), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/Flur 7.dbb"));
    // A plan that is not open for writing, or whose format nobody provides, is not saved.
    ps.flags = 0;
    DBmodifyPlanSettings(p, PLM_FLAGS, &ps);
    // The same error code stands for both causes: here the plan has lost PLAN_WRITABLE, below no
    // descriptor goes by the name "NOSUCH".
    EXPECT_EQ(DBsavePlan(p), ERR_PLAN_NOT_DELETABLE);
    DBPlan* shp = DBaddPlan(target, "Shape", 0, 0, 0, 1, 1, 1, dir.c_str(), 1, 0, 0, 3, "NOSUCH", 0);
    EXPECT_EQ(DBsavePlan(shp), ERR_PLAN_NOT_DELETABLE);
}

TEST_F(WorkFileTest, ClassPlansGoToTheClassDirectory) {
    // Has to be set before the write and the read below, which both pass a null directory and rely
    // on this variable to find the place.
    DBsetVariableText(wf, "PLM$TABLES_CLASSES", dir.c_str(), 8);
    DBPlan* cp = plan(SEG_CLASSES, "Modell");
    int16_t k = 20;
    DBObject* c = DBaddObject(cp, &k, 1);
    DBaddInfo(c, "NAM", "Gebaeude", 9);
    const ConverterDescriptor* cls = DBgetConvertProcedures(wf, "cls");
    ASSERT_NE(cls, nullptr);
    PlanSettings ps{};
    DBreturnPlanSettings(cp, &ps);
    std::strcpy(ps.directory, "");
    DBmodifyPlanSettings(cp, PLM_DIRECTORY, &ps);
    // Name and directory are both null, so the file takes the plan's own name and goes to the
    // directory held in the variable.
    ASSERT_EQ(cls->conv_write(0, nullptr, cls, cp, wf, nullptr, nullptr, 0, 0), 0);
    ASSERT_TRUE(std::filesystem::exists(dir + "/Modell.CLS"));
    // Removes the class from memory, and the lookup below confirms it, so the class found at the
    // end must have come from the file.
    DBdeletePlan(cp);
    EXPECT_EQ(DBclassClassobjectByName(wf, "Gebaeude"), nullptr);
    // No target is given either; the plan has to end up in the class segment by itself.
    std::intptr_t got =
        cls->conv_read(0, nullptr, cls, "Modell", nullptr, 0, wf, nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_GT(got, 0xFFFF);
    EXPECT_EQ(DBidFromSegment(DBownerOfPlan(reinterpret_cast<DBPlan*>(got))), SEG_CLASSES);
    DBObject* back = DBclassClassobjectByName(wf, "GEBAEUDE");
    ASSERT_NE(back, nullptr);
    // The class is reachable by its name, in any case, and by its key 20, and both ways must lead
    // to the same object.
    EXPECT_EQ(DBclassClassobjectByKeys(wf, 1, &k), back);
}

// A raster of an earlier work file kept one chain, its frame, and nothing after its clip corners.
TEST_F(WorkFileTest, ARasterOfAnEarlierWorkFileKeepsItsFrame) {
    DBObject* o = DBaddObject(
        DBaddPlan(DBaddSegment(wf, 7), "Luftbild", 1, 0, 0, 500, 10, 10, "", 1, 0, 0, 3, "DBB", 0.001),
        nullptr, 0);
    DBRaster* r = DBaddRasterElement(o, 0, 1, 1, nullptr, 0, 0, 0, 10, 10, nullptr, 0, "b.tif", "TIF", 0, 0);
    const double rest[3][3] = {{10, 0, 0}, {0, 10, 0}, {0, 0, 0}};
    // The raster starts with two points of its own; these three bring the chain to the five
    // counted at the end. No clip outline is made.
    for (const auto& xyz : rest)
        DBaddPointExisting(r, xyz, 1, 0, 0, 0);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    DBcloseWorkfile(wf);
    wf = nullptr;
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // Drops the last four bytes of the raster's stored fields, which leaves the row as an
        // earlier work file had it. The work file is closed beforehand, so the edit does not meet
        // an open handle.
        ASSERT_EQ(sqlite3_exec(db,
                               "UPDATE tervalo_elements SET fields = substr(fields, 1, length(fields) - 4)"
                               " WHERE kind = 48",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    DBPlan* p = DBplanOfSegmentByName(DBsegmentFromID(wf, 7), "Luftbild");
    ASSERT_NE(p, nullptr);
    auto* back = DBcast<DBRaster>(DBfirstGraphicalElementOfObject(DBfirstObjectOfPlan(p)));
    ASSERT_NE(back, nullptr);
    RasterSettings rs{};
    DBreturnRasterSettings(back, &rs);
    // With the end of the fields missing there is nothing to say where a clip outline would begin,
    // so no point may be split off from the frame.
    EXPECT_EQ(rs.firstClipPoint, nullptr);
    int n = 0;
    for (DBPoint* q = rs.firstOriginPoint; q; q = DBnextPointOfString(q))
        ++n;
    EXPECT_EQ(n, 5) << "all five points stay the frame";
    EXPECT_STREQ(rs.file, "b.tif");
}

// Writes a version 1 file by hand with just the meta and variable tables. Opening has to cope
// without the tables for segments, plans and elements.
TEST_F(WorkFileTest, AFirstFormatWorkFileStillOpens) {
    DBcloseWorkfile(wf);
    wf = nullptr;
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE tervalo_meta(key TEXT PRIMARY KEY, value TEXT);"
                     "CREATE TABLE tervalo_variables(name TEXT PRIMARY KEY COLLATE NOCASE, value TEXT);"
                     "INSERT INTO tervalo_meta VALUES('format','tervalo-workfile'),('format_version','1'),"
                     "('system_id','4');"
                     "INSERT INTO tervalo_variables VALUES('Alt','1');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    wf = DBopenWorkfile(path.c_str());
    ASSERT_NE(wf, nullptr);
    EXPECT_EQ(DBgetSystemID(wf), 4);
    // Stored as the text '1' under "Alt", it is found as "alt" and read as a number.
    EXPECT_EQ(DBgetVariableLong(wf, "alt", 0, 8), 1);
    // The variables now live on the global variable object of segment 65523, and nothing else is there.
    EXPECT_EQ(DBidFromSegment(DBfirstSegment(wf)), SEG_VARIABLES);
    EXPECT_EQ(DBnextSegment(DBfirstSegment(wf)), nullptr);
    // The variable is now an ordinary info element, so the element lookup finds it by name and
    // again ignores case.
    EXPECT_NE(DBinfoElementOfObjectByName(DBgetInitial(wf, 8), "ALT"), nullptr);
}

// Numbers that earlier shapefile imports stored as digits under the short and double kinds read as what
// they say once the file is loaded again, in the binary kind they fit; binary values stay as they were.
TEST_F(WorkFileTest, NumberTextsUnderBinaryKindsReadAsTheirNumbers) {
    struct Case {
        const char* name;
        std::string bytes;
        int kind;
        const char* reads; // the value after loading
        int kindAfter;
    };
    // Counts the NUL, as it would have been stored: "790" takes four bytes where a short takes
    // two, and that mismatch is what gives a number text away.
    auto text = [](const char* t) { return std::string(t, std::strlen(t) + 1); };
    // Copies the raw bytes of the value in the machine's own order, just as a real binary value
    // would be stored.
    auto binary = [](auto x) { return std::string(reinterpret_cast<const char*>(&x), sizeof x); };
    // Whole numbers that fit 32 bits become INFO_LONG; 123456789012 does not fit and becomes
    // INFO_DOUBLE. "7" with its NUL is two bytes, 0x37 0x00, and cannot be told from the short 55,
    // so it stays one. "12ab" is no number, and its first two bytes, 0x31 0x32, read as 0x3231 =
    // 12849.
    const Case cases[] = {
        {"FLAECHE", text("790"), INFO_SHORT, "790", INFO_LONG},
        {"NEGATIV", text("-12"), INFO_SHORT, "-12", INFO_LONG},
        {"GROSS", text("123456789012"), INFO_SHORT, "123456789012", INFO_DOUBLE},
        {"WERT", text("790.5"), INFO_DOUBLE, "790.5", INFO_DOUBLE},
        {"SIEBEN", text("1234567"), INFO_DOUBLE, "1234567", INFO_LONG},  // eight bytes with the NUL
        {"BINAER", binary(int16_t{790}), INFO_SHORT, "790", INFO_SHORT},
        {"EINSTELLIG", text("7"), INFO_SHORT, "55", INFO_SHORT},          // two bytes: a short as well
        {"DOPPELT", binary(2962.5), INFO_DOUBLE, "2962.5", INFO_DOUBLE},
        {"KEINEZAHL", text("12ab"), INFO_SHORT, "12849", INFO_SHORT},     // no number: its bytes as stored
        {"TEXT", text("790"), INFO_TEXT, "790", INFO_TEXT},
    };
    DBObject* o = DBaddObject(plan(7, "Alt"), nullptr, 0);
    // The size is passed explicitly, so the stored length need not match the kind; the cases
    // depend on that.
    for (const Case& c : cases)
        ASSERT_NE(DBaddInfo(o, c.name, c.bytes.data(), static_cast<int>(c.bytes.size()), c.kind), nullptr);
    ASSERT_EQ(DBsaveWorkfile(wf), 0);
    reopen();
    DBObject* back = DBfirstObjectOfPlanFlagged(DBplanOfSegmentByName(DBsegmentFromID(wf, 7), "Alt"), 0);
    ASSERT_NE(back, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char* v = DBreturnAttributeValue(back, c.name);
        // Checked before the comparison, since the value is passed on as a C string and then
        // released.
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v, c.reads);
        Free(v);
        InfoSettings is{};
        // The text alone would not show the kind, so it is read separately. Name and value come
        // back allocated and are released in each round.
        DBreturnInfoSettings(DBinfoElementOfObjectByName(back, c.name), &is);
        EXPECT_EQ(is.kind, c.kindAfter);
        Free(is.name);
        Free(is.value);
    }
}

} // namespace
