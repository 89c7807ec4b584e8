// The PDF file of one plot (see pdfwriter.h). The file is one page: the objects are written as they come
// (content pieces, images, patterns, glyph forms), the fonts, the page and the cross-reference table at the
// end.
#include "internal/pdfwriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <unordered_map>

namespace tervalo::core::plot {

namespace {

// Content is written out in pieces of about this size (each its own deflated stream of the page).
constexpr std::size_t kPiece = 4u << 20;

// The shortest decimals that give the value back, never with an exponent (PDF numbers have none).
void shortest(std::string& out, double v) {
    // The longest fixed form, a tiny denormal with over three hundred zeros after the point, still
    // fits the 400 characters. Infinity and NaN, which PDF cannot write, become 0.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, std::isfinite(v) ? v : 0.0, std::chars_format::fixed);
    if (r.ec != std::errc()) {
        out += '0';
        return;
    }
    out.append(buf, r.ptr);
}

// Numbers in their shortest exact form, a blank between them: matrices and boxes, which a hundredth of a
// pixel would not keep.
void shortest(std::string& out, std::initializer_list<double> values) {
    // The gap is empty before the first value only, so the list neither starts nor ends with a
    // blank and the caller must add one before the operator.
    const char* gap = "";
    for (double v : values) {
        out += gap;
        shortest(out, v);
        gap = " ";
    }
}

void integer(std::string& out, long long v) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room and its error code needs no check.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The colour components of a byte, as PDF numbers of three decimals (enough to give the byte back).
const std::string& component(unsigned byte) {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> t(256);
        for (int i = 0; i < 256; ++i) {
            // Neighbouring bytes lie almost four thousandths apart, so rounding to one thousandth
            // keeps all of them distinct. 128 gives 501.96, so m is 502.
            int m = static_cast<int>(std::lround(i * 1000.0 / 255));
            if (m == 0)
                t[i] = "0";
            else if (m == 1000)
                t[i] = "1";
            else {
                char b[8];
                std::snprintf(b, sizeof b, "0.%03d", m);
                std::string s = b;
                // Trailing zeros and then the leading zero are cut: 51 gives m = 200, "0.200",
                // "0.2" and at last ".2". The loop stops at a digit other than 0, because m = 0
                // was handled above.
                while (s.back() == '0')
                    s.pop_back();
                t[i] = s.substr(1);
            }
        }
        return t;
    }();
    // The mask lets callers pass a shifted colour without clearing the higher bits themselves.
    return table[byte & 0xFF];
}

// The operator brings its own leading blank and line end. 0xFF8000 with " rg\n" gives "1 .502 0
// rg".
void colour(std::string& out, uint32_t rgb, const char* op) {
    out += component(rgb >> 16);
    out += ' ';
    out += component(rgb >> 8);
    out += ' ';
    out += component(rgb);
    out += op;
}

// The code points of valid UTF-8.
std::vector<char32_t> codePoints(const std::string& s) {
    std::vector<char32_t> cps;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* e = p + s.size();
    while (p < e) {
        char32_t c = *p;
        // n is the number of continuation bytes the lead byte announces, or -1 for a byte that
        // cannot lead. Such a byte, or a sequence cut off by the end of the string, is passed over
        // one byte at a time, so the loop always moves on and never reads past the end.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || e - p <= n) {
            ++p;
            continue;
        }
        // Strips the length bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for n = 1, 2 or
        // 3. E2 82 AC starts as 2, becomes 0x82 and then 0x20AC.
        if (n) c &= (0x3F >> n);
        ++p;
        for (int i = 0; i < n; ++i, ++p)
            c = (c << 6) | (*p & 0x3F);
        cps.push_back(c);
    }
    return cps;
}

// Big-endian reads, as font files store their numbers. Reading past the end gives 0 instead of
// failing, so a file that is too short shows up as a wrong signature or a zero count in the
// callers' checks.
uint32_t be32(const std::string& d, std::size_t at) {
    if (at + 4 > d.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const std::string& d, std::size_t at) {
    if (at + 2 > d.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
void put32(std::string& d, uint32_t v) {
    d += static_cast<char>(v >> 24);
    d += static_cast<char>(v >> 16);
    d += static_cast<char>(v >> 8);
    d += static_cast<char>(v);
}
void put16(std::string& d, uint16_t v) {
    d += static_cast<char>(v >> 8);
    d += static_cast<char>(v);
}
// Packs four letters in the order be32 reads them, so a tag from the file compares directly:
// "head" is 0x68656164.
constexpr uint32_t tag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint8_t(t[3]);
}

// The offset counts from the start of the whole file, also for a font inside a collection, so it
// is used on the data without adding the font's own base.
struct TableRef {
    uint32_t offset = 0, length = 0;
};

// The tables of the font at `index` of a TrueType file or collection; false when it holds no TrueType
// outlines (glyf) or its directory does not fit the file.
bool trueTypeTables(const std::string& d, int index, std::map<uint32_t, TableRef>& tables) {
    // A plain font has its directory at 0 and `index` is not looked at. A collection holds its
    // font count at byte 8 and from byte 12 one directory offset for each font.
    std::size_t base = 0;
    if (be32(d, 0) == tag("ttcf")) {
        uint32_t n = be32(d, 8);
        if (index < 0 || static_cast<uint32_t>(index) >= n) return false;
        base = be32(d, 12 + 4 * static_cast<std::size_t>(index));
    }
    uint32_t version = be32(d, base);
    // Fonts with other outlines carry another signature and are turned down here. fontFace then
    // leaves trueType false, and their text is drawn as glyph forms.
    if (version != 0x00010000u && version != tag("true")) return false;
    uint16_t n = be16(d, base + 4);
    if (base + 12 + 16 * std::size_t{n} > d.size()) return false;
    for (uint16_t i = 0; i < n; ++i) {
        std::size_t rec = base + 12 + 16 * std::size_t{i};
        TableRef t{be32(d, rec + 8), be32(d, rec + 12)};
        // Each table must lie within the file, so that the substr and append calls of
        // subsetTrueType later stay inside the data.
        if (std::size_t{t.offset} + t.length > d.size()) return false;
        tables[be32(d, rec)] = t;
    }
    for (uint32_t need : {tag("head"), tag("hhea"), tag("hmtx"), tag("maxp"), tag("loca"), tag("glyf")})
        if (!tables.count(need)) return false;
    // These lengths cover the fields subsetTrueType reads or patches at fixed places: the offset
    // format at byte 50 of head and the glyph count at byte 4 of maxp.
    return tables[tag("head")].length >= 54 && tables[tag("maxp")].length >= 6;
}

// A TrueType font of the glyphs `keep` (and the glyphs their composites are made of, and glyph 0) of the
// font, the other glyphs left empty so that every glyph keeps its number. Tables the page does not need
// (layout, names) are left out.
bool subsetTrueType(const std::string& d, int index, std::set<unsigned> keep, std::string& out) {
    std::map<uint32_t, TableRef> t;
    if (!trueTypeTables(d, index, t)) return false;
    TableRef head = t[tag("head")], loca = t[tag("loca")], glyf = t[tag("glyf")];
    unsigned glyphs = be16(d, t[tag("maxp")].offset + 4);
    bool longOffsets = be16(d, head.offset + 50) != 0;
    // The bytes of glyph g within glyf run from loca entry g to entry g + 1, hence the check for g
    // + 2 entries. Short offsets are stored halved. False means the number or its range does not
    // fit the tables, and the glyph is then left empty.
    auto range = [&](unsigned g, uint32_t& from, uint32_t& to) {
        if (g >= glyphs) return false;
        if (longOffsets) {
            if ((g + 2) * 4 > loca.length) return false;
            from = be32(d, loca.offset + g * 4);
            to = be32(d, loca.offset + g * 4 + 4);
        } else {
            if ((g + 2) * 2 > loca.length) return false;
            from = be16(d, loca.offset + g * 2) * 2u;
            to = be16(d, loca.offset + g * 2 + 2) * 2u;
        }
        return from <= to && to <= glyf.length;
    };
    keep.insert(0);
    std::vector<unsigned> todo(keep.begin(), keep.end());
    while (!todo.empty()) {
        unsigned g = todo.back();
        todo.pop_back();
        uint32_t from, to;
        // A glyph starts with a header of ten bytes, the contour count and the box; anything
        // shorter, such as the empty entry of a blank, has no components to follow.
        if (!range(g, from, to) || to - from < 10) continue;
        std::size_t at = glyf.offset + from, end = glyf.offset + to;
        // A contour count of zero or more is a simple glyph. A negative one marks a composite,
        // whose component records follow the header.
        if (static_cast<int16_t>(be16(d, at)) >= 0) continue;
        at += 10;
        // A composite glyph: its components.
        for (;;) {
            if (at + 4 > end) break;
            uint16_t flags = be16(d, at);
            unsigned part = be16(d, at + 2);
            // Only a glyph not yet kept goes on the list, so each is visited once, and composites
            // that refer to each other cannot loop for ever.
            if (keep.insert(part).second) todo.push_back(part);
            // A record is as long as its flags say: flags and glyph number, then two offsets of a
            // word or a byte each, then no scale, one, two or four scale values. With flags 0x0021
            // the step is 4 + 4 = 8 bytes and another record follows.
            at += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008)
                at += 2;
            else if (flags & 0x0040)
                at += 4;
            else if (flags & 0x0080)
                at += 8;
            if (!(flags & 0x0020)) break;
        }
    }
    std::string newGlyf, newLoca;
    for (unsigned g = 0; g < glyphs; ++g) {
        // Every glyph gets an entry, kept or not. One left out adds no data, so its start equals
        // the next glyph's start, which is how the format marks an empty glyph; the numbers used
        // in the page text stay valid.
        put32(newLoca, static_cast<uint32_t>(newGlyf.size()));
        uint32_t from, to;
        if (keep.count(g) && range(g, from, to)) {
            newGlyf.append(d, glyf.offset + from, to - from);
            // Padding keeps every glyph on a four-byte boundary: 14 bytes of outline take 16.
            while (newGlyf.size() % 4)
                newGlyf += '\0';
        }
    }
    put32(newLoca, static_cast<uint32_t>(newGlyf.size()));
    // The map sorts by tag, which gives the ascending directory order that the font format asks
    // for.
    std::map<uint32_t, std::string> tables;
    std::string newHead = d.substr(head.offset, head.length);
    std::memset(newHead.data() + 8, 0, 4); // the whole file's checksum: not kept
    newHead[50] = 0;
    newHead[51] = 1; // long offsets
    tables[tag("head")] = newHead;
    tables[tag("loca")] = newLoca;
    tables[tag("glyf")] = newGlyf;
    for (uint32_t same : {tag("hhea"), tag("hmtx"), tag("maxp"), tag("cvt "), tag("fpgm"), tag("prep"),
                          tag("cmap"), tag("OS/2")})
        if (t.count(same)) tables[same] = d.substr(t[same].offset, t[same].length);
    // The glyph names are not needed: a post table without them.
    if (t.count(tag("post")) && t[tag("post")].length >= 32) {
        std::string post = d.substr(t[tag("post")].offset, 32);
        post[0] = 0, post[1] = 3, post[2] = 0, post[3] = 0;
        tables[tag("post")] = post;
    }
    // The directory header holds search values derived from the table count. With 11 tables power
    // is 8 and log 3, so the fields written are 128, 3 and 11 * 16 - 128 = 48.
    uint16_t n = static_cast<uint16_t>(tables.size());
    uint16_t power = 1, log = 0;
    while (power * 2 <= n)
        power *= 2, ++log;
    out.clear();
    put32(out, 0x00010000u);
    put16(out, n);
    put16(out, static_cast<uint16_t>(power * 16));
    put16(out, log);
    put16(out, static_cast<uint16_t>(n * 16 - power * 16));
    // Data begins right behind the header and the 16-byte directory records, at 188 for 11 tables.
    // This start is a multiple of four, so the padding in the last loop, measured on the whole
    // output, agrees with the offsets added up here from the padded sizes.
    uint32_t offset = 12 + 16u * n;
    for (auto& [name, data] : tables) {
        uint32_t sum = 0;
        std::string padded = data;
        while (padded.size() % 4)
            padded += '\0';
        for (std::size_t i = 0; i < padded.size(); i += 4)
            sum += be32(padded, i);
        put32(out, name);
        put32(out, sum);
        put32(out, offset);
        // The directory holds the length without the padding, while the checksum and the next
        // offset include it.
        put32(out, static_cast<uint32_t>(data.size()));
        offset += static_cast<uint32_t>(padded.size());
    }
    for (auto& [name, data] : tables) {
        out += data;
        while (out.size() % 4)
            out += '\0';
    }
    return true;
}

bool readWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A name of PostScript letters.
std::string fontName(FT_Face face) {
    // Falls back from the PostScript name to the family name and then to "Font". Keeping only
    // letters, digits and hyphens means the result needs no escaping inside a PDF name.
    const char* ps = FT_Get_Postscript_Name(face);
    std::string name = ps ? ps : (face->family_name ? face->family_name : "Font");
    std::string clean;
    for (char ch : name)
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')
            clean += ch;
    return clean.empty() ? "Font" : clean;
}

} // namespace

// Rounds to hundredths and writes no needless digits: 12.5 becomes 1250 and "12.5", 3.05 gives
// "3.05", and 7 gives "7". Infinity and NaN are written as 0.
void pdfNumber(std::string& out, double v) {
    if (!std::isfinite(v)) v = 0;
    double r = v * 100;
    // Below this bound the scaled value fits a long long and a double still holds every whole
    // number; larger values take the slower path with two fixed decimals.
    if (std::fabs(r) >= 9e15) {
        char buf[400];
        auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
        out.append(buf, res.ptr);
        return;
    }
    long long n = std::llround(r);
    // The sign is taken after rounding, so -0.001 becomes 0 and is written "0", never "-0".
    // Writing it apart also keeps it for values such as -0.25, whose whole part is 0.
    if (n < 0) {
        out += '-';
        n = -n;
    }
    integer(out, n / 100);
    int f = static_cast<int>(n % 100);
    if (f) {
        out += '.';
        out += static_cast<char>('0' + f / 10);
        if (f % 10) out += static_cast<char>('0' + f % 10);
    }
}

// Numbers each followed by a space, then the operator: "x y m\n".
void operands(std::string& out, std::initializer_list<double> values, const char* op) {
    for (double v : values) {
        pdfNumber(out, v);
        out += ' ';
    }
    out += op;
}

// One face of one font file. glyph and advance feed both text and measuring; `used` collects what
// writeFont must embed, `forms` what glyphForm has already drawn.
struct PdfWriter::Font {
    std::string path;
    int index = 0;
    // FreeType reads a memory face from these bytes without copying them, so they must stay in
    // place, unchanged, as long as `face` lives. writeFont cuts the subset from them too.
    std::string data;
    FT_Face face = nullptr;
    bool trueType = false;
    int object = 0; // the Type0 font, for TrueType
    double unitsPerEm = 1000;
    // Remembers misses as well: a character the face lacks is stored as glyph 0.
    std::unordered_map<char32_t, unsigned> gids;
    std::map<unsigned, char32_t> used; // glyph -> the character it was set for
    std::map<unsigned, int> forms;     // outline faces: glyph -> its form (/X<n>)
    unsigned glyph(char32_t c) {
        auto it = gids.find(c);
        if (it != gids.end()) return it->second;
        unsigned g = face ? FT_Get_Char_Index(face, c) : 0;
        gids.emplace(c, g);
        return g;
    }
    double advance(unsigned g) {
        FT_Fixed a = 0;
        // Without scaling FreeType gives the advance in font units. Dividing makes it ems: 1024 at
        // 2048 units per em is 0.5. A missing face or a failed call counts as no width.
        if (!face || FT_Get_Advance(face, g, FT_LOAD_NO_SCALE, &a) != 0) return 0;
        return a / unitsPerEm;
    }
};

PdfWriter::PdfWriter() = default;

PdfWriter::~PdfWriter() {
    // The order matters: FT_Done_FreeType also destroys the faces still open, so they are released
    // first. The font data is freed only after this body, when the members go.
    abandon();
    for (auto& f : fonts_)
        if (f->face) FT_Done_Face(f->face);
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
    if (compressor_) libdeflate_free_compressor(compressor_);
}

// Closes the file without writing the page or the cross-reference table, and leaves what has been
// written on disk. After finish it does nothing, since file_ is already null.
void PdfWriter::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool PdfWriter::open(const std::string& path, int widthPx, int heightPx, double dpi) {
    compressor_ = libdeflate_alloc_compressor(2);
    if (!compressor_) return false;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    // Points per device pixel: at 96 dpi it is 0.75, so 800 pixels make a page 600 points wide.
    pt_ = 72.0 / dpi;
    widthPt_ = widthPx * pt_;
    heightPt_ = heightPx * pt_;
    // Slot 0 is the table's free entry. Objects 1 to 3 have fixed numbers, so that finish can
    // refer to them, and numbers from newObject start at 4.
    offsets_.assign(4, 0); // 1 catalogue, 2 page tree, 3 page
    put("%PDF-1.5\n%\xe2\xe3\xcf\xd3\n");
    // Device pixels, y down, round caps and joins for every line.
    shortest(content_, {pt_, 0, 0, -pt_, 0, heightPt_});
    content_ += " cm\n1 J 1 j\n";
    return !failed_;
}

// Only reserves a number; its offset stays 0 until beginObject runs. The file header comes before
// all objects, so 0 can never be a true offset, and finish reports failure if one is left.
int PdfWriter::newObject() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size() - 1);
}

void PdfWriter::put(const char* s, std::size_t n) {
    // After a failed write nothing more is written, and finish returns false. at_ counts the bytes
    // for the cross-reference table, so all output has to pass through here.
    if (!file_ || failed_) return;
    if (std::fwrite(s, 1, n, file_) != n) failed_ = true;
    at_ += n;
}
void PdfWriter::put(const std::string& s) {
    put(s.data(), s.size());
}

void PdfWriter::beginObject(int id) {
    // The offset is the position of the object's first byte, so this must come right before its
    // content. Objects cannot nest: one has to be written to its endobj before the next begins.
    offsets_[id] = at_;
    std::string h;
    integer(h, id);
    h += " 0 obj\n";
    put(h);
}

// The data is packed before the object begins, since the dictionary in front of the stream needs
// the final length. If packing fails the data goes out as it is, and then no filter is named.
void PdfWriter::writeStream(int id, const std::string& dict, const std::string& data, bool deflate) {
    std::string packed;
    const std::string* body = &data;
    if (deflate && !data.empty()) {
        packed.resize(libdeflate_zlib_compress_bound(compressor_, data.size()));
        std::size_t n =
            libdeflate_zlib_compress(compressor_, data.data(), data.size(), packed.data(), packed.size());
        if (n == 0) {
            deflate = false;
        } else {
            packed.resize(n);
            body = &packed;
        }
    }
    beginObject(id);
    std::string h = "<<" + dict + " /Length ";
    integer(h, static_cast<long long>(body->size()));
    if (deflate && !data.empty()) h += " /Filter /FlateDecode";
    h += " >>\nstream\n";
    put(h);
    put(*body);
    put("\nendstream\nendobj\n");
}

void PdfWriter::flushContent() {
    if (content_.empty()) return;
    int id = newObject();
    // The page lists its pieces in this order and a viewer runs them as one stream, so graphics
    // state carries over and state_ stays valid across a flush.
    contents_.push_back(id);
    writeStream(id, "", content_, true);
    content_.clear();
}

void PdfWriter::maybeFlush() {
    // Within a text block the piece is allowed to grow beyond the limit, so that BT and its ET
    // land in the same stream.
    if (content_.size() >= kPiece && !inText_) flushContent();
}

// Paths, clips and saved states are not allowed between BT and ET, so the methods that begin one
// of these call this first. Successive text calls share one block.
void PdfWriter::endText() {
    if (!inText_) return;
    content_ += "ET\n";
    inText_ = false;
}

void PdfWriter::paintPage(uint32_t rgb) {
    endText();
    fillColour(rgb);
    content_ += "0 0 ";
    // The content matrix already scales pixels to points, so the page size is turned back into
    // pixels here.
    operands(content_, {widthPt_ / pt_, heightPt_ / pt_}, "re f\n");
}

void PdfWriter::clipRect(double x, double y, double w, double h) {
    if (clipped_ && clip_[0] == x && clip_[1] == y && clip_[2] == w && clip_[3] == h) return;
    endText();
    // A clip can only shrink within one graphics state. To replace it, the old state is restored
    // with Q and a new one saved.
    if (clipped_) {
        content_ += "Q\n";
        // Q also brings back the colours, line width, dash and font in force at the matching q.
        // state_ has to go back with them, or a later call would skip an operator the viewer
        // needs.
        state_ = base_;
    } else {
        base_ = state_;
    }
    content_ += "q ";
    operands(content_, {x, y, w, h}, "re W n\n");
    clipped_ = true;
    clip_[0] = x, clip_[1] = y, clip_[2] = w, clip_[3] = h;
}

// From here the path methods write to outline_ instead of the page. PDF allows no colour change
// between building a path and painting it, so the outline waits apart until fillOutline has
// written the colour.
void PdfWriter::beginOutline() {
    outline_.clear();
    target_ = &outline_;
}

void PdfWriter::moveTo(double x, double y) {
    // A path written to the page cannot start inside a text block. One collected in outline_ may,
    // since the fill methods end the text before they copy it.
    if (target_ == &content_) endText();
    operands(*target_, {x, y}, "m\n");
}

void PdfWriter::lineTo(double x, double y) {
    operands(*target_, {x, y}, "l\n");
}

void PdfWriter::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    operands(*target_, {x1, y1, x2, y2, x3, y3}, "c\n");
}

namespace {

// Bezier pieces of at most a quarter turn of the arc of (mx, my, r) from angle a1 to a2, y times stretchY.
template <class Curve>
void arcPieces(double mx, double my, double r, double a1, double a2, double stretchY, Curve curve) {
    double sweep = a2 - a1;
    // The small tolerance keeps an exact quarter turn from being split by rounding error: a full
    // turn gives 4 pieces, and a sweep of 0 still gives 1.
    int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    // k is the length of the control arms for a radius of 1, about 0.5523 for a quarter turn. It
    // is negative for a falling angle, which turns the arms round as well.
    double step = sweep / n, k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < n; ++i) {
        double t0 = a1 + i * step, t1 = t0 + step;
        double x0 = mx + r * std::cos(t0), y0 = my + r * std::sin(t0);
        double x3 = mx + r * std::cos(t1), y3 = my + r * std::sin(t1);
        // The inner points lie on the tangents at both ends of the piece, so neighbouring pieces
        // join without a corner.
        double x1 = x0 - k * r * std::sin(t0), y1 = y0 + k * r * std::cos(t0);
        double x2 = x3 + k * r * std::sin(t1), y2 = y3 - k * r * std::cos(t1);
        curve(x1, y1 * stretchY, x2, y2 * stretchY, x3, y3 * stretchY);
    }
}

} // namespace

void PdfWriter::arcThrough(double ax, double ay, double bx, double by, double cx, double cy,
                           double stretchY) {
    // The path must already stand at A, because only curves or lines onward from there are
    // written. A stretch that is zero, negative or NaN counts as 1.
    if (!(stretchY > 0)) stretchY = 1;
    auto curve = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
        curveTo(x1, y1, x2, y2, x3, y3);
    };
    double s = stretchY;
    // Dividing y by the stretch turns the ellipse into a circle, and the output multiplies it
    // back. With a stretch of 2, the points (10,0), (0,20), (-10,0) become (10,0), (0,10),
    // (-10,0), on a circle of radius 10 about the origin.
    ay /= s, by /= s, cy /= s;
    // An arc back to its start through the opposite point is the full circle over that diameter.
    if (ax == cx && ay == cy && (bx != ax || by != ay)) {
        double mx = (ax + bx) / 2, my = (ay + by) / 2, r = std::hypot(bx - ax, by - ay) / 2;
        double a1 = std::atan2(ay - my, ax - mx);
        arcPieces(mx, my, r, a1, a1 + 2 * M_PI, s, curve);
        return;
    }
    // The centre is that of the circle through three points. dd is zero when they lie on one line
    // or two coincide; for the points (10,0), (0,10), (-10,0) it is 400 and the centre comes out
    // as (0,0).
    double dd = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    double mx = 0, my = 0, r = 0;
    bool round = std::fabs(dd) >= 1e-12;
    if (round) {
        double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
        mx = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / dd;
        my = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / dd;
        r = std::hypot(ax - mx, ay - my);
        round = std::isfinite(r) && r > 0;
    }
    // With no usable circle the arc becomes two straight lines through B to C, so the path still
    // ends where the caller expects.
    if (!round) {
        lineTo(bx, by * s);
        lineTo(cx, cy * s);
        return;
    }
    double a1 = std::atan2(ay - my, ax - mx), a3 = std::atan2(cy - my, cx - mx);
    // In device coordinates (y down) a positive turn from A over B to C runs with growing angles.
    double turn = (bx - ax) * (cy - by) - (by - ay) * (cx - bx);
    // atan2 gives angles within half a turn either way, so the end angle is moved by whole turns
    // to the side the direction asks for. Growing from 170 to -170 degrees, the end becomes 190
    // and the sweep 20.
    if (turn > 0) {
        while (a3 < a1)
            a3 += 2 * M_PI;
    } else {
        while (a3 > a1)
            a3 -= 2 * M_PI;
    }
    arcPieces(mx, my, r, a1, a3, s, curve);
}

void PdfWriter::circle(double mx, double my, double r) {
    moveTo(mx + r, my);
    arcPieces(mx, my, r, 0, 2 * M_PI, 1,
              [&](double x1, double y1, double x2, double y2, double x3, double y3) {
                  curveTo(x1, y1, x2, y2, x3, y3);
              });
    *target_ += "h\n";
}

// Writes only what differs from the current state. It has to come before the path is built, as
// these operators may not stand between a path and its stroke. The dash array is compared by its
// key alone, so one key must always mean the same array; an empty array gives a solid line.
void PdfWriter::strokeStyle(uint32_t rgb, double width, int dashKey, const std::vector<double>& dash) {
    endText();
    if (state_.stroke != rgb) {
        colour(content_, rgb, " RG\n");
        state_.stroke = rgb;
    }
    if (state_.width != width) {
        pdfNumber(content_, width);
        content_ += " w\n";
        state_.width = width;
    }
    if (state_.dash != dashKey) {
        content_ += '[';
        for (std::size_t i = 0; i < dash.size(); ++i) {
            if (i) content_ += ' ';
            pdfNumber(content_, dash[i]);
        }
        content_ += "] 0 d\n";
        state_.dash = dashKey;
    }
}

void PdfWriter::stroke() {
    content_ += "S\n";
}

void PdfWriter::fillColour(uint32_t rgb) {
    // No endText here, unlike in the other drawing methods: colour operators are allowed within a
    // text block, and text() relies on that.
    if (state_.fill == rgb) return;
    colour(content_, rgb, " rg\n");
    state_.fill = rgb;
}

void PdfWriter::fillAlpha(int alpha) {
    alpha = std::clamp(alpha, 0, 255);
    if (state_.alpha == alpha) return;
    // Each opacity gets one state object, written at its first use and named by its value: 128 is
    // /A128 everywhere on the page. Writing it at once does not disturb the page content, which is
    // still held in content_.
    auto [it, fresh] = alphaStates_.try_emplace(alpha, 0);
    if (fresh) {
        it->second = newObject();
        beginObject(it->second);
        std::string d = "<< /Type /ExtGState /ca ";
        shortest(d, alpha / 255.0);
        d += " >>\nendobj\n";
        put(d);
    }
    content_ += "/A";
    integer(content_, alpha);
    content_ += " gs\n";
    state_.alpha = alpha;
}

void PdfWriter::fillOutline(uint32_t rgb, int alpha, bool keep) {
    endText();
    fillColour(rgb);
    fillAlpha(alpha);
    // Painted by the even-odd rule, so a ring inside another leaves a hole whatever its direction.
    // With `keep` the outline stays for another fill, and path calls go on being collected in it.
    content_ += outline_;
    content_ += "f*\n";
    if (!keep) dropOutline();
}

void PdfWriter::fillOutlineWithPattern(int pattern, bool keep) {
    endText();
    // The tile has its own mask for transparency, so a constant opacity left from an earlier fill
    // is reset.
    fillAlpha(255);
    // Patterns share the fill slot with colours under the keys -1 - pattern, so pattern 0 is -1
    // and pattern 2 is -3. A later rg operator leaves the pattern colour space by itself.
    if (state_.fill != -1 - pattern) {
        content_ += "/Pattern cs /P";
        integer(content_, pattern);
        content_ += " scn\n";
        state_.fill = -1 - pattern;
    }
    content_ += outline_;
    content_ += "f*\n";
    if (!keep) dropOutline();
}

void PdfWriter::dropOutline() {
    outline_.clear();
    target_ = &content_;
}

int PdfWriter::hatchPattern(int n, uint32_t rgb, const std::vector<uint8_t>& alpha) {
    // Three objects: the mask with the shape of the hatch, a tile of one plain colour that uses
    // it, and the pattern that repeats the tile. `alpha` must hold n * n bytes, row by row. The
    // result is the index for the /P name, not an object number.
    int mask = newObject(), tile = newObject(), pattern = newObject();
    std::string size = " /Width ";
    integer(size, n);
    size += " /Height ";
    integer(size, n);
    size += " /BitsPerComponent 8 /Interpolate true";
    writeStream(mask, " /Type /XObject /Subtype /Image /ColorSpace /DeviceGray" + size,
                std::string(alpha.begin(), alpha.end()), true);
    std::string pixels;
    pixels.reserve(static_cast<std::size_t>(n) * n * 3);
    for (int i = 0; i < n * n; ++i) {
        pixels += static_cast<char>(rgb >> 16);
        pixels += static_cast<char>(rgb >> 8);
        pixels += static_cast<char>(rgb);
    }
    std::string m = " /SMask ";
    integer(m, mask);
    m += " 0 R";
    writeStream(tile, " /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB" + size + m, pixels, true);
    // The pattern's space is the page's in device pixels, y up from the lower edge of the page's first tile
    // row (poppler resamples a tile in a space of its own orientation as the picture's pixels are).
    std::string dict = " /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 ";
    integer(dict, n);
    dict += ' ';
    integer(dict, n);
    dict += "] /XStep ";
    integer(dict, n);
    dict += " /YStep ";
    integer(dict, n);
    dict += " /Matrix [";
    // A pattern's matrix starts from the page's own space and ignores the content's scaling, so
    // the scale is repeated here. For a page 600 points high, n = 8 and pt_ = 0.75 the tile starts
    // at 594.
    shortest(dict, {pt_, 0, 0, pt_, 0, heightPt_ - n * pt_});
    dict += "] /Resources << /XObject << /T ";
    integer(dict, tile);
    dict += " 0 R >> >>";
    std::string body;
    integer(body, n);
    body += " 0 0 ";
    integer(body, n);
    body += " 0 0 cm /T Do\n";
    writeStream(pattern, dict, body, false);
    patterns_.push_back(pattern);
    return static_cast<int>(patterns_.size() - 1);
}

// `rgb` holds three bytes a pixel and `alpha` one, or is empty for an opaque image. The optional
// quad is four x, y pairs in device pixels, closed into a clip around the image.
void PdfWriter::image(int width, int height, const std::vector<uint8_t>& rgb,
                      const std::vector<uint8_t>& alpha, double x, double y, double w, double h,
                      const double* clipQuad) {
    endText();
    int id = newObject();
    std::string dict = " /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /Width ";
    integer(dict, width);
    dict += " /Height ";
    integer(dict, height);
    dict += " /BitsPerComponent 8 /Interpolate true";
    if (!alpha.empty()) {
        int mask = newObject();
        std::string m = " /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /Width ";
        integer(m, width);
        m += " /Height ";
        integer(m, height);
        m += " /BitsPerComponent 8 /Interpolate true";
        writeStream(mask, m, std::string(alpha.begin(), alpha.end()), true);
        dict += " /SMask ";
        integer(dict, mask);
        dict += " 0 R";
    }
    writeStream(id, dict, std::string(rgb.begin(), rgb.end()), true);
    xobjects_.push_back(id);
    // All changes up to the matching Q are undone by it, clip and matrix included, so state_ needs
    // no update.
    content_ += "q\n";
    if (clipQuad) {
        for (int k = 0; k < 4; ++k) {
            operands(content_, {clipQuad[2 * k], clipQuad[2 * k + 1]}, k ? "l\n" : "m\n");
        }
        content_ += "h W n\n";
    }
    // The image's unit square with its first row at the top.
    shortest(content_, {w, 0, 0, -h, x, y + h});
    content_ += " cm /X";
    integer(content_, static_cast<long long>(xobjects_.size() - 1));
    content_ += " Do\nQ\n";
}

int PdfWriter::fontFace(const std::string& file, int index) {
    // A face that fails to load is remembered too: it keeps its slot without a face, and asking
    // again does not read the file a second time.
    auto [it, fresh] = fontByFile_.try_emplace({file, index}, 0);
    if (!fresh) return it->second;
    auto f = std::make_unique<Font>();
    f->path = file;
    f->index = index;
    if (!library_) {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) == 0) library_ = l;
    }
    if (library_ && readWhole(file, f->data)) {
        // The Font sits behind a unique_ptr, so when fonts_ grows the object and its data stay
        // where they are and the face's pointer into them holds.
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(static_cast<FT_Library>(library_),
                               reinterpret_cast<const FT_Byte*>(f->data.data()),
                               static_cast<FT_Long>(f->data.size()), index, &face) == 0) {
            f->face = face;
            if (face->units_per_EM > 0) f->unitsPerEm = face->units_per_EM;
            std::map<uint32_t, TableRef> tables;
            f->trueType = trueTypeTables(f->data, index, tables);
        }
    }
    // The number is needed for the page's font list, but the object is written only by finish,
    // once all used glyphs are known.
    if (f->trueType) f->object = newObject();
    fonts_.push_back(std::move(f));
    it->second = static_cast<int>(fonts_.size() - 1);
    return it->second;
}

// The width in ems, so the caller multiplies by the font size. It adds the same advances that
// text() uses for glyph forms and writeFont puts in the width table.
double PdfWriter::advance(int font, const std::string& utf8) {
    if (font < 0 || font >= static_cast<int>(fonts_.size())) return 0;
    Font& f = *fonts_[font];
    double sum = 0;
    for (char32_t c : codePoints(utf8))
        sum += f.advance(f.glyph(c));
    return sum;
}

namespace {

// A glyph's outline in font units as path operators. The quadratic pieces of TrueType-style outlines are
// written as the cubics of the same curves (control points two thirds of the way to the quadratic's one).
struct OutlineSink {
    std::string* out;
    double x = 0, y = 0; // the current point
    void point(double px, double py) { operands(*out, {px, py}, ""); }
    static OutlineSink& of(void* u) { return *static_cast<OutlineSink*>(u); }
    static int move(const FT_Vector* to, void* u) {
        OutlineSink& s = of(u);
        // A new contour closes the one before it; glyphForm closes the last.
        if (!s.out->empty()) *s.out += "h\n";
        s.point(to->x, to->y);
        *s.out += "m\n";
        s.x = to->x, s.y = to->y;
        // Zero tells FreeType to go on with the next segment.
        return 0;
    }
    static int line(const FT_Vector* to, void* u) {
        OutlineSink& s = of(u);
        s.point(to->x, to->y);
        *s.out += "l\n";
        s.x = to->x, s.y = to->y;
        return 0;
    }
    static int conic(const FT_Vector* c, const FT_Vector* to, void* u) {
        OutlineSink& s = of(u);
        // From (0,0) over (30,60) to (60,0) the two cubic control points are (20,40) and (40,40).
        // The second line needs the 2.0 because FreeType's coordinates are whole numbers and the
        // division would cut off the fraction.
        s.point(s.x + 2 * (c->x - s.x) / 3, s.y + 2 * (c->y - s.y) / 3);
        s.point(to->x + 2.0 * (c->x - to->x) / 3, to->y + 2.0 * (c->y - to->y) / 3);
        s.point(to->x, to->y);
        *s.out += "c\n";
        s.x = to->x, s.y = to->y;
        return 0;
    }
    static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
        OutlineSink& s = of(u);
        s.point(c1->x, c1->y);
        s.point(c2->x, c2->y);
        s.point(to->x, to->y);
        *s.out += "c\n";
        s.x = to->x, s.y = to->y;
        return 0;
    }
};

} // namespace

int PdfWriter::glyphForm(Font& f, unsigned gid) {
    auto kept = f.forms.find(gid);
    if (kept != f.forms.end()) return kept->second;
    // A blank glyph, or one without an outline, keeps an empty body and is still written and
    // remembered, so text() can treat all glyphs alike.
    std::string body;
    FT_BBox box{0, 0, 0, 0};
    if (f.face &&
        FT_Load_Glyph(f.face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        f.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline* o = &f.face->glyph->outline;
        OutlineSink sink{&body};
        FT_Outline_Funcs funcs{};
        funcs.move_to = OutlineSink::move;
        funcs.line_to = OutlineSink::line;
        funcs.conic_to = OutlineSink::conic;
        funcs.cubic_to = OutlineSink::cubic;
        if (FT_Outline_Decompose(o, &funcs, &sink) != 0) body.clear();
        if (!body.empty()) body += "h f\n";
        // This box holds the control points as well as the curve, so the form's BBox, which clips,
        // cannot cut into the glyph.
        FT_Outline_Get_CBox(o, &box);
    }
    int id = newObject();
    std::string dict = " /Type /XObject /Subtype /Form /BBox [";
    integer(dict, box.xMin);
    dict += ' ';
    integer(dict, box.yMin);
    dict += ' ';
    integer(dict, box.xMax);
    dict += ' ';
    integer(dict, box.yMax);
    dict += "] /Matrix [";
    // Shrinks font units to ems, so that the matrix given to text() sets the size for forms just
    // as it does for embedded fonts.
    shortest(dict, {1 / f.unitsPerEm, 0, 0, 1 / f.unitsPerEm, 0, 0});
    dict += ']';
    writeStream(id, dict, body, true);
    xobjects_.push_back(id);
    // Forms and images share one list, and the index is the number in /X, so entries may only be
    // added at the end.
    int name = static_cast<int>(xobjects_.size() - 1);
    f.forms.emplace(gid, name);
    return name;
}

// `m` takes ems with y up to device pixels with y down, so upright text has a negative m[3]. Its
// first two values give the baseline's direction and m[4], m[5] its start.
void PdfWriter::text(int font, const std::string& utf8, uint32_t rgb, const double m[6]) {
    if (font < 0 || font >= static_cast<int>(fonts_.size())) return;
    Font& f = *fonts_[font];
    std::vector<char32_t> cps = codePoints(utf8);
    if (cps.empty()) return;
    if (!f.trueType) {
        // Each glyph's form, set at its pen position.
        endText();
        fillColour(rgb);
        fillAlpha(255);
        double pen = 0;
        for (char32_t c : cps) {
            unsigned g = f.glyph(c);
            int form = glyphForm(f, g);
            content_ += "q ";
            shortest(content_, {m[0], m[1], m[2], m[3]});
            content_ += ' ';
            // The pen moves along the baseline in ems: with m[0] = 12, m[4] = 100 and a first
            // advance of 0.5, the second glyph starts at x = 106.
            operands(content_, {m[4] + pen * m[0], m[5] + pen * m[1]}, "cm /X");
            integer(content_, form);
            content_ += " Do Q\n";
            pen += f.advance(g);
        }
        return;
    }
    if (!inText_) {
        content_ += "BT\n";
        inText_ = true;
    }
    fillColour(rgb);
    fillAlpha(255);
    // The font is selected at size 1, as the text matrix carries the real size. The choice
    // outlives ET, so it is written again only after a change of font or a restored state.
    if (state_.font != font) {
        content_ += "/F";
        integer(content_, font);
        content_ += " 1 Tf\n";
        state_.font = font;
    }
    operands(content_, {m[0], m[1], m[2], m[3], m[4], m[5]}, "Tm <");
    static const char hex[] = "0123456789ABCDEF";
    for (char32_t c : cps) {
        // Codes are glyph numbers in four hex digits, as the Identity-H encoding reads them: glyph
        // 36 is 0024.
        unsigned g = f.glyph(c) & 0xFFFF;
        // The first character set for a glyph stays. If two share one glyph, copying the text from
        // the page gives the first of them.
        f.used.try_emplace(g, c);
        content_ += hex[(g >> 12) & 15];
        content_ += hex[(g >> 8) & 15];
        content_ += hex[(g >> 4) & 15];
        content_ += hex[g & 15];
    }
    content_ += "> Tj\n";
}

void PdfWriter::writeFont(Font& f) {
    std::set<unsigned> keep;
    for (auto& [g, c] : f.used)
        keep.insert(g);
    std::string sub;
    // A font that cannot be cut down makes the whole file fail, since its reserved object stays
    // unwritten.
    if (!subsetTrueType(f.data, f.index, keep, sub)) {
        failed_ = true;
        return;
    }
    std::string base = "TVA";
    // A subset's name begins with six capitals of its own.
    uint32_t h = 2166136261u;
    for (unsigned g : keep)
        h = (h ^ g) * 16777619u;
    for (int i = 0; i < 3; ++i, h /= 26)
        base += static_cast<char>('A' + h % 26);
    base += '+';
    base += fontName(f.face);
    int file = newObject(), descriptor = newObject(), cid = newObject(), unicode = newObject();
    std::string len1 = " /Length1 ";
    integer(len1, static_cast<long long>(sub.size()));
    writeStream(file, len1, sub, true);
    // Descriptor values are in thousandths of an em: an ascender of 1900 at 2048 units per em is
    // written as 928.
    double k = 1000 / f.unitsPerEm;
    std::string d = "<< /Type /FontDescriptor /FontName /" + base + " /Flags 4 /FontBBox [";
    integer(d, std::lround(f.face->bbox.xMin * k));
    d += ' ';
    integer(d, std::lround(f.face->bbox.yMin * k));
    d += ' ';
    integer(d, std::lround(f.face->bbox.xMax * k));
    d += ' ';
    integer(d, std::lround(f.face->bbox.yMax * k));
    d += "] /ItalicAngle 0 /Ascent ";
    integer(d, std::lround(f.face->ascender * k));
    d += " /Descent ";
    integer(d, std::lround(f.face->descender * k));
    d += " /CapHeight ";
    integer(d, std::lround(f.face->ascender * k));
    d += " /StemV 80 /FontFile2 ";
    integer(d, file);
    d += " 0 R >>\nendobj\n";
    beginObject(descriptor);
    put(d);
    std::string w =
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + base +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor ";
    integer(w, descriptor);
    w += " 0 R /CIDToGIDMap /Identity /W [";
    // Widths are listed by glyph number, which works because the subset keeps the font's
    // numbering. An advance of 0.5 em is written as 500.
    for (auto& [g, c] : f.used) {
        integer(w, g);
        w += " [";
        pdfNumber(w, f.advance(g) * 1000);
        w += "] ";
    }
    w += "] >>\nendobj\n";
    beginObject(cid);
    put(w);
    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    static const char hex[] = "0123456789ABCDEF";
    auto hex4 = [&](unsigned v) {
        for (int s = 12; s >= 0; s -= 4)
            cmap += hex[(v >> s) & 15];
    };
    std::vector<std::pair<unsigned, char32_t>> pairs(f.used.begin(), f.used.end());
    // One bfchar block may hold at most 100 entries, so 250 glyphs go out as blocks of 100, 100
    // and 50.
    for (std::size_t i = 0; i < pairs.size(); i += 100) {
        std::size_t n = std::min<std::size_t>(100, pairs.size() - i);
        integer(cmap, static_cast<long long>(n));
        cmap += " beginbfchar\n";
        for (std::size_t j = i; j < i + n; ++j) {
            cmap += '<';
            hex4(pairs[j].first);
            cmap += "> <";
            char32_t c = pairs[j].second;
            // Characters beyond four hex digits are written as a UTF-16 pair: U+1F600 leaves
            // 0xF600, which gives D83D and DE00.
            if (c >= 0x10000) {
                c -= 0x10000;
                hex4(0xD800 + (c >> 10));
                hex4(0xDC00 + (c & 0x3FF));
            } else {
                hex4(c);
            }
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    writeStream(unicode, "", cmap, true);
    std::string t =
        "<< /Type /Font /Subtype /Type0 /BaseFont /" + base + " /Encoding /Identity-H /DescendantFonts [";
    integer(t, cid);
    t += " 0 R] /ToUnicode ";
    integer(t, unicode);
    t += " 0 R >>\nendobj\n";
    beginObject(f.object);
    put(t);
}

// The order is fixed: the content is closed and flushed first, then come the fonts, whose glyph
// sets are complete only now, then the resources and page that refer to them, and last the table
// of all offsets.
bool PdfWriter::finish() {
    if (!file_) return false;
    endText();
    // Balances the q of the last clipRect.
    if (clipped_) content_ += "Q\n";
    clipped_ = false;
    flushContent();
    if (contents_.empty()) {
        int id = newObject();
        contents_.push_back(id);
        writeStream(id, "", "", false);
    }
    // A TrueType face is written even if no text used it, with glyph 0 alone, because its object
    // number was reserved when it was opened.
    for (auto& f : fonts_)
        if (f->trueType) writeFont(*f);
    int resources = newObject();
    std::string r = "<<";
    auto ref = [&](int id) {
        integer(r, id);
        r += " 0 R";
    };
    bool anyFont = false;
    // The name carries the index in fonts_, as text() writes it, so the numbers may have gaps
    // where a face is drawn by forms.
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i]->trueType) {
            r += anyFont ? " /F" : " /Font << /F";
            anyFont = true;
            integer(r, static_cast<long long>(i));
            r += ' ';
            ref(fonts_[i]->object);
        }
    if (anyFont) r += " >>";
    // A resource kind's dictionary: its objects named by the letter and their index.
    auto named = [&](const char* kind, char letter, const std::vector<int>& ids) {
        if (ids.empty()) return;
        r += kind;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            r += " /";
            r += letter;
            integer(r, static_cast<long long>(i));
            r += ' ';
            ref(ids[i]);
        }
        r += " >>";
    };
    named(" /XObject <<", 'X', xobjects_);
    named(" /Pattern <<", 'P', patterns_);
    if (!alphaStates_.empty()) {
        r += " /ExtGState <<";
        for (auto& [alpha, id] : alphaStates_) {
            r += " /A";
            integer(r, alpha);
            r += ' ';
            ref(id);
        }
        r += " >>";
    }
    r += " >>\nendobj\n";
    beginObject(resources);
    put(r);
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    shortest(page, {widthPt_, heightPt_});
    page += "] /Contents [";
    for (int id : contents_) {
        integer(page, id);
        page += " 0 R ";
    }
    page += "] /Resources ";
    integer(page, resources);
    page += " 0 R >>\nendobj\n";
    beginObject(3);
    put(page);
    beginObject(2);
    put("<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    beginObject(1);
    put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    // Taken before the table is written, as startxref must point at its first byte.
    uint64_t xref = at_;
    std::string x = "xref\n0 ";
    integer(x, static_cast<long long>(offsets_.size()));
    x += "\n0000000000 65535 f \n";
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        char line[32];
        // Readers find an entry by its position, so each must be exactly 20 bytes, the blank
        // before the line end included. An offset of 1234 is written 0000001234.
        std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[i]));
        x += line;
    }
    x += "trailer\n<< /Size ";
    integer(x, static_cast<long long>(offsets_.size()));
    x += " /Root 1 0 R >>\nstartxref\n";
    integer(x, static_cast<long long>(xref));
    x += "\n%%EOF\n";
    put(x);
    bool ok = !failed_;
    for (std::size_t i = 1; i < offsets_.size(); ++i)
        if (!offsets_[i]) ok = false; // an object reserved and never written
    // Success is reported only once the data has been handed to the disk, as a full disk may show
    // up no earlier than here.
    if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0) ok = false;
    // The file is closed even after an earlier failure, and the null pointer keeps the destructor
    // from closing it again.
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    return ok;
}

} // namespace tervalo::core::plot
