/*
 * Converts a NAS document to TAVEX in one pass, feature by feature. The XML parser drives the NAS
 * reader, which hands class, identifier, properties and geometry records to Blocks; at the end of
 * a feature Blocks lets the geometry builder fill a Shapes object and then writes the complete
 * object block. Messages and the feature count gather in the result that Blocks shares with the
 * convert function. The first write error is kept and suppresses all later blocks, while parsing
 * runs on to the end.
 */
#include "nas_tavex.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "read/gml_geometry.h"
#include "read/nas_reader.h"
#include "tavex_file.h"

namespace tervalo::converters::nasconv {

namespace {

using namespace tervalo::xml;
using tavexconv::format::TavexKind;
using tavexconv::format::TavexWriter;

// The link tells how a point joins the one before it: 2 is an arc point, 3 a jump that starts a
// new ring, and other values a straight line.
struct Point {
    double x, y;
    int link;
};

// What the geometry builder makes of one feature, kept until the block is written.
struct Shapes : GeometrySink {
    // The angle is in radians and the size in hundredths of the unit written; both are converted
    // only when the block is written.
    struct Text {
        double x, y, angle;
        int size, mode;
        std::string content;
    };
    // Shapes are collected instead of written at once because the attributes must precede them in
    // the block, and because discard() may still drop them.
    std::vector<std::pair<double, double>> symbols;
    std::vector<std::vector<Point>> strings;
    std::vector<Text> texts;
    std::string* report = nullptr;

    bool symbol(double x, double y) override {
        symbols.push_back({x, y});
        return true;
    }
    bool beginString(bool) override {
        strings.emplace_back();
        return true;
    }
    bool point(double x, double y, int link) override {
        // A point needs a string begun before it; without one it is refused.
        if (strings.empty()) return false;
        strings.back().push_back({x, y, link});
        return true;
    }
    bool text(double x, double y, double angle, int size, const std::string& content, int mode) override {
        texts.push_back({x, y, angle, size, mode, content});
        return true;
    }
    // Only the shapes go; messages already added to the report stay.
    void discard() override {
        symbols.clear();
        strings.clear();
        texts.clear();
    }
    void print(const std::string& line) override {
        if (report) *report += line;
    }
};

// The reference position code of a text's mode word (the codes the TAVEX mapping rows translate back).
const char* refpos(int mode) {
    // Mode words not listed here fall back to BL.
    switch (mode) {
    case 2: return "BR";
    case 3: return "BC";
    case 25: return "CL";
    case 26: return "CR";
    case 27: return "CC";
    default: return "BL";
    }
}

// Tabs, line breaks and other control characters become blanks, so that a value stays on one line.
// The cast keeps UTF-8 bytes from 0x80 up, which are negative where char is signed, from being
// blanked as well.
std::string printable(const std::string& v) {
    std::string s = v;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return s;
}

// A feature is only gathered between beginFeature and endFeature; output happens in endFeature
// alone. The writer and the result are held by reference and must outlive this object.
class Blocks : public NasSink {
  public:
    Blocks(TavexWriter& w, NasTavexResult& r) : w_(w), r_(r) {}

    bool beginFeature(const std::string& className, const std::string& objectId, const std::string&) override {
        class_ = className;
        id_ = objectId;
        attributes_.clear();
        return true;
    }
    void attribute(const std::string& name, const std::string& value) override {
        attributes_.push_back({name, printable(value)});
    }
    // A feature with invalid or no geometry is still written, with its attributes and an empty
    // picture.
    void endFeature(const std::vector<GeometryRecord>& records, int count, bool geometryValid) override {
        Shapes shapes;
        shapes.report = &r_.report;
        if (geometryValid && count > 0) {
            TextPresentation t;
            bool isText = gml_isTextClass(class_);
            if (isText)
                t = gml_readTextPresentation([&](const char* name, std::string& v) {
                    // If a property occurs more than once, the first value is the one used for the
                    // text presentation.
                    for (const auto& [n, value] : attributes_)
                        if (n == name) {
                            v = value;
                            return true;
                        }
                    return false;
                });
            gml_buildGeometry(shapes, records, count, id_.c_str(), isText ? &t : nullptr);
        }
        // The object's head gets the position of the first record, even when the geometry is
        // invalid, or no coordinates when there are no records.
        write(shapes, count > 0 ? std::vector<std::pair<double, double>>{{records[0].x, records[0].y}}
                                : std::vector<std::pair<double, double>>{});
    }
    // Nothing has been written yet at this point, and the next beginFeature replaces what was
    // gathered.
    void abandonFeature() override {}
    void print(const std::string& line) override { r_.report += line; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    // Only the first error is kept, since later ones may merely follow from it; the result is
    // passed through so that a caller can stop.
    bool check(bool ok, const std::string& what) {
        if (!ok && error_.empty()) error_ = "Objekt " + id_ + ": " + what + ": " + w_.error();
        return ok;
    }
    // A string as LINE and ARC elements: a jump starts an element of its own, arc points an ARC element that
    // begins at the point before them.
    void writeString(const std::vector<Point>& s) {
        // The points are first split at the jumps: A, B, C with link 3, D gives the rings A B and
        // C D.
        std::vector<std::vector<Point>> rings;
        for (const Point& p : s) {
            if (p.link == 3 || rings.empty()) rings.emplace_back();
            rings.back().push_back(p);
        }
        for (const auto& ring : rings) {
            if (ring.size() < 2) continue; // the jump back to the first point after the inner rings
            std::size_t i = 1;
            // Each run of equal kind becomes one element that repeats the last point of the run
            // before. With P0, P1 straight, P2 and P3 as arc points and P4 straight, this writes
            // LINE P0 P1, ARC P1 P2 P3 and LINE P3 P4. The link of the ring's first point plays no
            // part.
            Point start = ring[0];
            while (i < ring.size()) {
                bool arc = ring[i].link == 2;
                std::size_t j = i;
                while (j < ring.size() && (ring[j].link == 2) == arc) ++j;
                if (!check(w_.element(arc ? TavexKind::Arc : TavexKind::Line, class_), "Element")) return;
                check(w_.point(start.x, start.y), "Punkt");
                for (std::size_t k = i; k < j; ++k) check(w_.point(ring[k].x, ring[k].y), "Punkt");
                start = ring[j - 1];
                i = j;
            }
        }
    }
    void write(const Shapes& shapes, const std::vector<std::pair<double, double>>& coordinates) {
        // After a failure nothing more is written or counted.
        if (failed()) return;
        ++r_.features;
        check(w_.beginObject(coordinates), "FACDEF");
        check(w_.attributes(class_), "ATTSEG");
        int n = 0;
        check(w_.attribute(++n, "FID", id_), "FID");
        // The object number is the first 16 characters of the identifier; a shorter identifier is
        // taken whole.
        check(w_.attribute(++n, "OBNR", id_.substr(0, 16)), "OBNR");
        for (const auto& [name, value] : attributes_) {
            // Longer values are cut to 255 bytes before the writer sees them.
            std::string v = value.size() > 255 ? value.substr(0, 255) : value;
            if (!w_.attribute(++n, name, v)) {
                // A property the block cannot carry is reported and left out; the feature goes on.
                r_.report += "Objekt " + id_ + ": Attribut " + name + " ausgelassen: " + w_.error() + "\n";
                // The number is given back, so the next property takes it and the numbering has no
                // gap: FID is 1, OBNR 2, the first property 3.
                --n;
            }
        }
        check(w_.picture(), "PICTURE");
        for (const auto& [x, y] : shapes.symbols) {
            check(w_.element(TavexKind::Symb, class_), "SYMB");
            check(w_.point(x, y), "Punkt");
        }
        for (const auto& s : shapes.strings) writeString(s);
        for (const auto& t : shapes.texts) {
            check(w_.element(TavexKind::Text, class_), "TEXT");
            check(w_.modifier(TavexKind::Refpos, refpos(t.mode)), "REFPOS");
            long degrees = std::lround(t.angle * 180.0 / M_PI);
            // Adding 360 before the second remainder brings negative angles into 0 to 359: -90
            // becomes 270, and 360 becomes 0.
            check(w_.modifier(TavexKind::Angle, std::to_string(((degrees % 360) + 360) % 360)), "ANGLE");
            char size[32];
            // A size of 250 is written as H2.50.
            std::snprintf(size, sizeof size, "H%.2f", t.size / 100.0);
            check(w_.modifier(TavexKind::Size, size), "SIZE");
            check(w_.point(t.x, t.y), "Punkt");
            // The text is limited to its first 78 bytes.
            check(w_.textContent(t.content.substr(0, 78)), "Text");
        }
        check(w_.endObject(), "ENDFAC");
    }

    TavexWriter& w_;
    NasTavexResult& r_;
    std::string class_, id_, error_;
    std::vector<std::pair<std::string, std::string>> attributes_;
};

} // namespace

// On failure the count and the report still hold what was gathered until then, and blocks already
// written stay in the output, so the caller must discard it unless ok is set.
NasTavexResult nas_convertToTavex(std::FILE* in, std::FILE* out) {
    NasTavexResult r;
    TavexWriter writer(out);
    Blocks blocks(writer, r);
    NasReader reader(blocks);
    XmlParser parser(reader);
    // Parser and reader refer to each other: the reader is built first and learns of its parser
    // here, before parsing starts.
    reader.setParser(&parser);
    parser.parseFile(in);
    // The order decides which reason is reported: an XML error or a refusal by the reader takes
    // precedence over an earlier write error.
    if (parser.failed()) {
        r.error = "XML-Fehler: " + parser.errorText() + " in Zeile " + std::to_string(parser.errorLine());
    } else if (parser.stopped()) {
        r.error = reader.refusal();
    } else if (blocks.failed()) {
        r.error = blocks.error();
    } else if (writer.failed()) {
        r.error = "TAVEX-Datei kann nicht geschrieben werden";
    } else {
        r.ok = true;
    }
    return r;
}

} // namespace tervalo::converters::nasconv
