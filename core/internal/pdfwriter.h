// The PDF file of one plot, written without cairo: one page whose content stream is in device pixels (y down,
// the picture's own raster), with numbers at a hundredth of a pixel, the pen, fill and text state written
// only where they change, and the content deflated in pieces while the plot draws.
//
// Fonts are embedded as TrueType subsets so that texts stay texts (selectable and found by a text search);
// a face that is no TrueType font is drawn from its glyph outlines, each glyph once as a form that every text
// shows again. Rasters are images, hatch tiles tiling patterns holding their tile once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct libdeflate_compressor;

namespace tervalo::core::plot {

// Writes a number of device pixels (or any value where a hundredth is fine enough) as PDF text: at most two
// decimals, no trailing zeros, "0" for zero.
void pdfNumber(std::string& out, double v);

class PdfWriter {
  public:
    PdfWriter();
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // Starts the file at `path` for a page of widthPx x heightPx device pixels at `dpi`. False when the file
    // cannot be made.
    bool open(const std::string& path, int widthPx, int heightPx, double dpi);
    // Writes what is left, the fonts, the page and the cross-reference table and closes the file (synced to
    // the disk). False when anything could not be written; the caller removes the file then.
    bool finish();
    // Stops writing and closes the file as it stands (to be removed by the caller).
    void abandon();
    // A drawing call could not be done (memory): the file is no good.
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }

    // The page's background.
    void paintPage(uint32_t rgb);
    // The clip of what follows: the rectangle alone (earlier clips no longer hold).
    void clipRect(double x, double y, double w, double h);

    // Path building into the content (for strokes) or into the outline of an area.
    void beginOutline();
    bool inOutline() const { return target_ != &content_; }
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    // Arc from the current point A through B to C, in a plane whose y is `stretchY` times the circle's;
    // collinear points give two segments.
    void arcThrough(double ax, double ay, double bx, double by, double cx, double cy, double stretchY);
    // A full circle as its own subpath.
    void circle(double mx, double my, double r);

    // The pen of the next strokes (line width in device pixels, dash lengths in device pixels).
    void strokeStyle(uint32_t rgb, double width, int dashKey, const std::vector<double>& dash);
    void stroke();
    // Fills the outline built since beginOutline with a colour (alpha 0-255) or a pattern made by
    // hatchPattern, by the even-odd rule; `keep` keeps the outline for another fill.
    void fillOutline(uint32_t rgb, int alpha, bool keep);
    void fillOutlineWithPattern(int pattern, bool keep);
    void dropOutline();

    // A tiling pattern of an n x n tile of one colour whose coverage is `alpha` (n * n bytes, top row first),
    // anchored at the page's upper left corner. Answers its number.
    int hatchPattern(int n, uint32_t rgb, const std::vector<uint8_t>& alpha);

    // Draws an image of width x height pixels (rgb: 3 bytes a pixel, top row first; alpha: one byte a pixel
    // or empty) onto the rectangle from (x, y) w wide and h high, clipped to the quadrilateral when given.
    void image(int width, int height, const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& alpha,
               double x, double y, double w, double h, const double* clipQuad);

    // Text: `font` is the file of a face (from fontFace); the text is set with the matrix m (glyph space of
    // one em, y up, onto device pixels) at its origin.
    int fontFace(const std::string& file, int index);
    // The advance of the UTF-8 text in ems (without kerning, as the glyphs are set).
    double advance(int font, const std::string& utf8);
    void text(int font, const std::string& utf8, uint32_t rgb, const double m[6]);

    // Writes the content gathered so far when it has grown large enough (between two operations).
    void maybeFlush();

    struct Font;

  private:
    struct State {
        int64_t fill = 0, stroke = 0; // 0xRRGGBB, or -1 - pattern for a fill by pattern; -2 unknown
        double width = 1;
        int dash = 0;
        int alpha = 255;
        int font = -1;
    };
    int newObject();
    void beginObject(int id);
    void put(const std::string& s);
    void put(const char* s, std::size_t n);
    void writeStream(int id, const std::string& dict, const std::string& data, bool deflate);
    void flushContent();
    void endText();
    void fillColour(uint32_t rgb);
    void fillAlpha(int alpha);
    void writeFont(Font& f);
    int glyphForm(Font& f, unsigned gid);

    std::FILE* file_ = nullptr;
    uint64_t at_ = 0; // bytes written
    bool failed_ = false;
    std::vector<uint64_t> offsets_; // by object number; 0 unused
    std::vector<int> contents_;
    libdeflate_compressor* compressor_ = nullptr;
    std::string content_, outline_;
    std::string* target_ = &content_;
    double widthPt_ = 0, heightPt_ = 0, pt_ = 1;
    State state_, base_;
    bool clipped_ = false, inText_ = false;
    double clip_[4] = {0, 0, 0, 0};
    std::map<int, int> alphaStates_; // alpha -> object
    std::vector<int> patterns_;      // their objects; /P<index>
    std::vector<int> xobjects_;      // images and glyph forms; /X<index>
    std::vector<std::unique_ptr<Font>> fonts_;
    std::map<std::pair<std::string, int>, int> fontByFile_;
    void* library_ = nullptr; // FreeType
};

} // namespace tervalo::core::plot
