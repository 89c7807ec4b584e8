// The RUZ text: escapes, code page, grammar rules and their errors, the writer's line forms, gzip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/trickle.h"
#include "ruz_reader.h"
#include "ruz_text.h"
#include "ruz_writer.h"

using namespace ruz;

namespace {

const char* kHeader =
    "Begin Plan\n Resolution=0.001\n Xlow=0\n Ylow=0\n Xhigh=100\n Yhigh=100\n Textscale=500\n ID=0\n"
    " Typ=7\n Segment=7\n Version=3\n Name=\"Mitte\"\n";

// Closes the plan after the body, so a body has to bring whole, balanced Begin/End blocks unless
// the imbalance is what the test is after. An empty body gives a header followed directly by End
// Plan, which is a valid plan without objects.
std::string plan(const std::string& body) {
    return std::string(kHeader) + body + "End Plan\n";
}

// Parses the whole text, and again as a trickling stream, which must come to the same.
ParseResult parse(const std::string& text, Plan& p, ParseError* err = nullptr) {
    ParseError e;
    ParseResult r = parsePlan(text, p, ParseOptions{}, e);
    Trickle t{text};
    Plan streamed;
    ParseError se;
    // EXPECT rather than ASSERT, so a difference between the two ways of reading is reported and
    // the caller still gets the result of the whole-text parse. The text is added to the message
    // because many tests call this in a loop.
    EXPECT_EQ(parseStream(TextSource{&Trickle::fill, &t}, streamed, ParseOptions{}, se), r) << text;
    if (r == PARSE_OK) {
        // Two plans are compared through what the writer makes of them, which spares a
        // field-by-field comparison here. A field the writer leaves out would not be noticed this
        // way.
        EXPECT_EQ(renderPlan(streamed, WriteOptions{}), renderPlan(p, WriteOptions{})) << text;
    } else {
        // On failure both ways have to name the same line and message, however the stream's pieces
        // cut the tokens. The near text is not compared here.
        EXPECT_EQ(se.line, e.line) << text;
        EXPECT_EQ(se.message, e.message) << text;
    }
    // Copied on success too, so a caller may print the error's fields whatever the result was.
    if (err) *err = e;
    return r;
}

// A plan with one element of every kind and every field set to something other than its default.
Plan fullPlan() {
    Plan p;
    p.header.resolution = 0.001;
    p.header.xlow = 1.5;
    p.header.ylow = 2.5;
    p.header.xhigh = 1000.25;
    p.header.yhigh = 2000.75;
    p.header.textscale = 500;
    p.header.segment = p.header.type = 12;
    p.header.version = 7;
    // Held as UTF-8 in memory. The ß takes two bytes here and one in the file, and the quotes must
    // be escaped, which the gzip test looks for in the raw bytes.
    p.header.name = "Straße \"Nord\"";
    // Three kinds of record value: plain text, bytes with a 0 among them (hence the explicit
    // length of 4, as the literal would otherwise end at the 0), and a value long enough that the
    // writer must split it into several quoted chunks.
    p.infos = {{"CRS", "EPSG::25832", true},
               {"BIN", std::string("a\0b\x01", 4), false},
               {"LONG", std::string(450, 'x'), true}};
    Object o;
    // The two halves are written as eight hexadecimal digits each. The second one has leading
    // zeros on purpose: the line must read 4000000100abcdef, not lose its 00.
    o.id = {0x40000001u, 0x00abcdefu};
    o.keys = {1, -2, 300};
    StringElement s;
    s.id = {0x40000002u, 7};
    s.dky = 11;
    s.dka = 12;
    s.flags = 64;
    s.infos = {{"SI", "string record", true}};
    // Presence, then TOI, LT, SIZ and PEN. The pen is written in decimal, so 0x112233 appears as
    // PEN/1122867.
    s.line = {true, 5, 2, 30, 0x112233};
    s.area = {true, 6, 1, 0, 99};
    // The three points cover the link codes 1, 4 and 2, which are written as L, C and R. The first
    // carries a symbol and class but no height; the second has a height and a record of its own,
    // which makes the writer use a Begin Position block instead of a single line.
    Point a;
    a.x = 10.125;
    a.y = 20.5;
    a.link = 1;
    a.symbol = 4;
    a.pointClass = 2;
    Point b;
    b.x = 11;
    b.y = 21;
    b.z = 3.25;
    b.link = 4;
    b.infos = {{"PI", "point record", true}};
    Point c;
    c.x = 12;
    c.y = 22;
    c.link = 2;
    s.points = {a, b, c};
    o.elements.push_back({K_STRING, s});
    TextElement t;
    t.dky = 3;
    t.dka = 4;
    t.flags = 64;
    t.fit = 12.5;
    t.baseline = {0x40000003u, 9};
    t.attributeText = true;
    t.height = 250;
    // Line feed, carriage return, quotes and backslash all need escaping inside a quoted text,
    // while € and ÿ have to pass through the code page and come back as UTF-8.
    t.text = "Zeile\n\"zwei\" \\ € ÿ\r";
    t.mode = 2;
    t.font = 3;
    t.angle = 45;
    t.beta = 10;
    t.infos = {{"TI", "text record", true}};
    t.line = {true, 5, 0, 0, 1};
    Point tp;
    tp.x = 5;
    tp.y = 6;
    tp.z = 0;
    tp.link = 3;
    t.points = {tp};
    o.elements.push_back({K_TEXT, t});
    SymbolElement sy;
    sy.number = 42;
    sy.angle = 90;
    sy.flags = 64;
    sy.scale = 1.0;
    sy.hasPosition = true;
    sy.position.x = 7;
    sy.position.y = 8;
    sy.position.link = 3;
    sy.infos = {{"YI", "symbol record", true}};
    o.elements.push_back({K_SYMBOL, sy});
    PointElement pe;
    pe.icon = 5;
    pe.sizeAndReference = 17;
    pe.x = 1;
    pe.y = 2;
    pe.z = 3;
    o.elements.push_back({K_POINTELEMENT, pe});
    o.elements.push_back({K_ATTRIBUTE, Attribute{"Name", 1, "Müller \"&\" Söhne\\"}});
    o.elements.push_back({K_ATTRIBUTE, Attribute{"Short", 3, "-1234"}});
    o.elements.push_back({K_ATTRIBUTE, Attribute{"UShort", 4, "65535"}});
    o.elements.push_back({K_ATTRIBUTE, Attribute{"Long", 5, "-2000000000"}});
    o.elements.push_back({K_ATTRIBUTE, Attribute{"ULong", 6, "4000000000"}});
    o.elements.push_back({K_ATTRIBUTE, Attribute{"Byte", 7, "200"}});
    // 300 bytes: the values 0 to 255 and then 0 to 43 again. Each byte value occurs, 0 included,
    // so the value can only survive if its length is kept apart from any terminator.
    std::string blob;
    for (int i = 0; i < 300; ++i)
        blob += static_cast<char>(i & 0xFF);
    o.elements.push_back({K_ATTRIBUTE, Attribute{"Blob", 2, blob}});
    RasterElement r;
    r.type = 2;
    r.flags = 5;
    r.width = 8;
    r.height = 4;
    r.dky = 9;
    r.file = "bild.tif";
    r.fileFormat = "TIF";
    r.colourTable = {0xff0000, 0xab, 0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0xee};
    // Runs of different lengths for the packed Data line: three ab, two 01, a single cd, twenty 00
    // and a single fa. The line form test expects exactly the entries that follow from these, so
    // the bytes and that literal must change together.
    r.data = std::string("\xab\xab\xab\x01\x01\xcd", 6) + std::string(20, '\0') + "\xfa";
    Point o1;
    o1.x = 100;
    o1.y = 200;
    o1.link = 3;
    r.origin = {o1};
    // Six points, since a clip of three is refused by the reader, as the test of malformed files
    // shows. The last one gets an x of its own so that a lost or swapped end point is noticed
    // among otherwise equal ones.
    r.clip = {o1, o1, o1, o1, o1, o1};
    r.clip[5].x = 999;
    r.infos = {{"RI", "raster record", true}};
    o.elements.push_back({K_RASTER, r});
    SetElement set;
    set.name = "Gruppe";
    // The second identifier starts with a letter when written in hexadecimal, so the reader must
    // take abcdef0100000002 as an identifier and not as a word.
    set.members = {{0x40000010u, 1}, {0xabcdef01u, 2}};
    set.masters = {{0x40000011u, 3}};
    o.elements.push_back({K_SET, set});
    o.elements.push_back({K_MASTER, SetEntry{{0x40000020u, 5}}});
    // A zero identifier is written as a bare Begin Member without a number, and must read back as
    // zero.
    o.elements.push_back({K_MEMBER, SetEntry{{0, 0}}});
    p.objects.push_back(o);
    // An object without any content, which has to stay a separate object and not vanish or merge
    // with the one before.
    Object empty;
    p.objects.push_back(empty);
    return p;
}

void expectPointsEqual(const std::vector<Point>& a, const std::vector<Point>& b) {
    // ASSERT leaves only this helper, not the test that called it. It is needed before the loop,
    // which indexes both lists by the length of the first.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_DOUBLE_EQ(a[i].x, b[i].x);
        EXPECT_DOUBLE_EQ(a[i].y, b[i].y);
        EXPECT_DOUBLE_EQ(a[i].z, b[i].z);
        EXPECT_EQ(a[i].link, b[i].link);
        EXPECT_EQ(a[i].symbol, b[i].symbol);
        EXPECT_EQ(a[i].pointClass, b[i].pointClass);
        // Records of a point are compared by number only; the round trip test checks the value of
        // the one it cares about itself.
        ASSERT_EQ(a[i].infos.size(), b[i].infos.size());
    }
}

void expectInfos(const InfoList& a, const InfoList& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].value, b[i].value) << a[i].name;
        // The text flag must match as well as the bytes: it tells a text value from one holding 0
        // bytes, and the two are escaped differently.
        EXPECT_EQ(a[i].text, b[i].text) << a[i].name;
    }
}

std::string tempDir() {
    // An array and not a pointer to a literal, because mkdtemp writes the unique letters over the
    // X's in place.
    char t[] = "/tmp/tervalo-ruz-XXXXXX";
    return mkdtemp(t) ? t : "/tmp";
}

void makeOld(const std::string& path) {
    struct utimbuf u {};
    // One hour back for both times, so the reader takes the file as one that has rested and not as
    // one still being written.
    u.actime = u.modtime = time(nullptr) - 3600;
    utime(path.c_str(), &u);
}

} // namespace

TEST(RuzText, EscapesRoundTripEveryByte) {
    std::string all;
    // Starts at 1 because a 0 byte turns a value into bytes, which is tried separately below with
    // appendEscapedBytes.
    for (int i = 1; i < 256; ++i)
        all += static_cast<char>(i);
    std::string e;
    appendEscapedText(e, all);
    // A raw quote would end the quoted string early, so it must appear only as its octal escape,
    // 042. The byte 255 becomes 377 in the same way.
    EXPECT_EQ(e.find('"'), std::string::npos);
    EXPECT_NE(e.find("\\042"), std::string::npos);
    EXPECT_NE(e.find("\\377"), std::string::npos);
    EXPECT_EQ(decodeText(e), all);
    bool bytes = false;
    // The two decoders treat raw control characters differently, yet agree here: that can only
    // hold if the writer escapes control characters instead of writing them raw.
    EXPECT_EQ(decodeValue(e, &bytes), all);
    EXPECT_FALSE(bytes);
    std::string b;
    appendEscapedBytes(b, std::string("\0x\0", 3));
    // Here each byte is escaped, even the printable x, whose code 120 is 170 in octal. The decoded
    // 0 byte is what makes decodeValue report bytes below.
    EXPECT_EQ(b, "\\000\\170\\000");
    EXPECT_EQ(decodeValue(b, &bytes), std::string("\0x\0", 3));
    EXPECT_TRUE(bytes);
}

TEST(RuzText, ReaderEscapeRulesOfValuesAndTexts) {
    // One raw input with the result of each decoder. The escape 1234 shows the limit of three
    // octal digits: 123 is the letter S, and the 4 stays an ordinary character.
    struct Case {
        const char* raw;
        std::string value, text;
    } cases[] = {
        {"a\\\\b", "a\\b", "a\\b"},
        {"a\\qb", "a\\qb", "aqb"}, // other characters: kept with the backslash in values only
        {"x\\101y", "xAy", "xAy"}, // octal, up to three digits
        {"\\1234", "S4", "S4"},
        {"l\ti\x01n", "lin", "l\ti\x01n"}, // control characters are dropped from values only
        {"r\\rn\\n", "r\rn\n", "r\rn\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeValue(c.raw, nullptr), c.value) << c.raw;
        EXPECT_EQ(decodeText(c.raw), c.text) << c.raw;
    }
}

TEST(RuzText, Windows1252ConvertsBothWays) {
    // 0x81 has no character in Windows-1252. It must map to the control code U+0081 (c2 81 in
    // UTF-8) and back, so that such a byte is not lost on the way through memory.
    std::string cp = "\x80 \xe4\xf6\xfc\xdf \x9f \x81";
    std::string u = cp1252ToUtf8(cp);
    EXPECT_EQ(u, "€ äöüß Ÿ \xc2\x81");
    EXPECT_EQ(utf8ToCp1252(u), cp);
    int lost = 0;
    // The three UTF-8 bytes of the character become a single question mark and count as one loss,
    // not three.
    EXPECT_EQ(utf8ToCp1252("a\xe2\x88\x9e b", &lost), "a? b"); // U+221E is not in the code page
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(utf8ToCp1252("\xff\xfe"), "\xff\xfe"); // not UTF-8: kept as it is
}

TEST(RuzRoundTrip, EveryElementKindAndFieldSurvives) {
    Plan in = fullPlan();
    // The same plan has to come back from both layouts, so all checks below run once for each.
    for (bool compact : {false, true}) {
        WriteOptions o;
        o.compact = compact;
        std::string text = renderPlan(in, o);
        Plan out;
        ParseError err;
        ASSERT_EQ(parse(text, out, &err), PARSE_OK) << err.line << " " << err.near << " " << err.message;
        EXPECT_EQ(out.header.name, in.header.name);
        EXPECT_EQ(out.header.version, 7);
        EXPECT_EQ(out.header.segment, 12);
        EXPECT_EQ(out.header.type, 12);
        EXPECT_DOUBLE_EQ(out.header.xhigh, 1000.25);
        EXPECT_DOUBLE_EQ(out.header.textscale, 500);
        EXPECT_DOUBLE_EQ(out.header.resolution, 0.001);
        // The writer's own ".LimitVersion" comes after the plan's records.
        ASSERT_EQ(out.infos.size(), in.infos.size() + 1);
        EXPECT_EQ(out.infos.back().name, ".LimitVersion");
        EXPECT_EQ(out.infos.back().value, "7");
        // Removed before the comparison, which expects the same number of records on both sides.
        out.infos.pop_back();
        expectInfos(out.infos, in.infos);
        ASSERT_EQ(out.objects.size(), 2u);
        const Object& a = in.objects[0];
        const Object& b = out.objects[0];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.keys, a.keys);
        ASSERT_EQ(b.elements.size(), a.elements.size());
        // The kinds are checked first because std::get throws when the variant holds another type;
        // this way a misread element is reported with its index.
        for (std::size_t i = 0; i < a.elements.size(); ++i)
            ASSERT_EQ(b.elements[i].kind, a.elements[i].kind) << i;
        const auto& s1 = std::get<StringElement>(a.elements[0].body);
        const auto& s2 = std::get<StringElement>(b.elements[0].body);
        EXPECT_EQ(s2.id, s1.id);
        EXPECT_EQ(s2.dky, 11);
        EXPECT_EQ(s2.dka, 12);
        EXPECT_EQ(s2.flags, 64);
        // The colours are written as an ".ElementColors" record, but the reader has to turn that
        // one back into line and area. If it stayed in the list, the sizes compared here would
        // differ.
        expectInfos(s2.infos, s1.infos);
        EXPECT_TRUE(s2.line.present && s2.area.present);
        EXPECT_EQ(s2.line.pen, 0x112233);
        EXPECT_EQ(s2.line.siz, 30);
        EXPECT_EQ(s2.area.toi, 6);
        EXPECT_EQ(s2.area.lt, 1);
        expectPointsEqual(s2.points, s1.points);
        EXPECT_EQ(s2.points[1].infos[0].value, "point record");
        const auto& t1 = std::get<TextElement>(a.elements[1].body);
        const auto& t2 = std::get<TextElement>(b.elements[1].body);
        EXPECT_EQ(t2.text, t1.text);
        EXPECT_EQ(t2.dky, 3);
        EXPECT_EQ(t2.dka, 4);
        EXPECT_EQ(t2.flags, 64);
        EXPECT_DOUBLE_EQ(t2.fit, 12.5);
        EXPECT_EQ(t2.baseline, t1.baseline);
        EXPECT_TRUE(t2.attributeText);
        EXPECT_EQ(t2.height, 250);
        EXPECT_EQ(t2.mode, 2);
        EXPECT_EQ(t2.font, 3);
        EXPECT_DOUBLE_EQ(t2.angle, 45);
        EXPECT_DOUBLE_EQ(t2.beta, 10);
        expectInfos(t2.infos, t1.infos);
        EXPECT_EQ(t2.line.pen, 1);
        // Only a line colour was set on the text, so the reader must not make up an area from the
        // same record.
        EXPECT_FALSE(t2.area.present);
        expectPointsEqual(t2.points, t1.points);
        const auto& y2 = std::get<SymbolElement>(b.elements[2].body);
        EXPECT_EQ(y2.number, 42);
        EXPECT_DOUBLE_EQ(y2.angle, 90);
        EXPECT_EQ(y2.flags, 64);
        EXPECT_DOUBLE_EQ(y2.scale, 1.0); // written although it is 1.0
        EXPECT_DOUBLE_EQ(y2.position.x, 7);
        EXPECT_EQ(y2.infos.size(), 1u);
        const auto& p2 = std::get<PointElement>(b.elements[3].body);
        EXPECT_EQ(p2.icon, 5);
        EXPECT_EQ(p2.sizeAndReference, 17);
        EXPECT_DOUBLE_EQ(p2.z, 3);
        // The seven attributes, one of each type from 1 to 7. Their values are kept as strings, so
        // numbers are compared exactly as they were written.
        for (std::size_t i = 4; i <= 10; ++i) {
            const auto& x1 = std::get<Attribute>(a.elements[i].body);
            const auto& x2 = std::get<Attribute>(b.elements[i].body);
            EXPECT_EQ(x2.name, x1.name);
            EXPECT_EQ(x2.type, x1.type);
            EXPECT_EQ(x2.value, x1.value) << x1.name;
        }
        const auto& r1 = std::get<RasterElement>(a.elements[11].body);
        const auto& r2 = std::get<RasterElement>(b.elements[11].body);
        EXPECT_EQ(r2.type, 2);
        EXPECT_EQ(r2.flags, 5);
        EXPECT_EQ(r2.width, 8);
        EXPECT_EQ(r2.height, 4);
        EXPECT_EQ(r2.dky, 9);
        EXPECT_EQ(r2.file, "bild.tif");
        EXPECT_EQ(r2.fileFormat, "TIF");
        EXPECT_EQ(r2.colourTable, r1.colourTable);
        EXPECT_EQ(r2.data, r1.data);
        expectPointsEqual(r2.origin, r1.origin);
        expectPointsEqual(r2.clip, r1.clip);
        expectInfos(r2.infos, r1.infos);
        const auto& set2 = std::get<SetElement>(b.elements[12].body);
        EXPECT_EQ(set2.name, "Gruppe");
        EXPECT_EQ(set2.members, std::get<SetElement>(a.elements[12].body).members);
        EXPECT_EQ(set2.masters, std::get<SetElement>(a.elements[12].body).masters);
        EXPECT_EQ(std::get<SetEntry>(b.elements[13].body).set, (Id{0x40000020u, 5}));
        EXPECT_EQ(std::get<SetEntry>(b.elements[14].body).set, (Id{0, 0}));
        EXPECT_TRUE(out.objects[1].elements.empty());
    }
}

TEST(RuzWriter, LineFormsOfTheFormat) {
    Plan p = fullPlan();
    WriteOptions o;
    std::string t = renderPlan(p, o);
    // rfind with position 0 tests for a prefix. The resolution has four decimals and the extent
    // six, whereas the coordinates of positions below have three.
    EXPECT_EQ(t.rfind("Begin Plan\n Resolution=0.0010\n Xlow=1.500000\n", 0), 0u) << t.substr(0, 80);
    EXPECT_NE(t.find(" Typ=12\n Segment=12\n Version=7\n"), std::string::npos);
    EXPECT_NE(t.find("ID=4000000100abcdef\nKeys=( 1 -2 300)\n"), std::string::npos);
    // No height is written here, as z is 0; symbol and class follow the link only because they are
    // set. Compare the next position, with its height and neither of these.
    EXPECT_NE(t.find("Position=(10.125,20.500,LINK=L,SYM=4,CLASS=2)\n"), std::string::npos);
    EXPECT_NE(t.find("Begin Position\n Position=(11.000,21.000,3.250,LINK=C)\n"), std::string::npos);
    EXPECT_NE(t.find(" Name=\".ElementColors\"\n Wert=\"TOI/5 LT/2 SIZ/30 PEN/1122867\"\n"),
              std::string::npos);
    EXPECT_NE(t.find("Winkel=(45.000000,10.000000)\n"), std::string::npos);
    EXPECT_NE(t.find("Scale= 1.000000\n"), std::string::npos);
    EXPECT_NE(t.find("Begin Member\nEnd Member\n"), std::string::npos);
    EXPECT_NE(t.find("Begin Master 4000002000000005\n"), std::string::npos);
    EXPECT_NE(t.find("Name \"Gruppe\"\nMembers\n 4000001000000001\n abcdef0100000002\nMasters\n"),
              std::string::npos);
    // Raster data: the first byte alone, then runs; entries starting with a letter get a 0.
    EXPECT_NE(t.find("Data =( 0ab 1ab 101 0cd 1300 0fa )"), std::string::npos) << t;
    EXPECT_NE(t.find("Wert=\"-2000000000\""), std::string::npos);
    EXPECT_NE(t.find("Wert=\"4000000000\""), std::string::npos);
    // Long values are split into quoted chunks on continuation lines.
    EXPECT_NE(t.find("\"\n\t\t\"xxxx"), std::string::npos);
    // NOIDS removes the ID lines of objects and strings, and nothing else.
    o.noIds = true;
    std::string n = renderPlan(p, o);
    // The line feed in the pattern matters: without it the StandlinienID line, which must stay,
    // would match too.
    EXPECT_EQ(n.find("\nID="), std::string::npos);
    EXPECT_NE(n.find("StandlinienID="), std::string::npos);
    // Below revision 4: no colour records and set entries without identifier.
    o.revision = 3;
    // noIds is still set from the step before. The master's identifier is gone here because of the
    // revision, since the rendering for the default revision above writes it.
    std::string r3 = renderPlan(p, o);
    EXPECT_EQ(r3.find(".ElementColors"), std::string::npos);
    EXPECT_NE(r3.find("Begin Master\nEnd Master\n"), std::string::npos);
}

TEST(RuzReader, RulesOfTheGrammar) {
    Plan p;
    // A point without LINK gets code 3; z=0 reads as 2D; the last repeated header line counts.
    ASSERT_EQ(parse(plan("Version=9\nBegin Object\nKeys=( 5 6)\nBegin String\nDKY=1 DKA=2\n"
                         "Position=(1,2)\nEnd String\nKeys=(7)\nID=4000000100000002\nEnd Object\n"),
                    p),
              PARSE_OK);
    // The body repeats Version after the header's Version=3, and the later line wins.
    EXPECT_EQ(p.header.version, 9);
    ASSERT_EQ(p.objects.size(), 1u);
    EXPECT_EQ(p.objects[0].keys, (std::vector<int16_t>{5, 6})); // Keys after the first element: no effect
    // The ID line follows the first element, just like the second Keys line, and is likewise read
    // without effect.
    EXPECT_EQ(p.objects[0].id.first, 0u);
    EXPECT_EQ(std::get<StringElement>(p.objects[0].elements[0].body).points[0].link, 3);
    // Comments, "$" strings and String standing for a quoted value; NAN reads as 0.
    ASSERT_EQ(parse(plan("! comment\nBegin InfoRecord\nName=$A$ Wert=String\nEnd InfoRecord\n"
                         "Begin Object\nBegin Symbol\nPosition=(NAN,2)\nEnd Symbol\nEnd Object\n"),
                    p),
              PARSE_OK);
    EXPECT_EQ(p.infos[0].name, "A");
    EXPECT_EQ(p.infos[0].value, "String");
    EXPECT_EQ(std::get<SymbolElement>(p.objects[0].elements[0].body).position.x, 0);
    // No objects: an empty plan.
    ASSERT_EQ(parse(plan(""), p), PARSE_OK);
    // The same plan object held objects from the parse before, so this also shows that parsing
    // replaces the old content.
    EXPECT_TRUE(p.objects.empty());
    // ".LIMIT" is an extent, never an attribute.
    ASSERT_EQ(
        parse(plan("Begin Object\nBegin Attribut\nName=\".LIMIT\"\nTyp=1\nWert=\"2 1 2 3 4\"\nEnd Attribut\n"
                   "End Object\n"),
              p),
        PARSE_OK);
    EXPECT_TRUE(p.objects[0].elements.empty());
    EXPECT_TRUE(p.objects[0].hasLimit);
    // The value has five numbers, and the last of them lands in limit[3]: the leading 2 is not one
    // of the four stored.
    EXPECT_EQ(p.objects[0].limit[3], 4);
    // An information record whose value holds a 0 byte keeps its exact length.
    ASSERT_EQ(parse(plan("Begin InfoRecord\nName=\"B\"\nWert=\"\\101\\000\\102\"\nEnd InfoRecord\n"), p),
              PARSE_OK);
    EXPECT_FALSE(p.infos[0].text);
    EXPECT_EQ(p.infos[0].value, std::string("A\0B", 3));
    // Header-only reading stops at the first object.
    ParseOptions ho;
    // parsePlan is called directly because the parse helper always uses the default options.
    // Stopping early has a result of its own, neither OK nor failed, and the header is filled by
    // then.
    ho.headerOnly = true;
    ParseError e;
    EXPECT_EQ(parsePlan(plan("Begin Object\nEnd Object\n"), p, ho, e), PARSE_STOPPED);
    EXPECT_EQ(p.header.name, "Mitte");
}

// What a number's text reads as: the nearest double of its leading number, 0 for none, NAN or infinity.
double expectedNumber(const std::string& t) {
    // Only one leading plus is dropped, since strtod alone would reject "+-7" and give 0, while
    // the reader is expected to give -7. Trailing characters are ignored: "12.5abc" gives 12.5 and
    // "1.2.3" gives 1.2. "1e400" overflows to infinity and so becomes 0.
    std::string v = t[0] == '+' ? t.substr(1) : t;
    double d = std::strtod(v.c_str(), nullptr);
    return std::isfinite(d) ? d : 0.0;
}

bool sameBits(double a, double b) {
    // Compares the representation and not the value, because == takes -0.0 and 0.0 as equal and
    // "-0.000" has to keep its sign.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A position reads alike however its line is written (tight as the writer writes it, spaced, compact, its
// settings in any order) and its numbers read as the C conversion reads them, to the last bit.
TEST(RuzReader, PositionsReadAlikeInEveryForm) {
    // Chosen around the limits of a fast conversion: signs, leading zeros, exponents, trailing
    // characters and values between two doubles. 9007199254740993 is 2^53 + 1, which no double can
    // hold, so it must round to the even neighbour ending in 2; 4503599627370496.5 is 2^52 + 0.5
    // and rounds down likewise.
    const char* numbers[] = {"0",
                             "-0.000",
                             "12.345",
                             "+3.5",
                             "-0.250",
                             "1.",
                             "007.125",
                             "0.1",
                             "123456.789",
                             "-98765.4321",
                             "9007199254740993",
                             "9007199254740992.5",
                             "0.00000000000000000000001",
                             "1e3",
                             "-2.5E-3",
                             "12.5abc",
                             "nan",
                             "1e400",
                             "0.30000000000000004441",
                             "4503599627370496.5",
                             "+-7",
                             "1.2.3",
                             "5476321.98765432109876"};
    const std::size_t n = sizeof numbers / sizeof numbers[0];
    std::string tight, spaced;
    struct Want {
        double x, y, z;
        int link, symbol, pointClass;
    };
    std::vector<Want> want;
    const char* links[] = {"", "L", "R", "C", "P", "Lx"};
    // The code expected for the link at the same index: no link and P both give 3, and "Lx" reads
    // as L does.
    const int codes[] = {3, 1, 2, 4, 3, 1};
    // There are 23 numbers, and the steps 7 and 5 share no factor with 23, so the 69 rounds bring
    // each number into x, y and z at least once in changing company.
    for (std::size_t i = 0; i < 3 * n; ++i) {
        const char* x = numbers[i % n];
        const char* y = numbers[(i * 7 + 3) % n];
        const char* z = i % 3 == 1 ? numbers[(i * 5 + 1) % n] : nullptr;
        const char* link = links[i % 6];
        // Both signs occur: round 2 gives 1954 - 3000 = -1046, round 6 gives 2862. Zero means the
        // setting is left out, and the reader is then expected to give 0.
        int symbol = i % 4 == 2 ? static_cast<int>(i * 977) - 3000 : 0;
        int pointClass = i % 5 == 3 ? static_cast<int>(i * 37) : 0;
        std::string parts = std::string(x) + "," + y;
        std::string spacedParts = std::string(" ") + x + " , " + y;
        // The settings in an order of their own each time, z also after them.
        std::vector<std::string> rest;
        if (*link) rest.push_back(std::string("LINK=") + link);
        if (symbol) rest.push_back("SYM=" + std::to_string(symbol));
        if (pointClass) rest.push_back("CLASS=" + std::to_string(pointClass));
        // The height moves through all places among the settings. In round 1 the only setting is
        // LINK=L and 1 % 2 is 1, so the line ends in "LINK=L,007.125)": a bare number after a
        // setting still has to be read as z.
        if (z) rest.insert(rest.begin() + static_cast<long>(i % (rest.size() + 1)), z);
        for (const std::string& r : rest) {
            parts += "," + r;
            std::string sp = r;
            if (std::size_t eq = sp.find('='); eq != std::string::npos) sp.replace(eq, 1, " = ");
            spacedParts += " , " + sp;
        }
        // K is the short word for Position, and both must read alike.
        const char* word = i % 2 ? "K" : "Position";
        tight += std::string(word) + "=(" + parts + ")\n";
        spaced += std::string(word) + " = (" + spacedParts + " )\n";
        want.push_back({expectedNumber(x), expectedNumber(y), z ? expectedNumber(z) : 0.0, codes[i % 6],
                        symbol, pointClass});
    }
    for (const std::string* body : {&tight, &spaced}) {
        Plan p;
        ASSERT_EQ(parse(plan("Begin Object\nBegin String\n" + *body + "End String\nEnd Object\n"), p),
                  PARSE_OK);
        const auto& pts = std::get<StringElement>(p.objects.at(0).elements.at(0).body).points;
        ASSERT_EQ(pts.size(), want.size());
        for (std::size_t i = 0; i < pts.size(); ++i) {
            SCOPED_TRACE((body == &tight ? "tight, point " : "spaced, point ") + std::to_string(i));
            EXPECT_TRUE(sameBits(pts[i].x, want[i].x)) << pts[i].x << " " << want[i].x;
            EXPECT_TRUE(sameBits(pts[i].y, want[i].y)) << pts[i].y << " " << want[i].y;
            EXPECT_TRUE(sameBits(pts[i].z, want[i].z)) << pts[i].z << " " << want[i].z;
            EXPECT_EQ(pts[i].link, want[i].link);
            EXPECT_EQ(pts[i].symbol, want[i].symbol);
            EXPECT_EQ(pts[i].pointClass, want[i].pointClass);
        }
    }
    // A refused position is refused at the same token, written tight or spaced.
    const char* refused[] = {
        "Position=(1,2,3,4)",   "Position=(1,2,LINK=5)",   "Position=(1,2,LINK=Position)",
        "Position=(1,2,SYM=a)", "Position=(1,2,Winkel=3)", "Position=(1)",
        "Position=(1,2",        "Position=(1,2,)",         "Position=(1,\"2\")",
        "K=(1,2,LINK=\"L\")"};
    for (const char* r : refused) {
        std::string spacedForm;
        // Puts a blank after each bracket, comma and equals sign, which changes the layout but not
        // the tokens.
        for (char c : std::string(r))
            spacedForm += c == '(' || c == ',' || c == '=' ? std::string(1, c) + " " : std::string(1, c);
        ParseError e[2];
        int k = 0;
        for (const std::string& form : {std::string(r), spacedForm}) {
            Plan p;
            std::string text =
                plan("Begin Object\nBegin String\nPosition=(0,0)\n" + form + "\nEnd String\nEnd Object\n");
            EXPECT_EQ(parse(text, p, &e[k]), PARSE_FAILED) << form;
            ++k;
        }
        EXPECT_GE(e[0].line, 16) << r;
        EXPECT_EQ(e[0].line, e[1].line) << r;
        EXPECT_EQ(e[0].near, e[1].near) << r;
        EXPECT_EQ(e[0].message, e[1].message) << r;
    }
}

TEST(RuzReader, MalformedFilesAreRefusedWithTheirLine) {
    struct Case {
        std::string text;
        // The line at which the reader gives up, with the body starting at 13. A DKY without DKA
        // is noticed at the Position on 16, a clip of three points at its End on 19. A Size spread
        // over 16 and 17 is reported at 16 though the bad number is on 17, and an unclosed text at
        // the line where it opens.
        int line;
        const char* message;
    } cases[] = {
        {plan("Begin Object\nBegin String\nDKY=1\nPosition=(1,2)\nEnd String\nEnd Object\n"), 16,
         "parse error"},
        {plan("Begin Object\nBegin String\nDKA=1 DKY=2\nEnd String\nEnd Object\n"), 15, "parse error"},
        {plan("Begin Object\nKeys=(1, 2)\nEnd Object\n"), 14, "parse error"},
        {plan("Begin Object\nBegin PointElement\nPosition=(1,2)\nEnd PointElement\nEnd Object\n"), 15,
         "parse error"},
        {plan("Begin Object\nBegin Raster\nBegin Clip\nPosition=(1,2)\nPosition=(1,2)\nPosition=(1,2)\nEnd "
              "Clip\n"
              "End Raster\nEnd Object\n"),
         19, "parse error"},
        {plan("Begin Object\nBegin Set\nName=\"x\"\nEnd Set\nEnd Object\n"), 15, "parse error"},
        {plan("Begin Object\nBegin Wolke\nEnd Wolke\nEnd Object\n"), 14, "parse error"},
        {plan("Begin Object\nBegin Raster\nData=(1 2)\nEnd Raster\nEnd Object\n"), 15, "parse error"},
        {plan("Begin Object\nBegin Raster\nDatalen=99999999999\nEnd Raster\nEnd Object\n"), 15,
         "Datalen out of range"},
        {plan("Begin Object\nBegin Raster\nSize=(1e20,2)\nEnd Raster\nEnd Object\n"), 15,
         "Size out of range"},
        {plan("Begin Object\nBegin Raster\nTyp=2\nSize=(4,\n-3e9)\nEnd Raster\nEnd Object\n"), 16,
         "Size out of range"},
        {plan("Begin Object\nBegin Raster\nSize=(2147483648,1)\nEnd Raster\nEnd Object\n"), 15,
         "Size out of range"},
        {plan("Begin Object\nBegin Text\nText=\"offen\nEnd Text\nEnd Object\n"), 15, "parse error"},
        {plan("Begin Object\nBegin Object\nEnd Object\n"), 14, "parse error"},
        {std::string(kHeader) + "Begin Object\nEnd Object\n", 15, "parse error"}, // truncated
        {"Begin Plan\n Xlow=0\n Ylow=0\n Xhigh=1\n Yhigh=1\n Typ=1\n Version=1\n Name=\"a\"\n Segment=1\n"
         "Begin Object\nEnd Object\nEnd Plan\n",
         10, "Planheader unvollständig"},
        {"Begin Plan\nEnd Plan\n", 2, "Planheader unvollständig"},
        {"", 1, "parse error"},
        {plan("Begin Object\nPosition=(1,2)\nEnd Object\n"), 14, "parse error"},
    };
    for (const Case& c : cases) {
        Plan p;
        ParseError e;
        EXPECT_EQ(parse(c.text, p, &e), PARSE_FAILED) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.message, c.message) << c.text;
    }
}

TEST(RuzFile, PlainAndGzipAreFoundOutAndRead) {
    std::string dir = tempDir();
    Plan in = fullPlan();
    for (bool compress : {false, true}) {
        // Both names have the same ending and the read options are the defaults, so nothing but
        // the content can tell the reader that a file is compressed.
        std::string path = dir + (compress ? "/z.RUZ" : "/p.RUZ");
        WriteOptions o;
        o.compress = compress;
        std::string err;
        ASSERT_TRUE(writePlanFile(path, in, o, err)) << err;
        std::ifstream f(path, std::ios::binary);
        char magic[2] = {0, 0};
        f.read(magic, 2);
        // 1f 8b are the two bytes every gzip file starts with; they must be there exactly when
        // compression was asked for.
        EXPECT_EQ(magic[0] == '\x1f' && magic[1] == '\x8b', compress);
        Plan out;
        FileReadResult r = readPlanFile(path, out, FileReadOptions{});
        EXPECT_EQ(r.result, PARSE_OK);
        EXPECT_EQ(r.compressed, compress);
        EXPECT_EQ(out.objects.size(), 2u);
        EXPECT_EQ(std::get<TextElement>(out.objects[0].elements[1].body).text,
                  std::get<TextElement>(in.objects[0].elements[1].body).text);
    }
    // The text inside is Windows-1252: "ß" is one byte.
    gzFile gz = gzopen((dir + "/z.RUZ").c_str(), "rb");
    std::string raw(1 << 16, '\0');
    // gzread returns the number of bytes unpacked, and the buffer is cut to it so that the search
    // does not run over the unused rest.
    raw.resize(static_cast<std::size_t>(gzread(gz, raw.data(), static_cast<unsigned>(raw.size()))));
    gzclose(gz);
    // The literal is split after the ß because a hexadecimal escape takes all hex digits that
    // follow, and the e would become part of it.
    EXPECT_NE(raw.find("Name=\"Stra\xdf"
                       "e \\042Nord\\042\""),
              std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(RuzFile, DamagedFilesFailOnceWhenTheyHaveRested) {
    std::string dir = tempDir();
    std::string text = renderPlan(fullPlan(), WriteOptions{});
    struct Case {
        const char* name;
        // Content written as it stands; left empty for the gzip case, which is made from the
        // rendered plan instead. The binary case needs its explicit length because it begins with
        // 0 bytes.
        std::string bytes;
        bool gzip;
    } cases[] = {
        {"cut.RUZ", text.substr(0, text.size() / 2), false},
        {"cutgz.RUZ", "", true},
        {"garbage.RUZ", "\x1f\x8b\x08\x00garbage", false},
        {"binary.RUZ", std::string("\0\0\0\x01\x02", 5), false},
    };
    for (Case& c : cases) {
        std::string path = dir + "/" + c.name;
        if (c.gzip) {
            gzFile gz = gzopen(path.c_str(), "wb");
            gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
            gzclose(gz);
            // Half of a valid gzip file: the start looks right, and the damage only shows when the
            // data runs out.
            std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        } else {
            // The temporary stream is closed at the end of this statement, so the bytes are on the
            // file before its times are changed.
            std::ofstream(path, std::ios::binary) << c.bytes;
        }
        // Must come after the last write, which would set the modification time to now again.
        makeOld(path);
        Plan out;
        int restarts = 0;
        FileReadOptions o;
        // The callback takes its context through the user pointer, so the lambda captures nothing
        // and the counter is reached by a cast.
        o.onRestart = [](void* u, long long, long long, long long, long long, long long) {
            ++*static_cast<int*>(u);
        };
        o.user = &restarts;
        FileReadResult r = readPlanFile(path, out, o);
        EXPECT_EQ(r.result, PARSE_FAILED) << c.name;
        // A file that has rested will not get better by waiting, so the reader must report the
        // error at once instead of starting over.
        EXPECT_EQ(restarts, 0) << c.name;
        EXPECT_FALSE(r.error.message.empty()) << c.name;
        // A failed read must not hand out the part of the plan read before the damage.
        EXPECT_TRUE(out.objects.empty()) << c.name;
    }
    Plan out;
    FileReadResult r = readPlanFile(dir + "/missing.RUZ", out, FileReadOptions{});
    // A file that is not there is told apart from a damaged one by this flag.
    EXPECT_FALSE(r.opened);
    std::filesystem::remove_all(dir);
}
