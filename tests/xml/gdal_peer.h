// What GDAL reports of a file: its features as `ogrinfo -ro -al -q` prints them, with the geometry read from
// the WKT into rings of points that carry the link codes our strings use (3 a ring's first point, 2 points of
// circular arcs, 1 the rest).
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace xmltest {

// Runs ogrinfo on a file and turns its printed text into features that the tests can compare with
// their own import. gdalFeatures goes through the output line by line: a header line opens a
// PeerFeature, and the indented lines after it fill the last one opened. A line taken as geometry
// goes to Wkt, a small recursive parser that yields one Ring for each point, line or polygon ring.
// An empty result can also mean that the command could not be run, so callers should check the
// count before comparing.
struct Pt {
    double x, y;
    int link;
};
using Ring = std::vector<Pt>;

struct PeerFeature {
    std::string layer;
    std::map<std::string, std::string> fields; // name -> value
    std::map<std::string, std::string> types;  // name -> GDAL type
    std::string wkt;
    std::vector<Ring> rings;
};

// The methods share the cursor i_, which parse() does not rewind, so an object parses its text
// once. Nothing reports a syntax error: an unknown geometry word simply gives no rings.
class Wkt {
  public:
    explicit Wkt(const std::string& s) : s_(s) {}
    std::vector<Ring> parse() {
        std::vector<Ring> out;
        geometry(out);
        return out;
    }

  private:
    void skip() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    std::string word() {
        skip();
        std::size_t b = i_;
        while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) ++i_;
        return s_.substr(b, i_ - b);
    }
    // Skips blanks in either case but consumes c only on a match, which lets the loops use
    // take(',') to ask whether another item follows.
    bool take(char c) {
        skip();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // "(x y, x y ...)" onto the ring; circular points after the first get link 2.
    void coords(Ring& r, bool circular) {
        take('(');
        bool first = true;
        do {
            skip();
            char* end = nullptr;
            double x = std::strtod(s_.c_str() + i_, &end);
            // strtod tells where it stopped as a pointer; the difference from the start of the
            // string turns that back into the cursor.
            i_ = static_cast<std::size_t>(end - s_.c_str());
            double y = std::strtod(s_.c_str() + i_, &end);
            i_ = static_cast<std::size_t>(end - s_.c_str());
            skip();
            while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != ')') ++i_; // a z value
            // A ring that already holds points is being continued by a later part of a compound
            // curve, so that part's first point gets 1, not 3. (0 0,5 0) followed by
            // CIRCULARSTRING (5 0,6 1,7 0) gives links 3, 1, 2, 2, the repeated 5 0 being dropped
            // by the next test.
            int link = r.empty() ? 3 : (circular && !first ? 2 : 1);
            if (r.empty() || std::abs(r.back().x - x) > 1e-9 || std::abs(r.back().y - y) > 1e-9)
                r.push_back({x, y, link});
            // Cleared even when the point was dropped as a repeat, so the arc point after a shared
            // joint still gets 2.
            first = false;
        } while (take(','));
        take(')');
    }
    void curve(Ring& r) {
        skip();
        // A bare parenthesis without a keyword is a straight line string, as in the rings of
        // POLYGON and the plain parts of COMPOUNDCURVE.
        if (i_ < s_.size() && s_[i_] == '(') return coords(r, false);
        std::string w = word();
        if (w == "CIRCULARSTRING") return coords(r, true);
        if (w == "LINESTRING") return coords(r, false);
        if (w == "COMPOUNDCURVE") {
            take('(');
            // Every part goes onto the same ring, which is what lets coords() merge the joints.
            do curve(r);
            while (take(','));
            take(')');
        }
    }
    void geometry(std::vector<Ring>& out) {
        std::string w = word();
        if (w == "POINT" || w == "LINESTRING" || w == "CIRCULARSTRING" || w == "COMPOUNDCURVE") {
            Ring r;
            if (w == "COMPOUNDCURVE") {
                // Steps back over the keyword, because curve() wants to read it itself to take the
                // branch for nested parts.
                i_ -= w.size();
                curve(r);
            } else {
                coords(r, w == "CIRCULARSTRING");
            }
            out.push_back(r);
        } else if (w == "POLYGON" || w == "CURVEPOLYGON") {
            take('(');
            do {
                Ring r;
                curve(r);
                out.push_back(r);
            } while (take(','));
            take(')');
        }
    }
    std::string s_;
    std::size_t i_ = 0;
};

// Features GDAL reads from the file; GDAL's own relation layer ("ALKIS_beziehungen") is left out.
inline std::vector<PeerFeature> gdalFeatures(const std::string& file, std::string* raw = nullptr) {
    std::vector<PeerFeature> out;
    std::string cmd = "ogrinfo -ro -al -q '" + file + "' 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    // A line longer than the buffer arrives in pieces, which the appending joins again before
    // lines are split.
    char buf[65536];
    std::string text;
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    pclose(p);
    if (raw) *raw = text;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.rfind("OGRFeature(", 0) == 0) {
            PeerFeature f;
            // "OGRFeature(" has 11 characters, so "OGRFeature(AX_Gebaeude):4" gives "AX_Gebaeude".
            f.layer = line.substr(11, line.find(')') - 11);
            out.push_back(f);
            continue;
        }
        // The size test guarantees that body has a first character for the isupper check below.
        if (out.empty() || line.size() < 3 || line.compare(0, 2, "  ") != 0) continue;
        std::string body = line.substr(2);
        std::size_t eq = body.find(") = ");
        std::size_t paren = body.find(" (");
        if (eq != std::string::npos && paren != std::string::npos && paren < eq) {
            std::string name = body.substr(0, paren);
            // For "flaeche (Real) = 12.5" paren is 7 and eq is 13: the type is the 4 characters
            // from 9, the value starts at 17.
            out.back().types[name] = body.substr(paren + 2, eq - paren - 2);
            out.back().fields[name] = body.substr(eq + 4);
        } else if (std::isupper(static_cast<unsigned char>(body[0]))) {
            out.back().wkt = body;
            out.back().rings = Wkt(body).parse();
        }
    }
    std::vector<PeerFeature> kept;
    for (auto& f : out)
        if (f.layer.rfind("ALKIS_", 0) != 0) kept.push_back(f);
    return kept;
}

} // namespace xmltest
