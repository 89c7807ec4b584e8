// The "RUZ" converter on a work file: save, load, list, change, export and delete plans.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "enumerate.h"

namespace {

// Message text gathered from the library through hook, shared by all tests in the process. SetUp
// empties it, and a test empties it again just before a call whose messages it checks; otherwise
// text from an earlier step could satisfy a later search.
std::string captured;
// Appends by length, so a piece of text may hold zero bytes or lack a terminator. The user pointer
// is not needed because the buffer is global.
void hook(void*, int, const char* text, std::size_t n) {
    captured.append(text, n);
}

// Gives each test its own temporary folder, session and work file. The tests reach the converter
// through the function pointers of the descriptor d, so they exercise the plug-in as the host
// program would. Plans made here belong to the work file and go away with it.
class RuzConverter : public ::testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but TearDown still runs. That is why session
    // starts as null and TearDown tests it.
    void SetUp() override {
        // The plug-in is loaded once per process, while the fixture object is made anew for each
        // test. The mark is set after both checks have passed, so a failed load is tried again by
        // the next test.
        static bool loaded = false;
        if (!loaded) {
            const char* dir = std::getenv("TERVALO_PLUGINS");
            ASSERT_NE(dir, nullptr);
            ASSERT_EQ(SYSloadLibrary((std::string(dir) + "/libhdfconv.so").c_str()), 0);
            loaded = true;
        }
        // Must be a writable array: mkdtemp replaces the six X characters in place with the name
        // it created.
        char tmpl[] = "/tmp/tervalo-ruzconv-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // A session, so that messages come from the message store.
        session = PelmarPC_Init((dir + "/work.twf").c_str(), nullptr, 0, 0);
        ASSERT_NE(session, nullptr);
        wf = session->root;
        ASSERT_NE(wf, nullptr);
        // The descriptor is looked up by its format name, so this fails unless the plug-in loaded
        // above has registered "RUZ".
        d = DBgetConvertProcedures(wf, "RUZ");
        ASSERT_NE(d, nullptr);
        // Drops what the previous test left in the global buffer. The hook is installed last, so
        // messages from opening the session are not collected.
        captured.clear();
        IOsetOutputHook(hook, nullptr);
    }
    void TearDown() override {
        // The hook goes first, so output from closing the session does not reach the buffer. The
        // folder is removed after the session ends because the work file lies in it.
        IOsetOutputHook(nullptr, nullptr);
        if (session) PelmarPC_Exit(session, 0);
        std::filesystem::remove_all(dir);
    }
    // Makes a plan of scale 500 and version 1 whose home is the temporary folder. A save in place
    // therefore writes dir/name.RUZ and raises the version to 2, the number several tests expect.
    DBPlan* newPlan(int segment, const char* name) {
        DBSegment* s = DBaddSegment(wf, segment);
        return DBaddPlan(s, name, 1, 0, 0, 500, 1000, 1000, (dir + "/").c_str(), 1, 0, 0, 3, "RUZ", 0.001);
    }
    // One object with an element of every kind the work file holds.
    DBObject* fillObject(DBPlan* p, int n) {
        int16_t keys[] = {static_cast<int16_t>(n), 77};
        // The identifier pair is (0x40000005, n): the first half is the same for all objects made
        // here, the second tells them apart. The round-trip test expects 0x40000005 and 1 for the
        // first object.
        DBObject* o = DBaddTempObject(p, keys, 2, static_cast<uint32_t>(n), 0x40000000u | 5u);
        EXPECT_NE(o, nullptr);
        DBaddInfo(o, "Name", "Müller & Söhne", -1, 1);
        int16_t sh = -12;
        DBaddInfo(o, "Short", &sh, 2, 3);
        // Above 2147483647, the largest signed 32-bit value, so a reader or writer going through a
        // signed integer would return something else.
        uint32_t ul = 4000000000u;
        DBaddInfo(o, "ULong", &ul, 4, 6);
        // Five bytes: a, zero, b, a double quote and a backslash. The length must be given, as a
        // string length would stop after the first byte. The quote and the backslash test that
        // quoted text in the file is escaped.
        DBaddInfo(o, "Blob", "a\0b\"\\", 5, 2);
        DBString* s = DBaddString(o, 1, 10, 20);
        double a[3] = {1.25, 2.5, 0}, b[3] = {3, 4, 5.5};
        DBPoint* pa = DBaddPointExisting(s, a, 1, 3, 2, 1);
        DBaddPointExisting(s, b, 4, 0, 0, 1);
        // The length of a text record counts the terminator: five letters and the zero make 6. The
        // records sit on the first point and on the string, so the test can tell whether each
        // comes back at its own owner.
        DBaddInformationRecord(pa, "PR", "punkt", 6);
        DBaddInformationRecord(s, "SR", "linie", 6);
        DBaddText(o, 5, 10, 20, 0, 30.0f, 0.0f, 6, 2, 300, 0, "Zeile \"1\" €", nullptr, 0, 1);
        DBaddSymbol(o, 42, 7, 8, 0, 90.0f, 2.0f);
        double pe[3] = {1, 2, 3};
        DBaddPointElement(o, pe, 3, 9, 17, 1);
        DBSet* set = DBaddSet(o, "Gruppe", 0);
        // Refers to a member by its identifier pair. No object made here has the first half
        // 0x40000001, so the set must keep the bare reference without resolving it.
        DBaddMemberElement(nullptr, set, 0x40000001u, 99);
        return o;
    }
    // Without a directory the plan is saved in place: its version goes up by one and the former
    // file may become a backup. With a directory a copy is written there and the version stays.
    // Returns 0 on success, otherwise an error code.
    std::intptr_t save(DBPlan* p, const char* directory = nullptr, int argc = 0, char** argv = nullptr) {
        return d->conv_write(argc, argv, d, p, wf, nullptr, directory, 0, 0);
    }
    // Reads from the temporary folder without asking for changes. The converter returns the plan
    // pointer as an integer, so a failed read arrives here as nullptr. With a target, the objects
    // go into that plan instead of a new one.
    DBPlan* load(const char* name, DBItem* target = nullptr, int flags = 0) {
        return reinterpret_cast<DBPlan*>(
            d->conv_read(0, nullptr, d, name, dir.c_str(), 0, wf, nullptr, target, flags, 0, 0, 0));
    }
    // Opened in binary so that gzip bytes and line ends arrive unchanged. A file that cannot be
    // opened gives an empty string, not an error.
    std::string fileText(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string dir;
    SessionRecord* session = nullptr;
    WorkFile* wf = nullptr;
    const ConverterDescriptor* d = nullptr;
};

// Walks the object chain instead of asking the plan for its count, so the result is the number of
// objects a caller can really reach.
int countObjects(DBPlan* p) {
    int n = 0;
    for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
        ++n;
    return n;
}

// Returns the record's text, or "none" when the plan has no such record, which keeps a missing
// record apart from an empty one. The buffer is zeroed and one byte larger than the length passed
// in, so the text is terminated.
std::string compressRecord(DBPlan* p) {
    DBInfoRecord* r = DBfindInformationRecord(p, "COMPRESS");
    if (!r) return "none";
    char v[16] = "";
    int n = 15;
    DBreturnInformationRecord(r, nullptr, nullptr, v, &n);
    return v;
}

} // namespace

// Saves two filled objects, deletes the plan and reads it back from the file. The object count
// covers both; the fields are checked in detail on the first object, against the values set in
// fillObject.
TEST_F(RuzConverter, SaveAndLoadKeepEveryElement) {
    DBPlan* p = newPlan(20, "Mitte");
    ASSERT_NE(p, nullptr);
    fillObject(p, 1);
    fillObject(p, 2);
    DBaddInformationRecord(p, "CRS", "EPSG::25832", 12);
    ASSERT_EQ(save(p), 0);
    std::string path = dir + "/Mitte.RUZ";
    ASSERT_TRUE(std::filesystem::exists(path));
    std::string bytes = fileText(path);
    EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b"); // no COMPRESS record: gzip
    // The plan has to leave the work file before the read: a plan that is already loaded is not
    // made a second time, and what is compared below must come from the file.
    DBdeletePlan(p);

    DBPlan* q = load("Mitte");
    ASSERT_NE(q, nullptr);
    PlanSettings ps{};
    DBreturnPlanSettings(q, &ps);
    EXPECT_STREQ(ps.name, "Mitte");
    EXPECT_EQ(ps.version, 2); // saved in place: the next version
    EXPECT_DOUBLE_EQ(ps.scale, 500);
    EXPECT_EQ(DBidFromSegment(DBownerOfPlan(q)), 20);
    // The saved plan had no COMPRESS record. The reader adds one that states how the file was
    // stored, so the next save keeps the form.
    EXPECT_EQ(compressRecord(q), "1");
    EXPECT_NE(DBfindInformationRecord(q, "CRS"), nullptr);
    ASSERT_EQ(countObjects(q), 2);
    DBObject* o = DBfirstObjectOfPlan(q);
    ObjectSettings os{};
    DBreturnObjectSettings(o, &os);
    EXPECT_EQ(os.idFirst, 0x40000005u);
    EXPECT_EQ(os.idSecond, 1u);
    int16_t keys[10];
    // Capacity on the way in, number of keys on the way out.
    int kc = 10;
    DBreturnObjectKeys(o, &kc, keys);
    ASSERT_EQ(kc, 2);
    EXPECT_EQ(keys[1], 77);
    InfoSettings is{};
    DBInfo* name = DBinfoElementOfObjectByName(o, "Name");
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(DBreturnInfoSettings(name, &is, 2), 0);
    EXPECT_STREQ(static_cast<char*>(is.value), "Müller & Söhne");
    // With this call the name and the value are allocated for the caller, who has to give both
    // back with Free.
    Free(is.name);
    Free(is.value);
    // The getter is unsigned: -12 arrives as 65524, and the cast to 16 signed bits turns it back
    // into -12.
    EXPECT_EQ(static_cast<int16_t>(DBinfoElementOfObjectByNameAsUSHORT(o, "Short")), -12);
    EXPECT_EQ(DBinfoElementOfObjectByNameAsULONG(o, "ULong"), 4000000000u);
    DBInfo* blob = DBinfoElementOfObjectByName(o, "Blob");
    ASSERT_NE(blob, nullptr);
    InfoSettings bs{};
    DBreturnInfoSettings(blob, &bs, 2);
    // The length is checked before the bytes, since a blob cut off at its embedded zero would have
    // length 1.
    EXPECT_EQ(bs.valueLength, 5u);
    EXPECT_EQ(std::memcmp(bs.value, "a\0b\"\\", 5), 0);
    Free(bs.name);
    Free(bs.value);
    DBString* s = DBfirstStringElementOfObject(o);
    ASSERT_NE(s, nullptr);
    StringSettings ss{};
    DBreturnStringSettings(s, &ss);
    EXPECT_EQ(ss.dky, 10);
    EXPECT_EQ(ss.dka, 20);
    EXPECT_NE(DBfindInformationRecord(s, "SR"), nullptr);
    DBPoint* pt = DBfirstPointOfString(s);
    PointSettings p1{};
    DBreturnPointSettings(pt, &p1);
    EXPECT_DOUBLE_EQ(p1.x, 1.25);
    EXPECT_EQ(p1.linkCode, 1);
    EXPECT_EQ(p1.pointSymbol, 3);
    EXPECT_EQ(p1.pointClass, 2);
    EXPECT_NE(DBfindInformationRecord(pt, "PR"), nullptr);
    PointSettings p2{};
    // The second point carries a height of 5.5 and link code 4 where the first has 0 and 1, so
    // values carried over from one point to the next would show.
    DBreturnPointSettings(DBnextPointOfString(pt), &p2);
    EXPECT_DOUBLE_EQ(p2.z, 5.5);
    EXPECT_EQ(p2.linkCode, 4);
    DBText* t = DBfirstTextElementOfObject(o);
    ASSERT_NE(t, nullptr);
    char text[100];
    DBreturnTextString(t, text, sizeof text);
    EXPECT_STREQ(text, "Zeile \"1\" €");
    TextSettings ts{};
    DBreturnTextSettings(t, &ts);
    EXPECT_EQ(ts.dky, 5);
    EXPECT_EQ(ts.dka, 6);
    EXPECT_EQ(ts.font, 2);
    EXPECT_EQ(ts.size, 300);
    EXPECT_FLOAT_EQ(ts.angle, 30.0f);
    EXPECT_DOUBLE_EQ(ts.x, 10);
    SymbolSettings sy{};
    DBreturnSymbolSettings(DBfirstSymbolElementOfObject(o), &sy);
    EXPECT_EQ(sy.number, 42);
    EXPECT_FLOAT_EQ(sy.scale, 2.0f);
    EXPECT_FLOAT_EQ(sy.angle, 90.0f);
    PointelementSettings pes{};
    DBreturnPointelementSettings(DBfirstPointElementOfObject(o), &pes);
    EXPECT_EQ(pes.icon, 9);
    EXPECT_EQ(pes.sizeAndReference, 17);
    EXPECT_DOUBLE_EQ(pes.z, 3);
    DBSet* set = DBfirstSetElementOfObject(o);
    ASSERT_NE(set, nullptr);
    SetSettings sets{};
    DBreturnSetSettings(set, &sets);
    EXPECT_STREQ(sets.name, "Gruppe");
    SetRelation rel[4];
    // The call returns the number of members it stored; the last argument is the room in the
    // array.
    ASSERT_EQ(DBreturnSetMembers(set, rel, 4), 1);
    EXPECT_EQ(rel[0].idFirst, 0x40000001u);
    EXPECT_EQ(rel[0].idSecond, 99u);
}

// A plan file's strings come into the work file as the core makes them point by point: strings of every
// length (one longer than a read's chunk of text), with and without heights, symbols, classes, arcs and
// records of their own, in every form of a position line.
TEST_F(RuzConverter, StringsComeInAsTheCoreMakesThemPointByPoint) {
    // What one point must look like after the read. Value initialisation gives height 0, symbol 0,
    // class 0 and an empty record, which is what holds when the line does not mention them.
    struct Want {
        double xyz[3];
        int link, symbol, pointClass;
        std::string record;
    };
    std::vector<std::vector<Want>> strings;
    // The header names a box of 0 to 1000, yet the points lie far outside it, with x from
    // -200000.5 and y up to 5500000.25. The object boxes compared at the end therefore have to
    // come from the points.
    std::string text = "Begin Plan\n Resolution=0.001\n Xlow=0\n Ylow=0\n Xhigh=1000\n Yhigh=1000\n"
                       " Textscale=500\n ID=0\n Typ=31\n Segment=31\n Version=1\n Name=\"Punkte\"\n";
    // The position in this list, counted from 1, is the string's kind and decides what its lines
    // may hold: heights on even kinds, symbols from 3 on, classes from 5 on. The long string is
    // number 8, so it has all of them.
    const int lengths[] = {1, 2, 3, 5, 10, 17, 64, 12000, 4};
    const char* links = "LRCP";
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so each run builds the same file.
    // Unsigned arithmetic wraps at 32 bits. The low 8 bits, which repeat soonest, are dropped, and
    // results lie between 0 and 65535.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    int kind = 0;
    for (int length : lengths) {
        ++kind;
        text += "Begin Object\nKeys=( " + std::to_string(kind) + " 1)\nBegin String\nDKY=1\nDKA=0\n";
        std::vector<Want> pts;
        for (int i = 0; i < length; ++i) {
            Want w{};
            char x[32], y[32], z[32];
            // The number is written as text first, and the expected value is parsed from that
            // text. The steps are multiples of 1/8 for x and 1/16 for y, so three and four
            // decimals lose nothing, and the exact comparisons below are justified.
            std::snprintf(x, sizeof x, "%.3f", next() * 7.125 - 200000.5);
            std::snprintf(y, sizeof y, "%.4f", next() * -3.0625 + 5500000.25);
            w.xyz[0] = std::strtod(x, nullptr);
            w.xyz[1] = std::strtod(y, nullptr);
            std::string line = std::string("=(") + x + "," + y;
            // Heights on the strings of even kind, now and then a height of 0 among them.
            if (kind % 2 == 0) {
                std::snprintf(z, sizeof z, "%.2f", next() % 5 ? next() * 0.25 : 0.0);
                w.xyz[2] = std::strtod(z, nullptr);
                line += std::string(",") + z;
            }
            // Link code 3 is expected both when the line has no LINK and when it says LINK=P. The
            // first point of a string is always written without one.
            w.link = 3;
            // About one later point in eight goes without LINK. Of the rest most get L, and about
            // one in six draws from all four letters.
            if (i > 0 && next() % 8) {
                char c = next() % 6 ? 'L' : links[next() % 4];
                w.link = c == 'L' ? 1 : c == 'R' ? 2 : c == 'C' ? 4 : 3;
                line += std::string(",LINK=") + c;
            }
            if (kind >= 3 && next() % 3 == 0) {
                // Ranges from -100 to 39899, so some values pass the 16-bit limit of 32767. A
                // 39899 in the file is expected back as 39899 - 65536 = -25637.
                w.symbol = static_cast<int>(next() % 40000) - 100;
                line += ",SYM=" + std::to_string(w.symbol);
            }
            if (kind >= 5 && next() % 4 == 0) {
                // Ranges from 0 to 299, beyond the 8 bits kept. A class of 299 is expected back as
                // 299 - 256 = 43.
                w.pointClass = static_cast<int>(next() % 300);
                line += ",CLASS=" + std::to_string(w.pointClass);
            }
            line += ")";
            // Picks how the position is written: 0 a block with its own record, 1 a line with
            // blanks around the commas and a comment line after it, other odd numbers the short
            // "K" and other even numbers "Position". The one-point string has no block form and
            // writes a plain "Position" for 0.
            int form = static_cast<int>(next() % 16);
            if (form == 0 && kind != 1) {
                // The point's index is part of the text, so a record attached to the wrong point
                // of the string is noticed.
                w.record = "Punkt " + std::to_string(i);
                text += "Begin Position\nPosition" + line + "\nBegin InfoRecord\nName=\"PR\"\nWert=\"" +
                        w.record + "\"\nEnd InfoRecord\nEnd Position\n";
            } else if (form == 1) {
                std::string spaced;
                for (char c : line)
                    spaced += c == ',' ? std::string(" , ") : std::string(1, c);
                text += "Position " + spaced + "\n! dazwischen\n";
            } else {
                text += (form % 2 ? "K" : "Position") + line + "\n";
            }
            // The file holds the symbol and class as written; the work file holds 16 and 8 bits of them.
            w.symbol = static_cast<int16_t>(w.symbol);
            // Cut down after the line was written, so the file keeps the full number while the
            // expectation holds the stored one.
            w.pointClass = static_cast<uint8_t>(w.pointClass);
            pts.push_back(w);
        }
        text += "End String\nEnd Object\n";
        strings.push_back(pts);
    }
    text += "End Plan\n";
    // 524288 bytes. Should the generator ever produce less, the test stops here instead of passing
    // without the large file it is meant to read.
    ASSERT_GT(text.size(), std::size_t{1} << 19);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the read. It is plain text: the reader takes both plain and gzip files.
    std::ofstream(dir + "/Punkte.RUZ", std::ios::binary) << text;

    DBPlan* read = load("Punkte");
    ASSERT_NE(read, nullptr) << captured;
    // The same strings made point by point.
    DBPlan* byPoint = newPlan(32, "Einzeln");
    for (const auto& pts : strings) {
        // Each string gets its own object, as in the file, so the two plans can be walked in step.
        // The 1 and 0 match the DKY and DKA lines written above.
        DBString* s = DBaddString(DBaddObject(byPoint, nullptr, 0), 1, 1, 0);
        for (const Want& w : pts) {
            DBPoint* p = DBaddPointExisting(s, w.xyz, w.link, w.symbol, w.pointClass, 1);
            ASSERT_NE(p, nullptr);
            if (!w.record.empty())
                DBaddInformationRecord(p, "PR", w.record.c_str(), static_cast<int>(w.record.size()) + 1);
        }
    }
    // Gives "-" for a point without the record, so a missing record and an empty one do not
    // compare equal.
    auto recordOf = [](DBPoint* p) {
        DBInfoRecord* r = DBfindInformationRecord(p, "PR");
        if (!r) return std::string("-");
        char v[64] = "";
        int n = 63;
        DBreturnInformationRecord(r, nullptr, nullptr, v, &n);
        return std::string(v);
    };
    DBObject* o = DBfirstObjectOfPlan(read);
    DBObject* q = DBfirstObjectOfPlan(byPoint);
    // Three sequences advance together: the expectations, the objects read and the objects made
    // point by point. The null checks come first, so a chain that is too short ends the test
    // instead of being followed further.
    for (std::size_t k = 0; k < strings.size(); ++k, o = DBnextObjectOfPlan(o), q = DBnextObjectOfPlan(q)) {
        ASSERT_NE(o, nullptr);
        ASSERT_NE(q, nullptr);
        DBPoint* a = DBfirstPointOfString(DBfirstStringElementOfObject(o));
        DBPoint* b = DBfirstPointOfString(DBfirstStringElementOfObject(q));
        for (std::size_t i = 0; i < strings[k].size();
             ++i, a = DBnextPointOfString(a), b = DBnextPointOfString(b)) {
            SCOPED_TRACE("string " + std::to_string(k) + ", point " + std::to_string(i));
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            PointSettings pa{}, pb{};
            ASSERT_EQ(DBreturnPointSettings(a, &pa), 0);
            ASSERT_EQ(DBreturnPointSettings(b, &pb), 0);
            const Want& w = strings[k][i];
            // Exact equality is intended for the coordinates: both sides come from the same
            // decimal text, so a reader that rounds differently in the last bit fails here.
            EXPECT_EQ(pa.x, w.xyz[0]);
            EXPECT_EQ(pa.y, w.xyz[1]);
            EXPECT_EQ(pa.z, w.xyz[2]);
            EXPECT_EQ(pa.linkCode, w.link);
            EXPECT_EQ(pa.pointSymbol, w.symbol);
            EXPECT_EQ(pa.pointClass, w.pointClass);
            // Compares the bytes of x, y and z in one go, which relies on the three standing next
            // to each other in PointSettings. Unlike ==, this also tells 0.0 from -0.0.
            EXPECT_EQ(std::memcmp(&pa.x, &pb.x, 3 * sizeof(double)), 0);
            EXPECT_EQ(pa.dimension, pb.dimension);
            EXPECT_EQ(pa.linkCode, pb.linkCode);
            EXPECT_EQ(pa.pointSymbol, pb.pointSymbol);
            EXPECT_EQ(pa.pointClass, pb.pointClass);
            // Identifiers are compared with the other plan and not with fixed numbers: points that
            // are read must be numbered just as the core numbers them when they are added singly.
            EXPECT_EQ(pa.idFirst, pb.idFirst);
            EXPECT_EQ(pa.idSecond, pb.idSecond);
            EXPECT_EQ(pa.infoRecordCount, pb.infoRecordCount);
            EXPECT_EQ(recordOf(a), w.record.empty() ? "-" : w.record);
        }
        // The chain must end where the expectations end; the loop itself would not notice surplus
        // points.
        EXPECT_EQ(a, nullptr);
        ObjectSettings ea{}, eb{};
        DBreturnObjectSettings(o, &ea);
        DBreturnObjectSettings(q, &eb);
        // The box of each object has to match as well, since a reader that builds strings in bulk
        // must still extend it by each point.
        EXPECT_EQ(ea.xmin, eb.xmin);
        EXPECT_EQ(ea.ymin, eb.ymin);
        EXPECT_EQ(ea.xmax, eb.xmax);
        EXPECT_EQ(ea.ymax, eb.ymax);
    }
    EXPECT_EQ(o, nullptr);
}

// The points of a chain as "x,y" texts.
std::vector<std::string> chainText(DBPoint* first) {
    std::vector<std::string> out;
    for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps);
        char t[64];
        // Six significant digits are enough for the small whole numbers used here, which print
        // without decimals, as in "40,20". A null first point gives an empty list.
        std::snprintf(t, sizeof t, "%g,%g", ps.x, ps.y);
        out.emplace_back(t);
    }
    return out;
}

// A raster's frame goes as the clip corners (two, or six after a transformation) and its clip outline in
// the Origin block; both come back as they were. A frame the format cannot hold goes as its box.
TEST_F(RuzConverter, ARasterKeepsItsFrameAndItsClipOutline) {
    DBPlan* p = newPlan(21, "Bild");
    DBObject* o = DBaddObject(p, nullptr, 0);
    DBRaster* six =
        DBaddRasterElement(o, 0, 1, 1, nullptr, 128, 0, 0, 40, 20, nullptr, 0, "a.tif", "TIF", 0, 0);
    // Starts at the second corner and moves on to each inserted point, so the four new corners
    // follow the first two in the order of the array. Staying on the same point would reverse
    // them.
    DBPoint* at = DBnextPointOfString(DBfirstPointOfString(six));
    const double corners[4][2] = {{1, 21}, {41, 22}, {42, 1}, {2, 0}};
    for (const auto& c : corners) {
        double xyz[3] = {c[0], c[1], 0};
        at = DBinsertPoint(at, xyz, 3, 0, 0, 1);
    }
    // Read before they are changed, so the fields not set below go back with the values they had.
    RasterSettings rs{};
    DBreturnRasterSettings(six, &rs);
    // A clip box from (5,5) to (30,15) with an outline asked for. The outline comes back as five
    // points because the first corner is repeated to close it.
    rs.x1 = 5, rs.y1 = 5, rs.x2 = 30, rs.y2 = 15, rs.makeOutline = 1;
    DBmodifyRasterSettings(six, RM_CLIP, &rs);
    DBRaster* plain =
        DBaddRasterElement(o, 0, 1, 1, nullptr, 0, 3, 4, 5, 6, nullptr, 0, "b.tif", "TIF", 0, 0);
    // The third point gives the frame a shape the format has no form for, so its box is stored.
    // From (3,4), (5,6) and (7,2) the smallest x and y are 3 and 2 and the largest 7 and 6, hence
    // "3,2" and "7,6" below.
    double extra[3] = {7, 2, 0};
    DBaddPointExisting(plain, extra, 1, 0, 0, 0);
    ASSERT_EQ(save(p), 0);
    DBdeletePlan(p);

    DBPlan* q = load("Bild");
    ASSERT_NE(q, nullptr);
    DBObject* back = DBfirstObjectOfPlan(q);
    ASSERT_NE(back, nullptr);
    // The elements come back in the order they were added, so the first is the frame with six
    // corners and the next one the frame with the extra point.
    auto* r1 = DBcast<DBRaster>(DBfirstGraphicalElementOfObject(back));
    ASSERT_NE(r1, nullptr);
    auto* r2 = DBcast<DBRaster>(DBnextGraphicalElementOfObject(r1));
    ASSERT_NE(r2, nullptr);
    DBreturnRasterSettings(r1, &rs);
    EXPECT_EQ(chainText(rs.firstOriginPoint),
              (std::vector<std::string>{"0,0", "40,20", "1,21", "41,22", "42,1", "2,0"}));
    EXPECT_EQ(chainText(rs.firstClipPoint),
              (std::vector<std::string>{"5,5", "30,5", "30,15", "5,15", "5,5"}));
    DBreturnRasterSettings(r2, &rs);
    EXPECT_EQ(chainText(rs.firstOriginPoint), (std::vector<std::string>{"3,2", "7,6"}));
    // No clip was set on this raster, so the read must not make an outline for it.
    EXPECT_EQ(rs.firstClipPoint, nullptr);
}

// A value of "0" makes the save write plain text. On reading, the record is set by how the file is
// really stored, so a file whose own record says otherwise is corrected.
TEST_F(RuzConverter, CompressRecordDecidesTheOutputAndFollowsTheFile) {
    DBPlan* p = newPlan(21, "Plain");
    fillObject(p, 1);
    DBaddInformationRecord(p, "COMPRESS", "0", 2);
    ASSERT_EQ(save(p), 0);
    std::string bytes = fileText(dir + "/Plain.RUZ");
    // A search from the end limited to position 0 is a test for "starts with".
    EXPECT_EQ(bytes.rfind("Begin Plan\n", 0), 0u);
    EXPECT_NE(bytes.find("Version=2\n"), std::string::npos);
    EXPECT_NE(bytes.find("Wert=\"2\""), std::string::npos); // ".LimitVersion" carries the new version
    DBdeletePlan(p);
    DBPlan* q = load("Plain");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(compressRecord(q), "0");
    DBdeletePlan(q);
    // A plain file without the record gets none; a "1" on a plain file becomes "0".
    std::string text = bytes;
    // The pattern is 24 characters long: 15 for the name, 1 for the line end and 8 for the value.
    // The replacement has the same length, so a single digit changes in the file.
    std::size_t at = text.find("Name=\"COMPRESS\"\nWert=\"0\"");
    ASSERT_NE(at, std::string::npos);
    std::ofstream(dir + "/One.RUZ", std::ios::binary)
        << text.replace(at, 24, "Name=\"COMPRESS\"\nWert=\"1\"");
    q = load("One");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(compressRecord(q), "0");
    DBdeletePlan(q);
}

TEST_F(RuzConverter, BackupGenerationsAndWritingElsewhere) {
    DBPlan* p = newPlan(22, "Gen");
    fillObject(p, 1);
    // Up to three generations may be kept. The first of the three saves finds nothing to set aside
    // and the next two each keep the former file, hence two backups; the version goes from 1 to 4.
    DBsetVariableLong(wf, "SYSTEM.fileGenerations", 3, 8);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(save(p), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/Gen.RUZ"));
    int backups = 0;
    // Counts names that begin with "Gen." but do not end in ".RUZ", so it does not depend on how
    // the backups are numbered.
    for (auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("Gen.", 0) == 0 && e.path().extension() != ".RUZ") ++backups;
    EXPECT_EQ(backups, 2);
    PlanSettings ps{};
    DBreturnPlanSettings(p, &ps);
    EXPECT_EQ(ps.version, 4);
    std::filesystem::create_directory(dir + "/other");
    ASSERT_EQ(save(p, (dir + "/other").c_str()), 0);
    DBreturnPlanSettings(p, &ps);
    EXPECT_EQ(ps.version, 4); // not in place: the version stays
    EXPECT_TRUE(std::filesystem::exists(dir + "/other/Gen.RUZ"));
    // An output that cannot be opened: 415 and the old file untouched.
    EXPECT_EQ(save(p, (dir + "/missing/dir").c_str()), ERR_OPEN_INPUT);
}

// A file that breaks off in an error must leave no plan behind, and the message must name the file
// and the line. "Begin Unsinn" is the twelfth line of the text written here, hence the search for
// 12.
TEST_F(RuzConverter, BadFilesLoadNothingAndSayWhere) {
    std::ofstream(dir + "/Bad.RUZ")
        << "Begin Plan\n Xlow=0\n Ylow=0\n Xhigh=1\n Yhigh=1\n Textscale=1\n Typ=4\n"
           " Version=1\n Name=\"Bad\"\n Segment=4\nBegin Object\nBegin Unsinn\n";
    struct utimbuf u {};
    // Sets the file's time ten minutes back, so the reader does not meet it as one that has just
    // been written.
    u.actime = u.modtime = time(nullptr) - 600;
    utime((dir + "/Bad.RUZ").c_str(), &u);
    EXPECT_EQ(load("Bad"), nullptr);
    // The segment may be missing altogether or exist without a plan; both count as nothing loaded,
    // and the first has to be tested before its plans are asked for.
    EXPECT_EQ(DBsegmentFromID(wf, 4) ? DBfirstPlanOfSegment(DBsegmentFromID(wf, 4)) : nullptr, nullptr);
    EXPECT_NE(captured.find("12"), std::string::npos) << captured;
    EXPECT_NE(captured.find("Bad.RUZ"), std::string::npos) << captured;
    EXPECT_EQ(captured.find("restarting"), std::string::npos);
    captured.clear();
    EXPECT_EQ(load("Fehlt"), nullptr);
    EXPECT_NE(captured.find("Fehlt.RUZ"), std::string::npos) << captured;
    // A name that leads out of the given folder yields no plan.
    EXPECT_EQ(load("../etc/passwd"), nullptr);
}

// Reads a stored plan into one that already exists, with another name and in another segment. The
// call must return that same plan, and the object without keys arrives along with the one that has
// them.
TEST_F(RuzConverter, LoadIntoAGivenPlanWithAKeyFilter) {
    DBPlan* p = newPlan(23, "Quelle");
    fillObject(p, 1);
    DBaddObject(p, nullptr, 0); // without keys
    ASSERT_EQ(save(p), 0);
    DBPlan* target = newPlan(24, "Ziel");
    // The source plan is still loaded at this point. That does not stop the read, since the
    // objects go into the target and no second "Quelle" has to be made.
    std::intptr_t r = d->conv_read(0, nullptr, d, "Quelle", dir.c_str(), 0, wf, nullptr, target, 0, 0, 0, 0);
    EXPECT_EQ(reinterpret_cast<DBPlan*>(r), target);
    EXPECT_EQ(countObjects(target), 2);
}

// Follows two stored plans through listing, changing, exporting and deleting. The steps build on
// each other: the change raises the version to 3, the export starts from the changed plan, and the
// deletions remove the files made before.
TEST_F(RuzConverter, EnumerateApplyExportAndDelete) {
    DBPlan* p = newPlan(25, "Liste");
    DBObject* a = fillObject(p, 1);
    DBObject* b = fillObject(p, 2);
    ASSERT_EQ(save(p), 0);
    DBPlan* e = newPlan(25, "Leer");
    ASSERT_EQ(save(e), 0);
    struct Seen {
        std::vector<std::string> names;
        std::vector<int> versions;
    } seen;
    // Captures nothing, so it converts to the plain function pointer the converter expects; the
    // results travel through the user pointer. Returning 0 lets the listing go on to the next
    // plan.
    auto cb = [](const PlanSettings* s, void* u, WorkFile*) {
        static_cast<Seen*>(u)->names.push_back(s->name);
        static_cast<Seen*>(u)->versions.push_back(s->version);
        return 0;
    };
    d->conv_enumerate(dir.c_str(), d, wf, cb, &seen, 0, 0, 0, nullptr, 0, nullptr);
    // "Leer" comes first although it was saved last: the list is in the order of the names, not of
    // the saves.
    EXPECT_EQ(seen.names, (std::vector<std::string>{"Leer", "Liste"})); // empty plans are listed too
    EXPECT_EQ(seen.versions, (std::vector<int>{2, 2}));
    // Asked for the object count, the files are read whole and their objects counted; the box comes along.
    struct Counted {
        std::vector<long> objects;
        std::vector<double> xmax;
    } counted;
    auto count = [](const PlanSettings* s, void* u, WorkFile*) {
        static_cast<Counted*>(u)->objects.push_back(s->objectCount);
        static_cast<Counted*>(u)->xmax.push_back(s->xmax);
        return 0;
    };
    d->conv_enumerate(dir.c_str(), d, wf, count, &counted, 0, ENUM_OBJECT_COUNT, 0, nullptr, 0, nullptr);
    // Same order as above, so the 0 belongs to "Leer" and the 2 to "Liste"; index 1 is used for
    // the box below for the same reason.
    EXPECT_EQ(counted.objects, (std::vector<long>{0, 2}));
    PlanSettings box{};
    DBreturnPlanSettings(p, &box);
    ASSERT_EQ(counted.xmax.size(), 2u);
    EXPECT_DOUBLE_EQ(counted.xmax[1], box.xmax);

    // Apply: remove object 1, change object 2 (it loses its text), an unknown object changes nothing.
    DBdeleteElement(DBfirstTextElementOfObject(b));
    // Code 3 removes the stored object and 2 replaces it by its present state in the work file;
    // the pair with a null object ends the list. The objects must still exist during the call, so
    // the plan is deleted afterwards.
    ApplyOperation ops[] = {{3, a}, {2, b}, {0, nullptr}};
    PlanSettings ps{};
    DBreturnPlanSettings(p, &ps);
    EXPECT_EQ(d->conv_apply(0, nullptr, d, &ps, 0, ops, 0, wf), 0);
    DBdeletePlan(p);
    DBPlan* q = load("Liste");
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(countObjects(q), 1);
    EXPECT_EQ(DBfirstTextElementOfObject(DBfirstObjectOfPlan(q)), nullptr);
    PlanSettings qs{};
    DBreturnPlanSettings(q, &qs);
    EXPECT_EQ(qs.version, 3);
    // Changing the stored file must not leave a plan in segment 65510. If one is found, its name
    // is given so that the failure can be traced.
    if (DBPlan* left =
            DBsegmentFromID(wf, 65510) ? DBfirstPlanOfSegment(DBsegmentFromID(wf, 65510)) : nullptr) {
        PlanSettings ls{};
        DBreturnPlanSettings(left, &ls);
        ADD_FAILURE() << "left in 65510: " << ls.name;
    }

    // Export: the objects as a plain plan file without identifiers.
    DBObject* list[] = {DBfirstObjectOfPlan(q), nullptr};
    // Copies the settings and then sets the name and folder, which decide the output path:
    // dir/Auszug.RUZ.
    PlanSettings xs = qs;
    SYSstrlcpy(xs.name, "Auszug", sizeof xs.name);
    SYSstrlcpy(xs.directory, (dir + "/").c_str(), sizeof xs.directory);
    SegmentSettings seg{};
    // The exported file takes its segment from here, not from the plan, which lies in segment 25.
    seg.number = 31;
    EXPECT_EQ(d->conv_export(0, nullptr, d, q, wf, list, &xs, 0, &seg), 0);
    std::string text = fileText(dir + "/Auszug.RUZ");
    EXPECT_EQ(text.rfind("Begin Plan", 0), 0u);
    EXPECT_NE(text.find(" Segment=31\n"), std::string::npos);
    // The line end in the pattern matters: header fields are indented by a blank, so this looks
    // for identifier lines of objects and elements and would not match an ID in the header.
    EXPECT_EQ(text.find("\nID="), std::string::npos);

    // Delete: into the backups by default, gone with 0 generations; the loaded plan leaves the work file.
    EXPECT_EQ(d->conv_delete(0, nullptr, wf, "Liste", "RUZ", dir.c_str(), nullptr, 0, d), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/Liste.RUZ"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/Liste.RUZ.bak"));
    EXPECT_EQ(DBplanOfSegmentByName(DBsegmentFromID(wf, 25), "Liste"), nullptr);
    // With no generations to keep, deleting "Auszug" leaves no .bak file, while "Liste" above left
    // one.
    DBsetVariableLong(wf, "SYSTEM.fileGenerations", 0, 8);
    EXPECT_EQ(d->conv_delete(0, nullptr, wf, "Auszug", "RUZ", dir.c_str(), nullptr, 0, d), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/Auszug.RUZ"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/Auszug.RUZ.bak"));
    // The result tells the reasons apart: 1 when there is no such plan file, here for an unknown
    // name and for one that leads out of the folder, and 16 when no name is given.
    EXPECT_EQ(d->conv_delete(0, nullptr, wf, "Weg", "RUZ", dir.c_str(), nullptr, 0, d), 1);
    EXPECT_EQ(d->conv_delete(0, nullptr, wf, "../x", "RUZ", dir.c_str(), nullptr, 0, d), 1);
    EXPECT_EQ(d->conv_delete(0, nullptr, wf, nullptr, "RUZ", dir.c_str(), nullptr, 0, d), 16);
}

// Event 3 is sent twice for the same plan. Without arguments it leaves the plan alone; with the
// switch it adds the record with "1", which later makes the save compress.
TEST_F(RuzConverter, NewPlanEventAddsTheCompressRecordOnlyWithTheSwitch) {
    DBPlan* p = newPlan(26, "Neu");
    EXPECT_EQ(d->conv_onEvent(3, 0, 0, nullptr, d, wf, p), 0);
    EXPECT_EQ(compressRecord(p), "none");
    char sw[] = "/COMPRESS";
    char* argv[] = {sw};
    d->conv_onEvent(3, 0, 1, argv, d, wf, p);
    EXPECT_EQ(compressRecord(p), "1");
}

namespace {

// Collects the name and flags of each listed plan, through collectListed, for the test that lists
// a locked plan.
struct Listed {
    std::vector<std::string> names;
    std::vector<int> flags;
};
int collectListed(const PlanSettings* s, void* u, WorkFile*) {
    static_cast<Listed*>(u)->names.push_back(s->name);
    static_cast<Listed*>(u)->flags.push_back(s->flags);
    return 0;
}

bool writable(DBPlan* p) {
    PlanSettings s{};
    DBreturnPlanSettings(p, &s, 1);
    return s.flags & PLAN_WRITABLE;
}

} // namespace

// The extension the reader appends is matched whatever its case, as the name is.
TEST_F(RuzConverter, APlanFileIsFoundWhateverTheCaseOfItsExtension) {
    DBPlan* p = newPlan(27, "Mitte");
    fillObject(p, 1);
    ASSERT_EQ(save(p), 0);
    DBdeletePlan(p);
    // Both parts of the name are now in lower case, so "Mitte" and "MITTE" can be found only by a
    // comparison that ignores case.
    std::filesystem::rename(dir + "/Mitte.RUZ", dir + "/mitte.ruz");
    for (const char* name : {"mitte", "Mitte", "MITTE"}) {
        captured.clear();
        auto* q = reinterpret_cast<DBPlan*>(
            d->conv_read(0, nullptr, d, name, dir.c_str(), 0, wf, nullptr, nullptr, 0, 0, 0, 0));
        ASSERT_NE(q, nullptr) << name << captured;
        EXPECT_NE(DBfirstObjectOfPlan(q), nullptr);
        // Each round needs the plan gone again, or the next read would meet a plan that is already
        // loaded.
        DBdeletePlan(q);
    }
}

// A plan file is judged by the folder it really is in as well: a link from an open folder does not open a
// closed one. The rules file is found whatever the case of its name.
TEST_F(RuzConverter, RightsHoldThroughLinksAndTheRulesFileIsFoundCaseBlind) {
    DBPlan* p = newPlan(27, "Geheim");
    fillObject(p, 1);
    ASSERT_EQ(save(p), 0);
    DBdeletePlan(p);
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/zu");
    fs::create_directories(dir + "/offen");
    fs::rename(dir + "/Geheim.RUZ", dir + "/zu/Geheim.RUZ");
    // The rule reads as "any user, no rights". It lies in the real folder; neither the folder
    // "offen" nor the link "verweis" gets a rules file of its own at first.
    std::ofstream(dir + "/zu/rechte.conf") << "*  -\n";
    fs::create_symlink(dir + "/zu/Geheim.RUZ", dir + "/offen/Geheim.RUZ");
    fs::create_directory_symlink(dir + "/zu", dir + "/verweis");
    // Reports whether a read from the folder succeeds. It empties the messages first, so they
    // belong to the latest read, and removes a loaded plan so that the next call can load it
    // again.
    auto read = [&](const std::string& folder) {
        captured.clear();
        auto* q = reinterpret_cast<DBPlan*>(
            d->conv_read(0, nullptr, d, "Geheim", folder.c_str(), 0, wf, nullptr, nullptr, 0, 0, 0, 0));
        if (q) DBdeletePlan(q);
        return q != nullptr;
    };
    EXPECT_FALSE(read(dir + "/zu"));
    EXPECT_FALSE(read(dir + "/offen")) << "a link to a file of a closed folder";
    EXPECT_FALSE(read(dir + "/verweis")) << "a link to a closed folder";
    EXPECT_NE(captured.find("Geheim.RUZ"), std::string::npos) << captured;
    // The folder it was asked from counts as well.
    std::ofstream(dir + "/zu/rechte.conf") << "*  R\n";
    // Now the real folder permits reading and the folder with the link forbids it. The read still
    // fails, so both have to allow it.
    std::ofstream(dir + "/offen/rechte.conf") << "*  -\n";
    EXPECT_FALSE(read(dir + "/offen"));
    fs::remove(dir + "/offen/rechte.conf");
    EXPECT_TRUE(read(dir + "/offen"));
    // "Rechte.conf" and "RECHTE.CONF" are rules files too.
    fs::remove(dir + "/zu/rechte.conf");
    for (const char* name : {"Rechte.conf", "RECHTE.CONF"}) {
        std::ofstream(dir + "/zu/" + name) << "*  -\n";
        EXPECT_FALSE(read(dir + "/zu")) << name;
        // Removed each time so that one spelling at a time is tested. After the last round there
        // is no rules file left, and the read succeeds again.
        fs::remove(dir + "/zu/" + name);
    }
    EXPECT_TRUE(read(dir + "/zu"));
}

// Runs one stored plan through a table of rules files and then tests the rights for changing and
// deleting. Each line names a user, or * for any, and the rights: R to read, W to change and D to
// delete.
TEST_F(RuzConverter, RightsOfTheFolderDecideWhatAReadMayDo) {
    DBPlan* p = newPlan(27, "Recht");
    fillObject(p, 1);
    ASSERT_EQ(save(p), 0);
    DBdeletePlan(p);
    std::string rules = dir + "/rechte.conf";
    // One row: the text of the rules file, the update and flags arguments of the read, and whether
    // a plan, the writable mark and a message are expected. The first two rows share their rule
    // but differ in flags: with 0 the plan comes read-only and silently, with 1 the read is
    // refused.
    struct Case {
        const char* rules;
        int update, flags;
        bool loads, writable, message;
    } cases[] = {
        {"# nur lesen\n*  R\n", 1, 0, true, false, false},
        {"*  R\n", 1, 1, false, false, true},        // changes demanded without the write right
        {"*  -\n", 0, 0, false, false, true},        // no read right
        {"*  Q\n", 0, 0, false, false, false},       // refused quietly
        {"niemand RWD\n", 0, 0, false, false, true}, // no rule for this user
        {"*  RW\n", 1, 0, true, true, false},
        {"*  RX\n", 0, 0, false, false, true}, // a rule file that cannot be read forbids, with a warning
    };
    for (const Case& c : cases) {
        // Opening the stream empties the file, so each case has its own rule alone.
        std::ofstream(rules) << c.rules;
        captured.clear();
        auto* q = reinterpret_cast<DBPlan*>(d->conv_read(0, nullptr, d, "Recht", dir.c_str(), c.update, wf,
                                                         nullptr, nullptr, c.flags, 0, 0, 0));
        EXPECT_EQ(q != nullptr, c.loads) << c.rules;
        if (q) {
            EXPECT_EQ(writable(q), c.writable) << c.rules;
            // A read for changes holds a lock on the file. It is given back before the plan goes,
            // so the next case does not start with the file still locked.
            d->conv_unlock(q, 0, nullptr, 0, wf, d);
            DBdeletePlan(q);
        }
        EXPECT_EQ(!captured.empty(), c.message) << c.rules << captured;
    }
    // Changing and deleting the stored plan need their own rights.
    std::ofstream(rules) << "*  RW\n";
    PlanSettings ps{};
    SYSstrlcpy(ps.name, "Recht", sizeof ps.name);
    SYSstrlcpy(ps.directory, (dir + "/").c_str(), sizeof ps.directory);
    // An empty list of operations: the call changes no object and shows just whether the right to
    // change is there.
    ApplyOperation none[] = {{0, nullptr}};
    EXPECT_EQ(d->conv_apply(0, nullptr, d, &ps, 0, none, 0, wf), 0);
    // RW does not include deleting, so the file stays. Further down RD is enough to delete
    // although it lacks the right to change.
    EXPECT_EQ(d->conv_delete(0, nullptr, wf, "Recht", "RUZ", dir.c_str(), nullptr, 0, d), 1);
    EXPECT_TRUE(std::filesystem::exists(dir + "/Recht.RUZ"));
    std::ofstream(rules) << "*  R\n";
    EXPECT_EQ(d->conv_apply(0, nullptr, d, &ps, 0, none, 0, wf), ERR_OPEN_INPUT);
    std::ofstream(rules) << "*  RD\n";
    EXPECT_EQ(d->conv_delete(0, nullptr, wf, "Recht", "RUZ", dir.c_str(), nullptr, 0, d), 0);
}

// Follows a lock through its life: taken by a read for changes, kept while the plan is loaded,
// released when the plan leaves, and then held by someone else, which limits reading, changing and
// deleting.
TEST_F(RuzConverter, AReadForChangesHoldsThePlanLockUntilThePlanLeaves) {
    DBPlan* p = newPlan(28, "Sperre");
    fillObject(p, 1);
    ASSERT_EQ(save(p), 0);
    DBdeletePlan(p);
    std::string file = dir + "/Sperre.RUZ";
    auto read = [&](int update, int flags) {
        return reinterpret_cast<DBPlan*>(
            d->conv_read(0, nullptr, d, "Sperre", dir.c_str(), update, wf, nullptr, nullptr, flags, 0, 0, 0));
    };
    LockRecord info{};
    DBPlan* q = read(1, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(writable(q));
    // Asked without a work file, the status counts a lock of any holder; asked with this work
    // file, its own lock is no obstacle and the answer is 0.
    EXPECT_EQ(SYSgetLockStatus(nullptr, file.c_str(), &info), 1) << "held for this work file";
    EXPECT_EQ(SYSgetLockStatus(wf, file.c_str(), &info), 0);
    EXPECT_EQ(read(1, 0), nullptr) << "a plan already loaded is not made twice";
    EXPECT_EQ(SYSgetLockStatus(nullptr, file.c_str(), &info), 1) << "and keeps its lock";

    // Leaving the work file: the changed plan is written back and the lock released.
    DBaddObject(q, nullptr, 0);
    // Read after the object was added, so that changeMark is 1. The event below receives these
    // settings and decides by them whether there is something to write back.
    PlanSettings s{};
    DBreturnPlanSettings(q, &s, 1);
    ASSERT_EQ(s.changeMark, 1);
    // The event has no parameter of its own for the settings, so their address travels in the
    // first argument slot.
    char* args[1] = {reinterpret_cast<char*>(&s)};
    EXPECT_EQ(d->conv_onEvent(4, 0, 1, args, nullptr, wf, q), 0);
    EXPECT_EQ(SYSgetLockStatus(nullptr, file.c_str(), &info), 0);
    DBdeletePlan(q);
    q = read(0, 0);
    ASSERT_NE(q, nullptr);
    // One object from the first save and one added later: 2 shows that the event wrote the change
    // to the file.
    EXPECT_EQ(countObjects(q), 2);
    EXPECT_EQ(SYSgetLockStatus(nullptr, file.c_str(), &info), 0) << "a read-only read takes no lock";
    DBdeletePlan(q);

    // Held by another work file: read-only with a message, or refused when changes are demanded.
    int state = 1;
    SYSlockSperren(wf, file.c_str(), &state, "anna", "/andere/arbeit.twf", 'W', "RUZ", 28, 0, "", nullptr);
    ASSERT_EQ(state, 0);
    captured.clear();
    q = read(1, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(writable(q));
    EXPECT_NE(captured.find("anna"), std::string::npos) << captured;
    DBdeletePlan(q);
    captured.clear();
    // The same situation with flag 1, which demands changes: a read-only plan is no longer
    // acceptable, so nothing is loaded.
    EXPECT_EQ(read(1, 1), nullptr);
    EXPECT_NE(captured.find("anna"), std::string::npos) << captured;
    EXPECT_EQ(DBfirstPlanOfSegment(DBsegmentFromID(wf, 28)), nullptr) << "nothing half-made stays";

    // Listing with the lock test: the holder behind the name, flag 0x08.
    Listed seen;
    d->conv_enumerate(dir.c_str(), d, wf, collectListed, &seen, 0, 6, 0, nullptr, 0, nullptr);
    ASSERT_EQ(seen.names.size(), 1u);
    // The listing appends the holder to the plan name after a bar, so a caller has to split the
    // name before using it as a file name.
    EXPECT_EQ(seen.names[0], "Sperre|anna");
    EXPECT_TRUE(seen.flags[0] & 0x08);

    // Neither a change nor a deletion while another holds the plan.
    PlanSettings ps{};
    SYSstrlcpy(ps.name, "Sperre", sizeof ps.name);
    SYSstrlcpy(ps.directory, (dir + "/").c_str(), sizeof ps.directory);
    ApplyOperation none[] = {{0, nullptr}};
    EXPECT_EQ(d->conv_apply(0, nullptr, d, &ps, 0, none, 0, wf), ERR_OPEN_INPUT);
    captured.clear();
    // 2 means that another holder has the plan, unlike 1 for a missing file or a missing right.
    EXPECT_EQ(d->conv_delete(0, nullptr, wf, "Sperre", "RUZ", dir.c_str(), nullptr, 0, d), 2);
    EXPECT_NE(captured.find("anna"), std::string::npos) << captured;
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(RuzConverter, DeletingReleasesTheOwnLockRow) {
    DBPlan* p = newPlan(29, "Frei");
    fillObject(p, 1);
    ASSERT_EQ(save(p), 0);
    std::string file = dir + "/Frei.RUZ";
    // A row of this work file under the user "*", as reads without a login leave them.
    int state = 1;
    // The row carries the path of this work file, and that makes it its own even though the user
    // is just "*".
    SYSlockSperren(wf, file.c_str(), &state, "*", DBgetWorkfile(wf), 'W', "RUZ", 29, 0, "", nullptr);
    ASSERT_EQ(state, 0);
    // A plan of the same name loaded from elsewhere stays in the work file.
    std::filesystem::create_directory(dir + "/sonst");
    // Shares the name with the plan being deleted but comes from another folder. It must survive,
    // so the name alone may not decide which loaded plan is removed.
    DBPlan* other = DBaddPlan(DBaddSegment(wf, 30), "Frei", 1, 0, 0, 500, 10, 10, (dir + "/sonst/").c_str(),
                              1, 0, 0, 3, "RUZ", 0.001);
    ASSERT_NE(other, nullptr);
    // The plan was not removed beforehand, so this call has to delete the file, release the row
    // and take the plan out of segment 29.
    EXPECT_EQ(d->conv_delete(0, nullptr, wf, "Frei", "RUZ", dir.c_str(), nullptr, 0, d), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    LockRecord info{};
    EXPECT_EQ(SYSgetLockStatus(nullptr, file.c_str(), &info), 0) << "the row is released";
    EXPECT_EQ(DBplanOfSegmentByName(DBsegmentFromID(wf, 29), "Frei"), nullptr);
    EXPECT_EQ(DBplanOfSegmentByName(DBsegmentFromID(wf, 30), "Frei"), other);
    EXPECT_EQ(d->conv_delete(0, nullptr, wf, "Frei", "dbf", dir.c_str(), nullptr, 0, d), 1)
        << "another extension names no plan file of this format";
}

TEST_F(RuzConverter, DeletingAsksWhoseTheRowsAreByTheWorkFilesFullPath) {
    // Made absolute, as the holder's path in a lock row is compared in full and the test builds
    // variants of it.
    const std::filesystem::path own = std::filesystem::absolute(DBgetWorkfile(wf));
    std::filesystem::create_directory(dir + "/anderswo");
    // A second way to the same folder. The path through it and "/./" differs as text from the work
    // file's path but leads to the same file.
    std::filesystem::create_directory_symlink(own.parent_path(), dir + "/ort");
    const struct {
        std::string holder;
        std::intptr_t result;
        const char* what;
    } cases[] = {
        {dir + "/anderswo/" + own.filename().string(), 2, "a work file of the same name in another folder"},
        {own.filename().string(), 2, "a bare file name could be any folder's"},
        {dir + "/ort/./" + own.filename().string(), 0, "this work file through a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DBPlan* p = newPlan(29, "Frei");
        fillObject(p, 1);
        ASSERT_EQ(save(p), 0);
        DBdeletePlan(p);
        const std::string file = dir + "/Frei.RUZ";
        int state = 1;
        // Enters the row without a work file, so the given holder path alone says whose it is.
        SYSlockSperren(nullptr, file.c_str(), &state, "*", c.holder.c_str(), 'W', "RUZ", 29, 0, "", nullptr);
        ASSERT_EQ(state, 0);
        EXPECT_EQ(d->conv_delete(0, nullptr, wf, "Frei", "RUZ", dir.c_str(), nullptr, 0, d), c.result);
        // The file must still exist exactly when the deletion was refused.
        EXPECT_EQ(std::filesystem::exists(file), c.result != 0) << "the plan file";
        // In the refused cases the row is still there; without this the next round could not get
        // the lock for the same file.
        SYSlockEntsperren(file.c_str(), "RUZ", 0, 0, nullptr, nullptr, "");
    }
}

// The plan brings its own pair of coordinate systems, CRS and TRD, while the work file is set to a
// different one. The reads differ in flags and show when the plan's own system is used and what
// remains set afterwards.
TEST_F(RuzConverter, APlanWithItsOwnSystemIsReadUnderIt) {
    DBPlan* p = newPlan(31, "Geo");
    fillObject(p, 1);
    DBaddInformationRecord(p, "CRS", "EPSG::25832", 12);
    DBaddInformationRecord(p, "TRD", "EPSG::31467", 12);
    ASSERT_EQ(save(p), 0);
    DBdeletePlan(p);
    ASSERT_EQ(DBmodifyAttributeValue(wf, "$coordSys", "EPSG::3857", 1), 0);
    DBPlan* q = load("Geo");
    ASSERT_NE(q, nullptr);
    PlanSettings s{};
    DBreturnPlanSettings(q, &s, 1);
    EXPECT_TRUE(s.flags & 0x40) << "read under its own system";
    EXPECT_STREQ(DBgetCoordSys(wf), "EPSG::3857") << "the work file's system comes back";
    DBdeletePlan(q);
    // Flag 8 puts a fixed target in place of the stored one: TRD comes back as EPSG::4326, not as
    // the EPSG::31467 that was saved.
    q = load("Geo", nullptr, 8);
    ASSERT_NE(q, nullptr);
    char v[32] = "";
    int n = sizeof v - 1;
    DBreturnInformationRecord(DBfindInformationRecord(q, "TRD"), nullptr, nullptr, v, &n);
    EXPECT_STREQ(v, "EPSG::4326");
    DBdeletePlan(q);
    q = load("Geo", nullptr, 4);
    ASSERT_NE(q, nullptr);
    DBreturnPlanSettings(q, &s, 1);
    EXPECT_FALSE(s.flags & 0x40) << "flag 4 leaves the systems alone";
    DBdeletePlan(q);
    // A new segment gets the work file's system as its target.
    DBdeleteSegment(DBsegmentFromID(wf, 31));
    q = load("Geo");
    ASSERT_NE(q, nullptr);
    // The earlier call has replaced n by the length it returned, so the capacity must be set again
    // before the buffer is reused.
    n = sizeof v - 1;
    // Asks the segment, not the plan: it was deleted above and made anew by the read, so its TRD
    // can only have been set during that read.
    DBreturnInformationRecord(DBfindInformationRecord(DBownerOfPlan(q), "TRD"), nullptr, nullptr, v, &n);
    EXPECT_STREQ(v, "EPSG::3857");
}
