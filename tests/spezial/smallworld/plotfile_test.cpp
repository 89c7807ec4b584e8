// SmallworldReadPlotfile in a session: plot files written byte by byte (plot_bytes.h) with polylines,
// polygons, pens, text keys and both text forms, the records without effect and their log lines, heads that
// do not match, unknown codes, scale and offsets, files cut short (the broken last record dropped) or holding
// numbers out of range (taken back whole), big coordinates, one undo step, and the drawn result compared with
// its reference picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "exchange_fixture.h"
#include "image_compare.h"
#include "plot_bytes.h"

using namespace plans_session;
using exchange_test::linesStartingWith;
using sw_plot::Bytes;

namespace {

// Runs a plot file reader as a session command and checks what it logs and what it puts into the
// plan. read() puts a header before the records a test built, writes the file and runs the command
// on it; the static helpers turn the resulting strings, texts and objects into plain values.
// Objects stay in the plan between the reads of one test, so loops either delete them or look at
// the last one. Log positions count from the start of the file, so the first record stands at
// 0x1a, right after the 26-byte header.
class PlotFile : public exchange_test::ExchangeTest {
  protected:
    std::string path(const std::string& name) { return (plans / name).string(); }
    // Writes the header and the records and reads them; answers the command's result.
    int read(const Bytes& records, const std::string& args = "", const std::string& name = "plot.swp") {
        Bytes all = sw_plot::header();
        all.append(records);
        sw_plot::write(path(name), all);
        return CR_number(run("SmallworldReadPlotfile \"" + path(name) + "\"" + args));
    }
    // Walks the point chain from first to last, so the order of the result is the drawing order
    // and can be compared with the record's first point and its summed increments.
    static std::vector<std::pair<double, double>> points(DBString* s) {
        std::vector<std::pair<double, double>> out;
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            DBreturnPointSettings(p, &ps, 1);
            out.push_back({ps.x, ps.y});
        }
        return out;
    }
    static std::vector<int> links(DBString* s) {
        std::vector<int> out;
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            DBreturnPointSettings(p, &ps, 1);
            out.push_back(ps.linkCode);
        }
        return out;
    }
    // n goes in as the room in keys and is read back as the number of keys; an object without keys
    // gives -1, which matches none of the record codes or text keys expected here.
    static int firstKey(DBObject* o) {
        int n = 10;
        int16_t keys[10] = {};
        DBreturnObjectKeys(o, &n, keys);
        return n > 0 ? keys[0] : -1;
    }
    static StringSettings settings(DBString* s) {
        StringSettings ss{};
        DBreturnStringSettings(s, &ss, 1);
        return ss;
    }
    static TextSettings settings(DBText* t) {
        TextSettings ts{};
        DBreturnTextSettings(t, &ts, 1);
        return ts;
    }
};

TEST_F(PlotFile, AHeaderAloneGivesTheStartLineAndNothingElse) {
    EXPECT_EQ(read(Bytes()), 0);
    std::string out = Output::take();
    EXPECT_NE(out.find("0: Start, Breite=1200, Hoehe=800\n"), std::string::npos) << out;
    EXPECT_TRUE(objects().empty());
}

// The results tell the causes apart: 1 for a missing file name, a wrong format or a bad divisor, 2
// for a file that is not there, 3 when no plan is open.
TEST_F(PlotFile, CallsThatCannotReadAFile) {
    EXPECT_EQ(CR_number(run("SmallworldReadPlotfile")), 1);
    EXPECT_NE(Output::take().find("SmallworldReadPlotfile"), std::string::npos) << "the help text";
    EXPECT_EQ(CR_number(run("SmallworldReadPlotfile \"" + path("missing.swp") + "\"")), 2);
    // Drops the message of the missing file, so that the next search sees the output of its own
    // call.
    Output::take();
    // With 32 bytes this file is longer than a header, so it is refused for its first two letters
    // and not for its length; the one-byte file below covers the other case.
    sw_plot::write(path("other.swp"), Bytes().raw("PK").zeros(30));
    EXPECT_EQ(CR_number(run("SmallworldReadPlotfile \"" + path("other.swp") + "\"")), 1);
    EXPECT_NE(Output::take().find("Ungültiges Format\n"), std::string::npos);
    sw_plot::write(path("one.swp"), Bytes().raw("l"));
    EXPECT_EQ(CR_number(run("SmallworldReadPlotfile \"" + path("one.swp") + "\"")), 1);
    EXPECT_NE(Output::take().find("Ungültiges Format\n"), std::string::npos);
    EXPECT_EQ(read(Bytes(), " zwei"), 1) << "a divisor that is no number";
    EXPECT_NE(Output::take().find("zwei"), std::string::npos);
    // Stands last because nothing in this test opens a plan again. The file read next is a valid
    // one, so the result 3 comes from the closed plan alone.
    DBsetOpenPlan(ctx, nullptr);
    EXPECT_EQ(read(Bytes()), 3);
    EXPECT_TRUE(objects().empty());
}

// Two different keys are at work: the object's key is the code of the record before (16 is 0x10,
// the pen), while the record's own key byte, here 7, becomes the string's dky.
TEST_F(PlotFile, PolylinesTakeTheirKeyFromTheRecordBefore) {
    Bytes r;
    r.append(sw_plot::polyline(0x41, 7, 10, 20, {{5, 0}}))          // first record: its own code
        .append(sw_plot::polyline(0x41, 8, 0, 0, {{1, 1}, {2, 2}})) // after a polyline
        .append(sw_plot::pen(2500, 0, 0, 0))
        .append(sw_plot::polyline(0x42, 9, 0, 0, {{1, 0}, {0, 1}, {-1, -1}}));
    EXPECT_EQ(read(r), 0);
    std::vector<DBObject*> o = objects();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(firstKey(o[0]), 0x41);
    EXPECT_EQ(firstKey(o[1]), 0x41);
    EXPECT_EQ(firstKey(o[2]), 16);
    DBString* s = DBfirstStringElementOfObject(o[0]);
    EXPECT_EQ(points(s), (std::vector<std::pair<double, double>>{{10, 20}, {15, 20}}));
    EXPECT_EQ(links(s), (std::vector<int>{3, 1}));
    EXPECT_EQ(settings(s).dky, 7);
    EXPECT_EQ(settings(s).dka, 0);
    // Increments add up from point to point: (0,0), then (1,1), then (1+2, 1+2) = (3,3).
    EXPECT_EQ(points(DBfirstStringElementOfObject(o[1])).back(), (std::pair<double, double>{3, 3}));
    std::string out = Output::take();
    // Two polylines and a polygon are logged, but each line starts with its record's position, so
    // only the first one can carry 0x1a.
    EXPECT_EQ(linesStartingWith(out, "0x1a: (41/42)").size(), 1u) << out;
    EXPECT_NE(out.find("0x1a: (41/42): Polyline/Polygon 7\n"), std::string::npos) << out;
}

// For a polygon the key byte 33 goes to dka and dky stays 1, the reverse of a polyline, where the
// key byte goes to dky and dka is 0. The three pen bytes are packed as red, green, blue into
// 0x123456.
TEST_F(PlotFile, APolygonAfterAPenGetsTheOwnAreaColour) {
    EXPECT_EQ(read(Bytes()
                       .append(sw_plot::pen(2500, 0x12, 0x34, 0x56))
                       .append(sw_plot::polyline(0x42, 33, 0, 0, {{10, 0}, {0, 10}}))),
              0);
    std::vector<DBObject*> o = objects();
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(firstKey(o[0]), 16);
    StringSettings ss = settings(DBfirstStringElementOfObject(o[0]));
    EXPECT_EQ(ss.dky, 1);
    EXPECT_EQ(ss.dka, 33);
    EXPECT_EQ(ss.areaColour.active, -1);
    EXPECT_EQ(ss.areaColour.kind, 6);
    EXPECT_EQ(ss.areaColour.value, 0x123456);
    EXPECT_NE(Output::take().find("0x1a: (10): 123456\n"), std::string::npos);
}

TEST_F(PlotFile, PenWidthsAreThousandthsCutTowardZero) {
    struct Case {
        int32_t width;
        int expected;
    };
    // Covers both signs, a width below one unit and both ends of the 32-bit field. 2147483647 /
    // 1000 = 2147483 does not fit 16 bits and is held at 32767. The smallest value is written as a
    // difference because 2147483648 is no int literal.
    for (Case c : {Case{2500, 2}, Case{-2500, -2}, Case{999, 0}, Case{2147483647, 32767},
                   Case{-2147483647 - 1, -32768}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(read(Bytes()
                           .append(sw_plot::pen(c.width, 1, 2, 3))
                           .append(sw_plot::polyline(0x41, 4, 0, 0, {{1, 1}}))),
                  0);
        // The strings of the earlier cases are still in the plan, so the newest object has to be
        // taken.
        StringSettings ss = settings(DBfirstStringElementOfObject(objects().back()));
        EXPECT_EQ(ss.lineColour.active, -1);
        EXPECT_EQ(ss.lineColour.kind, 6);
        EXPECT_EQ(ss.lineColour.value, 0x010203);
        EXPECT_EQ(ss.lineColour.size, c.expected);
    }
    // Each run starts with the pen colour 255 and the width 0.
    EXPECT_EQ(read(sw_plot::polyline(0x41, 4, 0, 0, {{1, 1}})), 0);
    StringSettings ss = settings(DBfirstStringElementOfObject(objects().back()));
    EXPECT_EQ(ss.lineColour.value, 255);
    EXPECT_EQ(ss.lineColour.size, 0);
}

TEST_F(PlotFile, ScaleAndOffsetsPlaceThePoints) {
    EXPECT_EQ(read(sw_plot::polyline(0x41, 1, 10, 20, {{4, -6}}), " 2 100 200"), 0);
    // Divide first, then shift: 10 / 2 + 100 = 105 and 20 / 2 + 200 = 210. The second point is
    // (14, 14) in the file, giving 7 + 100 and 7 + 200. The increment -6 also shows that
    // increments are read as signed 16-bit values.
    EXPECT_EQ(points(DBfirstStringElementOfObject(objects().back())),
              (std::vector<std::pair<double, double>>{{105, 210}, {107, 207}}));
    // Offsets count only as a pair; a divisor 0 means 1.
    EXPECT_EQ(read(sw_plot::polyline(0x41, 1, 10, 20, {{4, -6}}), " 0 100"), 0);
    EXPECT_EQ(points(DBfirstStringElementOfObject(objects().back())).front(),
              (std::pair<double, double>{10, 20}));
}

TEST_F(PlotFile, BigCoordinatesStayExact) {
    // The first point takes both ends of the 32-bit range and the increment both ends of the
    // 16-bit range: 2147483647 - 32768 = 2147450879. The comparison is exact, so a detour over
    // single precision would fail.
    EXPECT_EQ(read(sw_plot::polyline(0x41, 1, 2147483647, -2147483647 - 1, {{-32768, 32767}})), 0);
    EXPECT_EQ(points(DBfirstStringElementOfObject(objects().back())),
              (std::vector<std::pair<double, double>>{{2147483647.0, -2147483648.0},
                                                      {2147450879.0, -2147450881.0}}));
}

// The first polyline reaches 1 / 1e-305 = 1e305, still a finite double; the second reaches about
// 2e314, which is not. The refusal therefore has to remove an object that was already made.
TEST_F(PlotFile, PointsCarriedOutOfRangeByTheDivisorAreRefused) {
    EXPECT_EQ(read(Bytes()
                       .append(sw_plot::polyline(0x41, 1, 0, 0, {{1, 1}}))
                       .append(sw_plot::polyline(0x41, 1, 2147483647, 0, {{1, 1}})),
                   " 1e-305"),
              1);
    // A polyline with one increment is 18 bytes long, so the second record starts at 26 + 18 = 44,
    // which is 0x2c.
    EXPECT_NE(Output::take().find("0x2c"), std::string::npos);
    EXPECT_TRUE(objects().empty());
}

// Random records (mostly of known codes, with random heads and bodies, often cut short): the reader answers
// 0 (a file cut short keeps what came before the cut) or 1, and never leaves a part of a refused file in the
// plan.
TEST_F(PlotFile, RandomFilesAreReadOrRefusedWhole) {
    const int codes[] = {0x01, 0x0b, 0x0f, 0x10, 0x15, 0x16, 0x19, 0x1a, 0x1c,
                         0x1d, 0x1e, 0x28, 0x3e, 0x3f, 0x41, 0x42, 0x99};
    uint32_t seed = 12345;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same 300 files on
    // every run, so a failing file number can be reproduced. Adding or moving a draw changes all
    // files after it.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    int read0 = 0, cuts = 0;
    for (int file = 0; file < 300; ++file) {
        Bytes r;
        int records = 1 + static_cast<int>(next() % 12);
        for (int i = 0; i < records; ++i) {
            r.u8(codes[next() % (sizeof codes / sizeof codes[0])]).u8(next() % 4 == 0 ? 1 : 0);
            int length = static_cast<int>(next() % 256);
            r.u8(length).u8(next() % 5 == 0 ? 3 : 0);
            // The body length is drawn independently of the length byte, so the reader often
            // resumes in the middle of random bytes and has to cope with whatever code it finds
            // there.
            int body = static_cast<int>(next() % 600);
            for (int k = 0; k < body; ++k)
                r.u8(static_cast<int>(next() & 0xFF));
        }
        // Clears the output, so that the cut message searched for below can only come from this
        // file.
        Output::take();
        int result = read(r, file % 3 == 0 ? " 0.5 3 4" : "");
        bool cut = Output::take().find("dieser letzte Satz wird verworfen") != std::string::npos;
        ASSERT_TRUE(result == 0 || result == 1) << file;
        if (result == 1) {
            EXPECT_TRUE(objects().empty()) << file;
        } else {
            ++read0;
            // Counted among the files answered with 0, so cuts can never exceed read0 and the
            // difference is the number of files read to their end.
            cuts += cut;
        }
        // Without this the check for an empty plan after a refused file would find the objects of
        // the files before it.
        for (DBObject* o : objects())
            DBdeleteObjectReal(o);
    }
    // These two guard the test itself: the random files must include some that were cut and some
    // that were read through, or the loop would have proved little.
    EXPECT_GT(cuts, 0);
    EXPECT_GT(read0, cuts);
}

TEST_F(PlotFile, PolylineLengthsBelowFourteenArePassedOverSilently) {
    Bytes r;
    r.u8(0x41).u8(0).u8(13).u8(0); // L = 13: the head does not match, reading goes on after it
    // The smallest length that counts is 14, one increment: 10 + 4 · 1. After the four head bytes
    // passed over, this record starts at 26 + 4 = 30, the 0x1e expected in the log.
    r.append(sw_plot::polyline(0x41, 2, 1, 1, {{1, 0}}));
    EXPECT_EQ(read(r), 0);
    std::vector<DBObject*> o = objects();
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(points(DBfirstStringElementOfObject(o[0])).size(), 2u);
    std::string out = Output::take();
    EXPECT_EQ(out.find("0x1a:"), std::string::npos) << out;
    EXPECT_NE(out.find("0x1e: (41/42)"), std::string::npos) << out;
}

TEST_F(PlotFile, RecordsWithoutEffectAreLogged) {
    struct Case {
        Bytes record;
        const char* log;
    };
    // The length byte is not simply the number of bytes that follow: 0x0f with 3 has 6, 0x01 with
    // 29 has 34, and 0x1c comes in two layouts, 0 with 14 and 133 with 138. Code 0x28 is taken
    // although its second byte is 7, and an unknown code such as 0x99 is one byte long.
    std::vector<Case> cases = {
        {Bytes().u8(0x01).u8(0).u8(29).u8(0).zeros(34), "0x1a: (01): ?\n"},
        {Bytes().u8(0x0f).u8(0).u8(3).u8(0).zeros(6), "0x1a: (0f): ?\n"},
        {Bytes().u8(0x16).u8(0).u8(6).u8(0).zeros(12), "0x1a: (16): ?\n"},
        {Bytes().u8(0x19).u8(0).u8(0).u8(0), "0x1a: (19): ?\n"},
        {Bytes().u8(0x1a).u8(0).u8(0).u8(0), "0x1a: (1a): ?\n"},
        {Bytes().u8(0x1c).u8(0).u8(0).u8(0).zeros(14), "0x1a: (1c): Font?\n"},
        {Bytes().u8(0x1c).u8(0).u8(133).u8(0).zeros(138), "0x1a: (1c): Font?\n"},
        {Bytes().u8(0x1d).u8(0).u8(16).u8(0).zeros(32), "0x1a: (1d): ?\n"},
        {Bytes().u8(0x28).u8(7).u16(3).zeros(6), "0x1a: (0x28) ??\n"},
        {Bytes().u8(0x3e).u8(0).u8(8).u8(0).i32(1).i32(-2).i32(3).i32(4),
         "0x1a: (3e): Datenbereich (1,-2-(3,4))\n"},
        {Bytes().u8(0x3f).u8(0), "Ok\n"},
        {Bytes().u8(0x99), "0x1a 99\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        // Each record is followed by a polyline, which must be read at the record's end.
        EXPECT_EQ(read(Bytes().append(c.record).append(sw_plot::polyline(0x41, 3, 0, 0, {{1, 1}}))), 0);
        std::string out = Output::take();
        EXPECT_NE(out.find(c.log), std::string::npos) << out;
        char next[64];
        // The polyline's position proves the length the reader assumed. The two-byte 0x3f record
        // puts it at 0x1c, the single byte 0x99 at 0x1b; one byte too many or too few and the line
        // would name another position or be absent.
        std::snprintf(next, sizeof next, "0x%zx: (41/42): Polyline/Polygon 3\n", 26 + c.record.size());
        EXPECT_NE(out.find(next), std::string::npos) << out;
        EXPECT_EQ(objects().size(), 1u);
        // Keeps the count of one object true for the next case.
        for (DBObject* o : objects())
            DBdeleteObjectReal(o);
    }
}

TEST_F(PlotFile, HeadsThatDoNotMatchSkipOnlyTheHead) {
    // Known codes whose length or fixed bytes are off, several just beside an accepted value: 28
    // instead of 29 for 0x01, 7 instead of 6 for 0x16. No bodies follow, so a reader that trusted
    // the length byte would run over the polyline.
    std::vector<Bytes> heads = {
        Bytes().u8(0x01).u8(0).u8(28).u8(0),
        Bytes().u8(0x10).u8(1).u8(9).u8(0),
        Bytes().u8(0x15).u8(0).u8(10).u8(2),
        Bytes().u8(0x16).u8(0).u8(7).u8(0),
        Bytes().u8(0x19).u8(0).u8(1).u8(0),
        Bytes().u8(0x1c).u8(0).u8(5).u8(0),
        Bytes().u8(0x1e).u8(0).u8(18).u8(0),
        Bytes().u8(0x1e).u8(0).u8(181).u8(0),
        Bytes().u8(0x3e).u8(0).u8(8).u8(1),
        Bytes().u8(0x3f).u8(1),
        Bytes().u8(0x0b).u8(0).u8(181).u8(0).zeros(2),
        Bytes().u8(0x41).u8(0).u8(20).u8(9),
    };
    for (const Bytes& h : heads) {
        SCOPED_TRACE(h.b[0]);
        EXPECT_EQ(read(Bytes().append(h).append(sw_plot::polyline(0x41, 3, 0, 0, {{1, 1}}))), 0);
        std::string out = Output::take();
        char next[64];
        // The skipped head differs by code: four bytes for most, two for 0x3f and six for 0x0b,
        // which puts the polyline at 0x1e, 0x1c or 0x20.
        std::snprintf(next, sizeof next, "0x%zx: (41/42): Polyline/Polygon 3\n", 26 + h.size());
        EXPECT_NE(out.find(next), std::string::npos) << out;
        EXPECT_EQ(linesStartingWith(out, "0x1a").size(), 0u) << out;
        // "Ok" belongs to a matching 0x3f record, so the one with the second byte 1 must not log
        // it.
        EXPECT_EQ(out.find("Ok\n"), std::string::npos);
        ASSERT_EQ(objects().size(), 1u);
        DBdeleteObjectReal(objects().front());
    }
}

// The height is 16384 / 32768 · 2^12 = 2048 and the angle 16384 / 32768 · 2 = 1. Three texts are
// in the file, but the first character decides whether one is taken, so one object remains.
TEST_F(PlotFile, FirstFormTextsTakeTheTextKey) {
    Bytes r;
    r.append(sw_plot::textKey(77))
        .append(sw_plot::text1(1000, 2000, {16384, 12}, {16384, 1}, "Am Bach 4")) // height 2048, angle 1.0
        .append(sw_plot::text1(0, 0, {16384, 1}, {0, 0}, " blank"))               // passed over
        .append(sw_plot::text1(10, 20, {-16384, 12}, {0, 0}, "{no"));             // "{" lies beyond "z"
    EXPECT_EQ(read(r, " 2 10 20"), 0);
    std::vector<DBObject*> o = objects();
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(firstKey(o[0]), 77);
    DBText* t = DBfirstTextElementOfObject(o[0]);
    ASSERT_NE(t, nullptr);
    TextSettings ts = settings(t);
    // Divisor and offsets work as for points: 1000 / 2 + 10 = 510 and 2000 / 2 + 20 = 1020. The
    // log line checked below shows the file's own 1000 and 2000 instead.
    EXPECT_DOUBLE_EQ(ts.x, 510);
    EXPECT_DOUBLE_EQ(ts.y, 1020);
    EXPECT_FLOAT_EQ(ts.angle, 1.0f);
    EXPECT_EQ(ts.size, 20); // 2048 · 0.02 / 2, cut
    EXPECT_EQ(ts.dky, 1);
    EXPECT_EQ(ts.font, 1);
    EXPECT_EQ(ts.mode, 1);
    EXPECT_EQ(textsOf(o[0]), (std::vector<std::string>{"Am Bach 4"}));
    std::string out = Output::take();
    EXPECT_NE(out.find(": (0x0b) TEXT Am Bach 4 1000.000000 2000.000000 "), std::string::npos) << out;
    EXPECT_EQ(out.find("blank"), std::string::npos);
}

TEST_F(PlotFile, TextsOutsideEveryRangeAreRefusedWhole) {
    // A height of 2^32767 is no number; what the file gave before it is taken back.
    Bytes r;
    r.append(sw_plot::polyline(0x41, 3, 0, 0, {{1, 1}}))
        .append(sw_plot::text1(0, 0, {16384, 32767}, {0, 0}, "A"));
    EXPECT_EQ(read(r), 1);
    // The text follows an 18-byte polyline, so it starts at 26 + 18 = 0x2c.
    EXPECT_NE(Output::take().find("0x2c"), std::string::npos) << "the message names the record's position";
    EXPECT_TRUE(objects().empty());
    // A huge but finite height gives the largest size.
    EXPECT_EQ(read(sw_plot::text1(0, 0, {16384, 40}, {0, 0}, "A")), 0);
    // The height is 2^39, and 2^39 · 0.02 is about 1.1e10, far beyond the field, so the size is
    // held at 65535 instead of wrapping.
    EXPECT_EQ(settings(DBfirstTextElementOfObject(objects().back())).size, 65535);
}

TEST_F(PlotFile, SecondFormTextsLieOnTheFilesOrigin) {
    // A1 = 500 / 2.5, B1 = 250 / 2.5, A2 = 1000, B2 = 2000 (exponent 32: the mantissa itself).
    Bytes r;
    r.append(sw_plot::text2(40, {500, 32}, {250, 32}, {0, 0}, "7a", {1000, 32}, {2000, 32}))
        .append(sw_plot::text2(38, {0, 32}, {0, 32}, {0, 0}, "", {0, 32}, {0, 32}));
    EXPECT_EQ(read(r, " 1 10 20"), 0);
    std::vector<DBObject*> o = objects();
    ASSERT_EQ(o.size(), 2u);
    // There is no text key record in this file; the second form gives its objects the key 1000.
    EXPECT_EQ(firstKey(o[0]), 1000);
    TextSettings ts = settings(DBfirstTextElementOfObject(o[0]));
    // The terms are left unsummed to show their origin: 1000 is A2, 200 is A1 as 500 / 2.5, and
    // the last 10 is the x offset of the call. The y line does the same with B2, with B1 as 250 /
    // 2.5 = 100, and with the offset 20.
    EXPECT_DOUBLE_EQ(ts.x, 1000 - 200 + 109693961.0 + 55000.0 - 15 + 10);
    EXPECT_DOUBLE_EQ(ts.y, 2000 - 100 + 263135579.0 + 12500.0 - 30 + 20);
    EXPECT_EQ(ts.size, 2);
    EXPECT_EQ(textsOf(o[0]), (std::vector<std::string>{"7a"}));
    EXPECT_EQ(textsOf(o[1]), (std::vector<std::string>{""}));
    std::string out = Output::take();
    EXPECT_NE(out.find("0x1a: Text: (25.000000,25.000000)(100.000000,1000.000000) 7a\n"), std::string::npos)
        << out;
    // The raw bytes of A1 and B1 in file order: 500 is 0x01f4 and so appears as f4 01 00 00,
    // followed by 20, the low byte of the exponent 32.
    EXPECT_NE(out.find("Text: f4 01 00 00 20  fa 00 00 00 20\n"), std::string::npos) << out;
}

TEST_F(PlotFile, AFileCutShortKeepsWhatWasRead) {
    Bytes whole;
    whole.append(sw_plot::pen(1000, 1, 2, 3))
        .append(sw_plot::polyline(0x41, 3, 0, 0, {{1, 1}}))
        .append(sw_plot::text1(5, 5, {16384, 12}, {0, 0}, "Text"))
        .append(sw_plot::polyline(0x42, 4, 0, 0, {{5, 0}, {0, 5}}));
    // A cut inside a record drops that record only: in the last polyline's body or last increment, the
    // records before it stay; one byte into the first record, nothing was read yet.
    struct Case {
        std::size_t keep;
        std::size_t objects;
    };
    // The records take 22, 18, 30 and 22 bytes, 92 in all. 91 breaks the last increment; 84 ends
    // right after the polygon's first point, before its increments; 27 keeps the pen and five
    // bytes of the first polyline, and a pen alone makes no object.
    for (Case c : {Case{whole.size() - 1, 2}, Case{whole.size() - 8, 2}, Case{24 + 3, 0}}) {
        SCOPED_TRACE(c.keep);
        Bytes cut;
        cut.b.assign(whole.b.begin(), whole.b.begin() + static_cast<long>(c.keep));
        EXPECT_EQ(read(cut), 0);
        std::string out = Output::take();
        EXPECT_NE(out.find("dieser letzte Satz wird verworfen"), std::string::npos) << out;
        EXPECT_EQ(objects().size(), c.objects);
        for (DBObject* o : objects())
            DBdeleteObjectReal(o);
    }
    // A header cut short is no plot file.
    sw_plot::write(path("short.swp"), Bytes().raw("lp").zeros(10));
    EXPECT_EQ(CR_number(run("SmallworldReadPlotfile \"" + path("short.swp") + "\"")), 1);
    EXPECT_NE(Output::take().find("mitten im Satz"), std::string::npos);
    EXPECT_TRUE(objects().empty());
    EXPECT_EQ(read(whole), 0);
    // Four records but three objects, since the pen only sets colour and width.
    EXPECT_EQ(objects().size(), 3u);
}

TEST_F(PlotFile, OneReadIsOneUndoStep) {
    Bytes r;
    r.append(sw_plot::polyline(0x41, 3, 0, 0, {{1, 1}}))
        .append(sw_plot::text1(5, 5, {16384, 12}, {0, 0}, "T"));
    EXPECT_EQ(read(r), 0);
    EXPECT_EQ(objects().size(), 2u);
    EXPECT_EQ(run("Undo"), 0);
    EXPECT_TRUE(objects().empty());
    EXPECT_EQ(run("Redo"), 0);
    EXPECT_EQ(objects().size(), 2u);
    // A file cut inside its last record keeps what was read, as one step of its own.
    Bytes cut = r;
    // The last byte is the text's single character, so the text is dropped and the polyline before
    // it stays: 2 objects and 1 more make 3.
    cut.b.pop_back();
    EXPECT_EQ(read(cut, "", "cut.swp"), 0);
    EXPECT_EQ(objects().size(), 3u);
    EXPECT_EQ(run("Undo"), 0);
    EXPECT_EQ(objects().size(), 2u);
    // A refused read leaves no step: the next undo takes the read before it.
    EXPECT_EQ(CR_number(run("SmallworldReadPlotfile \"" + path("fehlt.swp") + "\"")), 2);
    EXPECT_EQ(objects().size(), 2u);
    // Undoing the cut read left the two objects of the first read. If the failed call had recorded
    // an empty step, this undo would use it up and the objects would stay.
    EXPECT_EQ(run("Undo"), 0);
    EXPECT_TRUE(objects().empty());
}

TEST_F(PlotFile, TheReadPlotLooksLikeItsReference) {
    // A parcel boundary in black, a red building polygon, a blue line, and two texts.
    Bytes r;
    // The increments of the boundary and of the building add up to zero, so both outlines return
    // to their first point. The divisor 10 brings the boundary to 10..90 by 10..60 and the text
    // heights to sizes 524 and 262 (2^18 · 0.02 / 10 and 2^17 · 0.02 / 10).
    r.append(sw_plot::pen(3000, 0, 0, 0))
        .append(sw_plot::polyline(0x41, 1, 100, 100, {{800, 0}, {0, 500}, {-800, 0}, {0, -500}}))
        .append(sw_plot::pen(1000, 0xC0, 0x20, 0x20))
        .append(sw_plot::polyline(0x42, 1, 250, 200, {{300, 0}, {0, 200}, {-300, 0}, {0, -200}}))
        .append(sw_plot::pen(2000, 0x20, 0x40, 0xC0))
        .append(sw_plot::polyline(0x41, 1, 100, 650, {{200, 50}, {300, -50}, {300, 50}}))
        .append(sw_plot::textKey(5))
        .append(sw_plot::text1(620, 300, {16384, 19}, {0, 0}, "Flur 7"))
        .append(sw_plot::text1(300, 450, {16384, 18}, {25736, 0}, "Haus")); // angle 0.785
    EXPECT_EQ(read(r, " 10"), 0) << Output::take();
    std::string file = path("plot.png");
    // The two #P points span the printed window from (0, 0) to (110, 80) in plan coordinates,
    // after the division by 10, so everything from 10 to 90 across and up to 70 in height lies
    // inside it.
    std::string print = "Print /batch SCA/1 WIDTH/800 \"DRIVER/PNG\" \"PLOTTER/" + file +
                        "\" BLATTRAHMEN/--- /USEWINDOW /OVERWRITE\nplot\n0/0/0/0\n#P 0 0\n#P 110 80\n\n";
    // An assertion that ends the test, because without a successful print there is no new picture
    // to compare.
    ASSERT_EQ(CR_number(run(print)), 0) << Output::take();
    render_test::expectLikeReference(file, std::string(SMALLWORLD_REFERENCE_DIR) + "/plotfile.png",
                                     std::string(SMALLWORLD_OUTPUT_DIR) + "/failed-plotfile.png",
                                     "the plot differs from its reference");
}

} // namespace
