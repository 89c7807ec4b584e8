// Print renders the test plan through the core's file drivers; the pictures are compared with kept
// references (tolerant), spot-checked where each element kind lies, and the refusals leave no file.
#include <array>
#include <fstream>

#include "image_compare.h"
#include "plan_fixture.h"
#include "linestyles.h"
#include "plot.h"

using namespace testing_session;
using namespace render_test;
namespace fs = std::filesystem;

namespace {

const fs::path kReference = fs::path(RENDER_REFERENCE_DIR);

class Print : public SessionTest {
  protected:
    fs::path dir;
    void SetUp() override {
        SessionTest::SetUp();
        makeTestPlan(ctx);
        dir = freshDir();
    }
    void TearDown() override {
        if (!std::getenv("TERVALO_KEEP_OUTPUT")) fs::remove_all(dir);
    }

    // "Print /batch" as the web map service writes it, with the window (0, 0)-(100, 60).
    CommandResult print(const std::string& driver, const std::string& file, const std::string& extra = "",
                        const std::string& scaleLine = "0/0/0/0") {
        return run("Print /batch SIG/1 TOOL/BETRIEB.TLS SCA/1 " + extra + " \"DRIVER/" + driver + "\" \"PLOTTER/" +
                   (dir / file).string() + "\" BLATTRAHMEN/--- /USEWINDOW /OVERWRITE CRS/EPSG::25832\nTestplan\n" +
                   scaleLine + "\n#P 0 0\n#P 100 60\n\n");
    }

    // Compares with the kept reference; TERVALO_UPDATE_REFERENCE=1 writes the reference instead.
    void expectLikeReference(const Image& got, const fs::path& file, const char* reference, int tolerance,
                             double share) {
        if (std::getenv("TERVALO_UPDATE_REFERENCE")) fs::copy_file(file, kReference / reference, fs::copy_options::overwrite_existing);
        Image want = readPng((kReference / reference).string());
        ASSERT_GT(want.width, 0) << "reference " << reference << " missing";
        double d = differingShare(got, want, tolerance);
        EXPECT_LT(d, share) << file << " differs from " << reference << " in " << d * 100 << " % of the pixels";
        if (d >= share) fs::copy_file(file, fs::path(RENDER_OUTPUT_DIR) / ("failed-" + std::string(reference)),
                                      fs::copy_options::overwrite_existing);
    }
};

// The element kinds are where the plan puts them: 500 pixels for 100 m, y from the top (`perMetreUp` pixels a metre).
void expectElements(const Image& img, int tolerance, double perMetreUp = 5) {
    auto near = [&](int x, int y, uint32_t want) {
        uint32_t p = pixelAt(img, x, y);
        for (int shift : {16, 8, 0})
            if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    };
    auto at = [&](double wx, double wy) { return std::pair<int, int>{int(wx * 5), int((60 - wy) * perMetreUp)}; };
    auto [hx, hy] = at(20, 20);
    EXPECT_TRUE(near(hx, hy, 0xFFFFFF)) << "the hole stays white";
    auto [px, py] = at(35, 12);
    EXPECT_TRUE(near(px, py, 0xD9EAD3)) << "the parcel is filled";
    auto dark = [&](int x, int y) { return (pixelAt(img, x, y) & 0xFF) < 0xA0; };
    auto [ox, oy] = at(5, 20);
    EXPECT_TRUE(dark(ox, oy) || dark(ox - 1, oy) || dark(ox + 1, oy)) << "the parcel's outline";
    auto [bx, by] = at(65, 17.5);
    int bluish = 0;
    for (int dx = 0; dx < 20; ++dx) {
        uint32_t p = pixelAt(img, bx + dx, by);
        if (int(p & 0xFF) > int((p >> 16) & 0xFF) + 60) ++bluish;
    }
    EXPECT_GE(bluish, 3) << "the building's hatch lines";
    EXPECT_TRUE(near(bx + 25, at(0, 40).second, 0xFFFFFF)) << "nothing drawn between the arc's ends";
    auto [lx, ly] = at(27.5, 45);
    bool red = false;
    for (int dx = -6; dx <= 6 && !red; ++dx) red = near(lx + dx, ly, 0xD00000);
    EXPECT_TRUE(red) << "the dashed red line";
    auto [ax, ay] = at(75, 50);
    bool green = false;
    for (int dy = -2; dy <= 2 && !green; ++dy) green = near(ax, ay + dy, 0x008000);
    EXPECT_TRUE(green) << "the arc's middle point";
    auto [sx, sy] = at(30, 50);
    EXPECT_TRUE(near(sx, sy, 0x800080)) << "the defined symbol is filled";
}

} // namespace

TEST_F(Print, BatchPngMatchesReference) {
    EXPECT_EQ(print("PNG", "plan.png", "WIDTH/500"), 0) << Output::take();
    Image img = readPng((dir / "plan.png").string());
    ASSERT_EQ(img.width, 500);
    ASSERT_EQ(img.height, 300);
    expectElements(img, 40);
    expectLikeReference(img, dir / "plan.png", "plan.png", 64, 0.01);
    EXPECT_NE(Output::take().find("Symbol 999"), std::string::npos) << "the undefined symbol is reported";
}

TEST_F(Print, BatchJpegMatchesReference) {
    EXPECT_EQ(print("JPEG", "plan.jpg", "WIDTH/500"), 0) << Output::take();
    Image img = readJpeg((dir / "plan.jpg").string());
    ASSERT_EQ(img.width, 500);
    ASSERT_EQ(img.height, 300);
    expectElements(img, 70);
    Image want = readPng((kReference / "plan.png").string());
    double d = differingShare(img, want, 96);
    EXPECT_LT(d, 0.02) << "the JPEG differs from the PNG reference in " << d * 100 << " % of the pixels";
}

TEST_F(Print, WidthAndHeightTogetherStretchTheWindowOverTheWholePicture) {
    // 100 m x 60 m into 500 x 600 pixels: 5 pixels a metre across, 10 up; nothing is left blank.
    EXPECT_EQ(print("PNG", "stretched.png", "WIDTH/500 HEIGHT/600"), 0) << Output::take();
    Image img = readPng((dir / "stretched.png").string());
    ASSERT_EQ(img.width, 500);
    ASSERT_EQ(img.height, 600);
    expectElements(img, 40, 10);
    if (std::getenv("TERVALO_KEEP_OUTPUT"))
        fs::copy_file(dir / "stretched.png", fs::path(RENDER_OUTPUT_DIR) / "stretched.png",
                      fs::copy_options::overwrite_existing);
}

TEST_F(Print, ScaleLineAndResolutionGiveTheSize) {
    // 100 m at 1:500 are 0.2 m of paper: 787 pixels at 100 dpi, and 60 m 472.
    EXPECT_EQ(print("PNG", "scaled.png", "DPI/100", "500/0/0/0"), 0) << Output::take();
    Image img = readPng((dir / "scaled.png").string());
    EXPECT_EQ(img.width, 787);
    EXPECT_EQ(img.height, 472);
}

TEST_F(Print, TransparentPngLeavesTheBackgroundOpen) {
    EXPECT_EQ(print("PNG", "t.png", "WIDTH/200 /TRANSPARENT"), 0) << Output::take();
    cairo_surface_t* s = cairo_image_surface_create_from_png((dir / "t.png").c_str());
    ASSERT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_ARGB32);
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    EXPECT_EQ(px[0] >> 24, 0u) << "the upper left corner lies outside every element";
    cairo_surface_destroy(s);
}

TEST_F(Print, PdfAndSvgDrawTheSamePlan) {
    ASSERT_EQ(print("PDF", "plan.pdf", "WIDTH/500 DPI/96"), 0) << Output::take();
    ASSERT_EQ(print("SVG", "plan.svg", "WIDTH/500 DPI/96"), 0) << Output::take();
    // Independent renderers read them back: poppler for the PDF, ImageMagick for the SVG.
    std::string pdf = "pdftoppm -png -r 96 -singlefile '" + (dir / "plan.pdf").string() + "' '" +
                      (dir / "frompdf").string() + "'";
    ASSERT_EQ(std::system(pdf.c_str()), 0);
    Image fromPdf = readPng((dir / "frompdf.png").string());
    ASSERT_EQ(fromPdf.width, 500);
    expectElements(fromPdf, 60);
    Image want = readPng((kReference / "plan.png").string());
    EXPECT_LT(differingShare(fromPdf, want, 96), 0.03);
    std::string svg = "xmllint --noout '" + (dir / "plan.svg").string() + "'";
    EXPECT_EQ(std::system(svg.c_str()), 0) << "the SVG is well-formed XML";
    // ImageMagick leaves a link of its own behind for each SVG it reads: it goes into the test's folder.
    std::string conv = "MAGICK_TEMPORARY_PATH='" + dir.string() + "' convert -density 96 '" +
                       (dir / "plan.svg").string() + "' '" + (dir / "fromsvg.png").string() + "'";
    ASSERT_EQ(std::system(conv.c_str()), 0);
    Image fromSvg = readPng((dir / "fromsvg.png").string());
    ASSERT_EQ(fromSvg.width, 500);
    // ImageMagick's own SVG reader draws neither glyphs nor patterns: those are checked in the file.
    EXPECT_LT(differingShare(fromSvg, want, 96), 0.08);
    std::ifstream in(dir / "plan.svg");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<pattern"), std::string::npos) << "the hatch";
    std::size_t glyphs = 0;
    for (std::size_t at = text.find("<symbol"); at != std::string::npos; at = text.find("<symbol", at + 1)) ++glyphs;
    EXPECT_GE(glyphs, 15u) << "the glyphs of the texts";
}

TEST_F(Print, PdfHoldsEachHatchTileOnce) {
    // Forty hatched buildings of one pattern and colour, in a plan of their own over the test plan's window;
    // it is switched off again at the end.
    DBSegment* seg = DBsegmentFromID(ctx, 9);
    if (!seg) seg = DBaddSegment(ctx, 9);
    DBPlan* plan = DBaddPlan(seg, "hatchplan", 1, 0, 0, 500, 100, 60, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    ASSERT_NE(plan, nullptr);
    DBmodifySegmentSelectability(plan, 1);
    for (int k = 0; k < 40; ++k) {
        double x = 2 + (k % 10) * 10, y = 2 + (k / 10) * 14;
        DBObject* o = DBaddObject(plan, nullptr, 0);
        DBString* s = addRun(o, 3, {{{x, y, 3}}, {{x + 6, y, 1}}, {{x + 6, y + 8, 1}}, {{x, y + 8, 1}}, {{x, y, 1}}});
        ownColours(s, 0x000080, 0, 35, 0x000080, 5);
    }
    CommandResult printed = print("PDF", "hatch.pdf", "WIDTH/500 DPI/96");
    DBmodifySegmentSelectability(plan, 0);
    ASSERT_EQ(printed, 0) << Output::take();
    std::ifstream in(dir / "hatch.pdf", std::ios::binary);
    std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t images = 0;
    for (std::size_t at = pdf.find("/Subtype /Image"); at != std::string::npos; at = pdf.find("/Subtype /Image", at + 1))
        ++images;
    EXPECT_GE(images, 1u) << "the hatch tile";
    EXPECT_LE(images, 2u) << "one tile for all forty buildings, not one each";
    // Poppler draws the hatch lines in the last building too.
    std::string cmd = "pdftoppm -png -r 96 -singlefile '" + (dir / "hatch.pdf").string() + "' '" +
                      (dir / "hatch").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Image img = readPng((dir / "hatch.png").string());
    ASSERT_EQ(img.width, 500);
    int bluish = 0, white = 0;
    for (int dx = 0; dx < 25; ++dx) {
        uint32_t p = pixelAt(img, 462 + dx, (60 - 48) * 5);
        if (int(p & 0xFF) > int((p >> 16) & 0xFF) + 60) ++bluish;
        if ((p & 0xFFFFFF) == 0xFFFFFF) ++white;
    }
    EXPECT_GE(bluish, 3) << "the last building's hatch lines";
    EXPECT_GE(white, 3) << "between the lines";
}

// The PDF passes qpdf's check of its structure and streams, its texts are texts (poppler finds them, umlaut
// included) in an embedded subset of the face, and a text search over the page finds them where they are drawn.
TEST_F(Print, PdfIsSoundAndKeepsItsTextsAsText) {
    ASSERT_EQ(print("PDF", "plan.pdf", "WIDTH/500 DPI/96"), 0) << Output::take();
    std::string pdf = (dir / "plan.pdf").string();
    EXPECT_EQ(std::system(("qpdf --check '" + pdf + "' >/dev/null").c_str()), 0) << "qpdf accepts the file";
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + (dir / "plan.txt").string() + "'").c_str()), 0);
    std::ifstream in(dir / "plan.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* want : {"Flur 12", "Haus", "12/4", "Grünweg"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in: " << text;
    ASSERT_EQ(std::system(("pdffonts '" + pdf + "' > '" + (dir / "fonts.txt").string() + "'").c_str()), 0);
    std::ifstream fonts(dir / "fonts.txt");
    std::string list((std::istreambuf_iterator<char>(fonts)), std::istreambuf_iterator<char>());
    EXPECT_NE(list.find("DejaVuSans"), std::string::npos) << list;
    EXPECT_NE(list.find("yes yes yes"), std::string::npos) << "embedded, a subset, with its characters: " << list;
    // "Haus", centred on (67.5, 28) of the plan, 1.5 m high: about 337 pixels across, 157 down, in pdftotext's
    // box of the word.
    std::string bbox = "pdftotext -bbox '" + pdf + "' '" + (dir / "words.html").string() + "'";
    ASSERT_EQ(std::system(bbox.c_str()), 0);
    std::ifstream words(dir / "words.html");
    std::string html((std::istreambuf_iterator<char>(words)), std::istreambuf_iterator<char>());
    std::size_t at = html.find(">Haus<");
    ASSERT_NE(at, std::string::npos) << html;
    std::size_t open = html.rfind("<word", at);
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    ASSERT_EQ(std::sscanf(html.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin, &yMin,
                          &xMax, &yMax),
              4)
        << html.substr(open, 100);
    // Points of 72 an inch on a page of 96 pixels an inch.
    EXPECT_NEAR((xMin + xMax) / 2 / 0.75, 337.5, 2);
    EXPECT_NEAR((yMin + yMax) / 2 / 0.75, 157, 4);
}

// Where the face's file is no TrueType font (here fontconfig knows one font alone, URW's Nimbus Sans in its
// PostScript-flavoured OpenType file), the PDF draws the texts from the face's glyph outlines: poppler shows the
// words where the PNG drawn by cairo with that face has them.
TEST_F(Print, PdfDrawsTextsOfAFaceThatIsNoTrueTypeFont) {
    const fs::path face = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!fs::exists(face)) GTEST_SKIP() << "the URW fonts are not installed";
    fs::create_directories(dir / "fontcache");
    fs::create_directories(dir / "fonts");
    fs::create_symlink(face, dir / "fonts" / face.filename());
    std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                         "<fontconfig><dir>"
                                      << (dir / "fonts").string() << "</dir><cachedir>"
                                      << (dir / "fontcache").string() << "</cachedir></fontconfig>\n";
    // Read by fontconfig when it is first asked for a face, which is the first text of this process.
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    ASSERT_EQ(print("PDF", "urw.pdf", "WIDTH/500 DPI/96"), 0) << Output::take();
    ASSERT_EQ(print("PNG", "urw.png", "WIDTH/500 DPI/96"), 0) << Output::take();
    unsetenv("FONTCONFIG_FILE");
    std::string pdf = (dir / "urw.pdf").string();
    ASSERT_EQ(std::system(("pdffonts '" + pdf + "' > '" + (dir / "fonts.txt").string() + "'").c_str()), 0);
    std::ifstream fonts(dir / "fonts.txt");
    std::string list((std::istreambuf_iterator<char>(fonts)), std::istreambuf_iterator<char>());
    EXPECT_EQ(list.find("DejaVu"), std::string::npos) << "no font of the texts' own: " << list;
    std::string cmd = "pdftoppm -png -r 96 -singlefile '" + pdf + "' '" + (dir / "urwpdf").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Image fromPdf = readPng((dir / "urwpdf.png").string()), png = readPng((dir / "urw.png").string());
    ASSERT_EQ(fromPdf.width, 500);
    ASSERT_EQ(png.width, 500);
    // "Flur 12" (upright, at 25, 38) and "Grünweg" (turned, at 8, 8): dark pixels of the words in both pictures.
    auto dark = [](const Image& img, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (((pixelAt(img, x, y) >> 8) & 0xFF) < 0xA0) ++n; // the green of the backgrounds is 0xE8 and more
        return n;
    };
    for (auto [x0, y0, x1, y1] : {std::array{120, 95, 175, 115}, std::array{30, 215, 48, 265}}) {
        SCOPED_TRACE(x0);
        int inPng = dark(png, x0, y0, x1, y1), inPdf = dark(fromPdf, x0, y0, x1, y1);
        EXPECT_GT(inPng, 20) << "the word in the PNG";
        // poppler smooths the outlines where cairo hints them: the same word, somewhat more grey pixels.
        EXPECT_GT(inPdf, inPng / 2) << "the word's ink in the PDF";
        EXPECT_LT(inPdf, inPng * 2) << "the word's ink in the PDF";
    }
    EXPECT_LT(differingShare(fromPdf, png, 96), 0.03);
}

// A plot of 400,000 segments (200 zigzag lines of 2,000 points, red and blue by turns) gives a PDF whose content
// goes out in several pieces: qpdf accepts it, and poppler draws the picture of the PNG.
TEST_F(Print, LargePdfDrawsLikeThePng) {
    DBSegment* seg = DBsegmentFromID(ctx, 9);
    if (!seg) seg = DBaddSegment(ctx, 9);
    DBPlan* plan = DBaddPlan(seg, "zigzag", 1, 0, 0, 500, 100, 60, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    ASSERT_NE(plan, nullptr);
    DBmodifySegmentSelectability(plan, 1);
    for (int k = 0; k < 200; ++k) {
        DBObject* o = DBaddObject(plan, nullptr, 0);
        DBString* line = DBaddString(o, 0, 1, 0);
        for (int i = 0; i < 2000; ++i) {
            double xyz[3] = {i * 0.05, 0.3 * k + (i % 2 ? 0.1 : 0), 0};
            DBaddPointExisting(line, xyz, i ? 1 : 3, 0, 0, 0);
        }
        ownColours(line, k % 2 ? 0x0000C0 : 0xC00000, 0, 0, 0xFFFFFFFFu, 0);
    }
    CommandResult pdfPrinted = print("PDF", "zigzag.pdf", "WIDTH/500 DPI/96");
    CommandResult pngPrinted = print("PNG", "zigzag.png", "WIDTH/500 DPI/96");
    DBmodifySegmentSelectability(plan, 0);
    ASSERT_EQ(pdfPrinted, 0) << Output::take();
    ASSERT_EQ(pngPrinted, 0) << Output::take();
    std::string pdf = (dir / "zigzag.pdf").string();
    EXPECT_EQ(std::system(("qpdf --check '" + pdf + "' >/dev/null").c_str()), 0) << "qpdf accepts the file";
    std::ifstream in(pdf, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t contents = bytes.find("/Contents [");
    ASSERT_NE(contents, std::string::npos);
    std::string list = bytes.substr(contents, bytes.find(']', contents) - contents);
    std::size_t pieces = 0;
    for (std::size_t at = list.find(" R"); at != std::string::npos; at = list.find(" R", at + 1))
        ++pieces;
    EXPECT_GE(pieces, 2u) << "the content in pieces: " << list;
    std::string cmd = "pdftoppm -png -r 96 -singlefile '" + pdf + "' '" + (dir / "zigzagpdf").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Image fromPdf = readPng((dir / "zigzagpdf.png").string()), png = readPng((dir / "zigzag.png").string());
    ASSERT_EQ(fromPdf.width, 500);
    ASSERT_EQ(fromPdf.height, png.height);
    EXPECT_LT(differingShare(fromPdf, png, 96), 0.05);
    // The lines reach the top of the window as much in the PDF as in the PNG: no piece is lost.
    auto inked = [](const Image& img, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 500; ++x)
                if ((pixelAt(img, x, y) & 0xFFFFFF) != 0xFFFFFF) ++n;
        return n;
    };
    EXPECT_GT(inked(fromPdf, 5, 40), inked(png, 5, 40) / 2);
}

TEST_F(Print, RefusalsLeaveNoFile) {
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    {
        std::ofstream(dir / "old.png") << "kept";
    }
    struct Case {
        const char* name;
        std::string script;
        const char* message;
    } cases[] = {
        {"zero-size window",
         "Print /batch WIDTH/100 DRIVER/PNG \"PLOTTER/" + (dir / "z.png").string() + "\"\nx\n#P 10 10\n#P 10 50\n\n",
         "ohne Fläche"},
        {"picture too large",
         "Print /batch WIDTH/50000 DRIVER/PNG \"PLOTTER/" + (dir / "z.png").string() + "\"\nx\n#P 0 0\n#P 100 60\n\n",
         "nicht möglich"},
        {"too many pixels by scale",
         "Print /batch DPI/2400 DRIVER/PNG \"PLOTTER/" + (dir / "z.png").string() + "\"\nx\n1/0/0/0\n#P 0 0\n#P 100 60\n\n",
         "nicht möglich"},
        {"unknown driver",
         "Print /batch WIDTH/100 DRIVER/GIFX \"PLOTTER/" + (dir / "z.png").string() + "\"\nx\n#P 0 0\n#P 100 60\n\n",
         "Unbekannter Plottertreiber"},
        {"no output named", "Print /batch WIDTH/100 DRIVER/PNG\nx\n#P 0 0\n#P 100 60\n\n", "kann nicht geschrieben"},
        {"missing folder",
         "Print /batch WIDTH/100 DRIVER/PNG \"PLOTTER/" + (dir / "nowhere" / "z.png").string() + "\"\nx\n#P 0 0\n#P 100 60\n\n",
         "kann nicht geschrieben"},
        {"existing file without /OVERWRITE",
         "Print /batch WIDTH/100 DRIVER/PNG \"PLOTTER/" + (dir / "old.png").string() + "\"\nx\n#P 0 0\n#P 100 60\n\n",
         "existiert schon"},
        {"PDF into a missing folder",
         "Print /batch WIDTH/100 DRIVER/PDF \"PLOTTER/" + (dir / "nowhere" / "z.pdf").string() + "\"\nx\n#P 0 0\n#P 100 60\n\n",
         "kann nicht geschrieben"},
        {"PDF of a zero-size window",
         "Print /batch WIDTH/100 DRIVER/PDF \"PLOTTER/" + (dir / "z.pdf").string() + "\"\nx\n#P 10 10\n#P 10 50\n\n",
         "ohne Fläche"},
    };
    for (const Case& c : cases) {
        Output::take();
        EXPECT_EQ(run(c.script), 1) << c.name;
        EXPECT_NE(Output::take().find(c.message), std::string::npos) << c.name;
    }
    if (getuid() != 0) {
        EXPECT_EQ(run("Print /batch WIDTH/100 DRIVER/PNG \"PLOTTER/" + (dir / "locked" / "z.png").string() +
                      "\"\nx\n#P 0 0\n#P 100 60\n\n"),
                  1);
    }
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"old.png"}) << "only the kept file remains";
    std::ifstream kept(dir / "old.png");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "kept");
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST_F(Print, ObjectListPlotWritesABlockOfTiles) {
    DBPlan* plan = makeTestPlan(ctx);
    std::vector<DBObject*> objects;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) objects.push_back(o);
    auto plot = [&](const std::string& file, std::vector<std::string> extra) {
        std::vector<std::string> words = {"XUL/0", "YUL/0", "XOR/100", "YOR/100", "SIGNATURTABELLE/1", "WIDTH/512",
                                          "LINESCALE/0", "TEXTSCALE/0", "SYMBOLSCALE/0"};
        words.insert(words.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        void* state = nullptr;
        int ok = SYSplotObjectList(ctx, static_cast<int>(argv.size()), argv.data(), 1, &state,
                                   static_cast<int>(objects.size()), objects.data(), file.c_str(), "PNG", 0);
        if (ok) SYSplotObjectList(ctx, static_cast<int>(argv.size()), argv.data(), 2, &state, 0, nullptr, nullptr, nullptr, 7);
        SYSplotObjectList(ctx, static_cast<int>(argv.size()), argv.data(), 3, &state, 0, nullptr, nullptr, nullptr, 0);
        return ok;
    };
    ASSERT_NE(plot((dir / "whole.png").string(), {}), 0);
    Image whole = readPng((dir / "whole.png").string());
    ASSERT_EQ(whole.width, 512);
    ASSERT_EQ(whole.height, 512);
    // Tiles row by row from the lowest; the upper left one is not wanted.
    std::string t00 = (dir / "t00.png").string(), t10 = (dir / "t10.png").string(), t11 = (dir / "t11.png").string();
    const char* names[4] = {t00.c_str(), t10.c_str(), "", t11.c_str()};
    char user[64];
    std::snprintf(user, sizeof user, "USERDATA/PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(names)));
    ASSERT_NE(plot((dir / "unused.png").string(), {"INITFUNCTION/TILES2x2", user}), 0);
    EXPECT_FALSE(fs::exists(dir / "unused.png")) << "a block of tiles writes the tiles only";
    struct Tile {
        std::string file;
        int x0, y0;
    } tiles[] = {{t00, 0, 256}, {t10, 256, 256}, {t11, 256, 0}};
    for (const Tile& t : tiles) {
        Image img = readPng(t.file);
        ASSERT_EQ(img.width, 256) << t.file;
        ASSERT_EQ(img.height, 256) << t.file;
        int differing = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                if (pixelAt(img, x, y) != pixelAt(whole, t.x0 + x, t.y0 + y)) ++differing;
        EXPECT_EQ(differing, 0) << t.file << " is its part of the whole picture";
    }
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.path().filename().string().rfind("t", 0) == 0;
    EXPECT_EQ(files, 3) << "the tile without a name is not written";
}

TEST_F(Print, SignatureTableGivesLinesAndFills) {
    DBSegment* seg = DBsegmentFromID(ctx, 12);
    if (!seg) seg = DBaddSegment(ctx, 12);
    DBPlan* plan = DBplanOfSegmentByName(seg, "signiert");
    if (!plan) {
        plan = DBaddPlan(seg, "signiert", 1, 1000, 1000, 500, 1100, 1060, ".\\", 1, 0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(plan, 1);
        int16_t key = 12;
        DBObject* area = DBaddObject(plan, &key, 1);
        DBString* s = addRun(area, 9, {{{1010, 1010, 3}}, {{1050, 1010, 1}}, {{1050, 1040, 1}}, {{1010, 1040, 1}},
                                       {{1010, 1010, 1}}});
        StringSettings ss{};
        DBreturnStringSettings(s, &ss);
        ss.dky = 7;
        DBmodifyStringSettings(s, STM_DKY, &ss);
        ASSERT_GT(DBsignaturAddDrawingkeyEntry(ctx, 5, 12, 12, 7, 7, 0, 0xFF8000, 200, 0, 0, 0, 0, 0, nullptr, 0, -1, 0), 0);
        ASSERT_GT(DBsignaturAddAreakeyEntry(ctx, 5, 12, 12, 9, 9, 0, 0x3060C0, 0, 0, 0, 0x80, 0, 0, 0, 0, nullptr, 0, -1, 0), 0);
    }
    auto printSig = [&](int sig, const char* file) {
        EXPECT_EQ(run("Print /batch SIG/" + std::to_string(sig) + " WIDTH/500 DRIVER/PNG \"PLOTTER/" + (dir / file).string() +
                      "\" /OVERWRITE\nx\n#P 1000 1000\n#P 1100 1060\n\n"),
                  0)
            << Output::take();
        return readPng((dir / file).string());
    };
    Image img = printSig(5, "sig.png");
    // 5 pixels per metre from (1000, 1000).
    EXPECT_EQ(pixelAt(img, 150, 300 - 125), 0x3060C0u) << "the area-key entry's fill";
    uint32_t edge = pixelAt(img, 150, 300 - 50);
    EXPECT_TRUE(edge == 0xFF8000u || pixelAt(img, 150, 300 - 51) == 0xFF8000u) << std::hex << edge << " the line's colour";
    Output::take();
    Image plain = printSig(8, "plain.png");
    EXPECT_NE(pixelAt(plain, 150, 300 - 125), 0x3060C0u) << "slot 8 holds no table";
    EXPECT_NE(Output::take().find("Signaturtabelle 8 ist leer"), std::string::npos);
}

// A symbol definition holds metres on paper: at the plan's scale it covers what ExplodeSymbols makes of it.
// The same symbol, turned by 90 degrees, once drawn and once exploded 20 m further right: both halves of the
// picture are alike, and the 4 mm square of the definition is 4 m on the ground at 1:1000.
TEST_F(Print, SymbolIsDrawnAsLargeAsItsExplodedCopy) {
    DBSegment* seg = DBsegmentFromID(ctx, 14);
    if (!seg) seg = DBaddSegment(ctx, 14);
    DBPlan* plan = DBplanOfSegmentByName(seg, "symbole");
    if (!plan) {
        plan = DBaddPlan(seg, "symbole", 1, 3000, 3000, 1000, 3040, 3020, ".\\", 1, 0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(plan, 1);
        // Definition 7: a square of 4 mm, a pointer of 2 mm along its x axis and a ring of 0.5 mm radius.
        DBPlan* sym = DBplanOfSegmentByName(DBsegmentFromID(ctx, 65534), "stylesym");
        ASSERT_NE(sym, nullptr);
        DBObject* def = DBaddTempObject(sym, nullptr, 0, 7, 0x40000000u);
        addRun(def, 0, {{{-0.002, -0.002, 3}}, {{0.002, -0.002, 1}}, {{0.002, 0.002, 1}}, {{-0.002, 0.002, 1}},
                        {{-0.002, -0.002, 1}}});
        addRun(def, 0, {{{0, 0, 3}}, {{0.002, 0, 1}}});
        addRun(def, 0, {{{0.0005, 0, 3}}, {{0, -0.0005, 2}}, {{-0.0005, 0, 2}}, {{0, 0.0005, 2}}, {{0.0005, 0, 2}}});
        const float turn = static_cast<float>(M_PI / 2);
        DBaddSymbol(DBaddObject(plan, nullptr, 0), 7, 3010, 3010, 0, turn, 1.f);
        DBObject* exploded = DBaddObject(plan, nullptr, 0);
        DBSymbol* y = DBaddSymbol(exploded, 7, 3030, 3010, 0, turn, 1.f);
        DBsetOpenSegment(ctx, seg);
        DBsetOpenPlan(ctx, plan);
        DBsetOpenObject(ctx, exploded);
        DBsetOpenElement(ctx, y);
        ASSERT_EQ(run("ExplodeSymbols /DEL\n"), 0) << Output::take();
        DBsetOpenElement(ctx, nullptr);
        DBsetOpenObject(ctx, nullptr);
        ASSERT_EQ(DBfirstSymbolElementOfObject(exploded), nullptr);
        ASSERT_NE(DBfirstStringElementOfObject(exploded), nullptr);
    }
    ASSERT_EQ(run("Print /batch WIDTH/400 DRIVER/PNG \"PLOTTER/" + (dir / "symbols.png").string() +
                  "\" /OVERWRITE\nx\n#P 3000 3000\n#P 3040 3020\n\n"),
              0);
    Image img = readPng((dir / "symbols.png").string());
    ASSERT_EQ(img.width, 400);
    ASSERT_EQ(img.height, 200);
    if (std::getenv("TERVALO_KEEP_OUTPUT")) fs::copy_file(dir / "symbols.png", fs::path(RENDER_OUTPUT_DIR) / "symbols.png",
                                                        fs::copy_options::overwrite_existing);
    // 10 pixels per metre from (3000, 3000), y from the top.
    auto dark = [&](double wx, double wy) {
        int x = int((wx - 3000) * 10), y = int(200 - (wy - 3000) * 10);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if ((pixelAt(img, x + dx, y + dy) & 0xFF) < 0x80) return true;
        return false;
    };
    for (double x0 : {3010.0, 3030.0}) {
        const char* which = x0 < 3020 ? "drawn" : "exploded";
        EXPECT_TRUE(dark(x0 - 2, 3011)) << which << ": the left side of the square, 2 m off";
        EXPECT_TRUE(dark(x0 + 2, 3009)) << which << ": its right side";
        EXPECT_TRUE(dark(x0 + 1, 3012)) << which << ": its top";
        EXPECT_TRUE(dark(x0, 3011.2)) << which << ": the pointer, turned upwards";
        EXPECT_FALSE(dark(x0 + 1.2, 3010)) << which << ": no pointer to the right";
        EXPECT_TRUE(dark(x0 - 0.5, 3010)) << which << ": the ring of 0.5 m";
        EXPECT_FALSE(dark(x0 - 3, 3010)) << which << ": nothing beyond the square";
    }
    int differing = 0, inked = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            bool a = (pixelAt(img, x, y) & 0xFF) < 0x80, b = (pixelAt(img, x + 200, y) & 0xFF) < 0x80;
            inked += a;
            differing += a != b;
        }
    EXPECT_GT(inked, 100) << "the drawn symbol left ink";
    EXPECT_LT(differing, inked / 10) << "the drawn symbol and its exploded copy differ";
}

// Texts in a character set of segment 65532 are drawn with the strokes of their glyphs; the area symbol of an
// area-key entry stands in the area, its attribute text read from the area's object.
TEST_F(Print, VectorTextsAndAreaSymbols) {
    DBSegment* chars = DBsegmentFromID(ctx, 65532);
    if (!chars) chars = DBaddSegment(ctx, 65532);
    DBSegment* seg = DBsegmentFromID(ctx, 13);
    if (!seg) seg = DBaddSegment(ctx, 13);
    if (!DBplanOfSegmentByName(seg, "vektor")) {
        // Set 3: "A" a box 0.6 wide and 0.7 high of the text size, width 160/256; the blank only a width.
        DBPlan* set = DBaddPlan(chars, "kasten", 1, 0, 0, 1, 1, 1, "Text\\", 1, 0, 0, -2, "", 0.0000000625);
        DBObject* a = DBaddTempObject(set, nullptr, 0, 3 * 256 + 'A', 0);
        addRun(a, 0, {{{0, 0, 3}}, {{6e-6, 0, 1}}, {{6e-6, 7e-6, 1}}, {{0, 7e-6, 1}}, {{0, 0, 1}}});
        int16_t w = 160;
        DBaddInfo(a, "Breite", &w, 2, 4);
        DBObject* blank = DBaddTempObject(set, nullptr, 0, 3 * 256 + ' ', 0);
        DBaddInfo(blank, "Breite", &w, 2, 4);
        DBPlan* plan = DBaddPlan(seg, "vektor", 1, 2000, 2000, 500, 2100, 2060, ".\\", 1, 0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(plan, 1);
        DBObject* t = DBaddObject(plan, nullptr, 0);
        // 10 mm at 1:500: 5 m high on the ground, the box 3 m wide and 3.5 m high.
        DBaddText(t, 1, 2010, 2040, 0, 0.f, 0.f, 0, 3, 1000, 0, "A A", nullptr, 0, 1);
        DBaddText(t, 1, 2060, 2040, 0, 0.f, 0.f, 0, 3, 1000, 0, "AC", nullptr, 0, 1);
        DBaddText(t, 1, 2010, 2050, 0, 0.f, 0.f, 0, 12, 400, 0, "zwoelf", nullptr, 0, 1);
        // A parcel whose number the area symbol 6 shows in the middle: a text "%NR%" of 4 mm, centred, in set 3.
        DBObject* parcel = DBaddObject(plan, nullptr, 0);
        addRun(parcel, 4, {{{2010, 2005, 3}}, {{2050, 2005, 1}}, {{2050, 2025, 1}}, {{2010, 2025, 1}}, {{2010, 2005, 1}}});
        DBaddInfo(parcel, "NR", "AA", 3, 1);
        DBSegment* defs = DBsegmentFromID(ctx, 65534);
        DBPlan* sym = DBplanOfSegmentByName(defs, "stylesym");
        DBObject* def = DBaddTempObject(sym, nullptr, 0, 6, 0x40000000u);
        DBaddText(def, 1, 0, 0, 0, 0.f, 0.f, 0, 3, 400, 0, "%NR%", nullptr, 1, 3);
        ASSERT_GT(DBsignaturAddAreakeyEntry(ctx, 6, 0, 32767, 4, 4, 0, 0xE0E0E0, 0, 0, 0, 0x80, 6, 0, 0, 0, nullptr, 0, -1, 0), 0);
    }
    Output::take();
    ASSERT_EQ(run("Print /batch SIG/6 WIDTH/500 DRIVER/PNG \"PLOTTER/" + (dir / "vector.png").string() +
                  "\" /OVERWRITE\nx\n#P 2000 2000\n#P 2100 2060\n\n"),
              0);
    std::string said = Output::take();
    Image img = readPng((dir / "vector.png").string());
    ASSERT_EQ(img.width, 500);
    // 5 pixels per metre from (2000, 2000), y from the top.
    auto dark = [&](double wx, double wy) {
        int x = int(wx * 5), y = int(300 - wy * 5);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if ((pixelAt(img, x + dx, y + dy) & 0xFF) < 0x80) return true;
        return false;
    };
    EXPECT_TRUE(dark(10, 41.75)) << "the left side of the first box";
    EXPECT_TRUE(dark(13, 41.75)) << "its right side, 0.6 of the height further";
    EXPECT_FALSE(dark(11.5, 41.75)) << "a stroke font is not filled";
    EXPECT_FALSE(dark(14.5, 41.75)) << "the blank";
    EXPECT_TRUE(dark(16.25, 41.75)) << "the second box after the blank's width";
    EXPECT_TRUE(dark(60, 41.75)) << "the A of AC";
    EXPECT_FALSE(dark(64.2, 41.75)) << "the C the set does not have is left out";
    // "AA" of 4 mm (2 m on the ground), centred on the parcel's middle (30, 15): from 28.75 to 31.25 m.
    EXPECT_TRUE(dark(28.75, 15.7)) << "the area symbol's text, read from the parcel";
    EXPECT_TRUE(dark(31.2, 15.7)) << "its second character";
    EXPECT_FALSE(dark(30, 20)) << "nothing else in the parcel";
    EXPECT_NE(said.find("Zeichensatz 12 ist unbekannt"), std::string::npos) << said;
    EXPECT_NE(said.find("Zeichensatz 3 hat keine Zeichen f\xc3\xbcr \"C\""), std::string::npos) << said;
    expectLikeReference(img, dir / "vector.png", "vector.png", 64, 0.01);
}

// A glyph whose texts name the glyph itself (a geometry table may do so) is drawn to a bounded depth and count.
TEST_F(Print, GlyphsThatDrawThemselvesEnd) {
    DBSegment* chars = DBsegmentFromID(ctx, 65532);
    if (!chars) chars = DBaddSegment(ctx, 65532);
    DBSegment* seg = DBsegmentFromID(ctx, 14);
    if (!seg) seg = DBaddSegment(ctx, 14);
    if (!DBplanOfSegmentByName(seg, "schleife")) {
        DBPlan* set = DBaddPlan(chars, "schleife", 1, 0, 0, 1, 1, 1, "Text\\", 1, 0, 0, -2, "", 0.0000000625);
        DBObject* a = DBaddTempObject(set, nullptr, 0, 4 * 256 + 'A', 0);
        addRun(a, 0, {{{0, 0, 3}}, {{6e-6, 7e-6, 1}}});
        for (int i = 0; i < 60; ++i) DBaddText(a, 0, 1e-7 * i, 0, 0, 0.f, 0.f, 0, 4, 90, 0, "A", nullptr, 0, 1);
        DBPlan* plan = DBaddPlan(seg, "schleife", 1, 3000, 3000, 500, 3100, 3060, ".\\", 1, 0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(plan, 1);
        DBaddText(DBaddObject(plan, nullptr, 0), 1, 3010, 3040, 0, 0.f, 0.f, 0, 4, 1000, 0, "AAAA", nullptr, 0, 1);
    }
    EXPECT_EQ(run("Print /batch WIDTH/300 DRIVER/PNG \"PLOTTER/" + (dir / "loop.png").string() +
                  "\" /OVERWRITE\nx\n#P 3000 3000\n#P 3100 3060\n\n"),
              0)
        << Output::take();
    EXPECT_TRUE(fs::exists(dir / "loop.png"));
    // A sheet frame of no known sheet is not drawn, and the print says so.
    EXPECT_EQ(run("Print /batch WIDTH/300 DRIVER/PNG BLATTRAHMEN/SheetA \"PLOTTER/" + (dir / "frame.png").string() +
                  "\" /OVERWRITE\nx\n#P 3000 3000\n#P 3100 3060\n\n"),
              0);
    EXPECT_NE(Output::take().find("Blattrahmen \"SheetA\" wurde nicht gezeichnet"), std::string::npos);
}

TEST_F(Print, NamedSheetFrameBordersThePicture) {
    auto dark = [](const Image& img, int x, int y) { return (pixelAt(img, x, y) & 0xFF) < 0x60; };
    // The test plan leaves the picture's edge white at these points: only a frame darkens them.
    const std::pair<int, int> edges[] = {{250, 0}, {250, 299}, {0, 150}, {499, 150}};
    EXPECT_EQ(print("PNG", "plain.png", "WIDTH/500"), 0) << Output::take();
    Image plain = readPng((dir / "plain.png").string());
    for (auto [x, y] : edges) EXPECT_FALSE(dark(plain, x, y)) << x << "," << y;
    for (const char* sheet : {"A4", "letter"}) {
        Output::take();
        EXPECT_EQ(run("Print /batch SIG/1 WIDTH/500 DRIVER/PNG \"PLOTTER/" + (dir / "framed.png").string() +
                      "\" BLATTRAHMEN/" + sheet + " /OVERWRITE\nTestplan\n0/0/0/0\n#P 0 0\n#P 100 60\n\n"),
                  0);
        EXPECT_EQ(Output::take().find("Blattrahmen"), std::string::npos) << "a known sheet draws without a warning";
        Image framed = readPng((dir / "framed.png").string());
        ASSERT_EQ(framed.width, 500);
        for (auto [x, y] : edges) EXPECT_TRUE(dark(framed, x, y)) << sheet << " " << x << "," << y;
        // The frame is a line along the edge, not a fill: the middle of the plan is as before.
        EXPECT_EQ(pixelAt(framed, 100, 240), pixelAt(plain, 100, 240));
    }
}

TEST_F(Print, PrintByCentreCoversTheNamedSheet) {
    // A5 (148 x 210 mm) at 50 dpi is 291 x 413 pixels, the window 74 m x 105 m around the centre at 1:500.
    EXPECT_EQ(run("Print /batch SIG/1 PLOTTSCALE/500 DPI/50 DRIVER/PNG \"PLOTTER/" + (dir / "sheet.png").string() +
                  "\" BLATTRAHMEN/A5 PFORM/A3 /OVERWRITE\nTestplan\n#P 50 30\n\n"),
              0)
        << Output::take();
    Image img = readPng((dir / "sheet.png").string());
    EXPECT_EQ(img.width, 291);
    EXPECT_EQ(img.height, 413);
    EXPECT_LT(pixelAt(img, 145, 0) & 0xFF, 0xA0u) << "the frame's top edge (a pixel wide at 50 dpi)";
    EXPECT_LT(pixelAt(img, 0, 200) & 0xFF, 0xA0u) << "the frame's left edge";
}

namespace {
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

// A thread that defers its pictures takes their drawing calls down under the core lock and draws them later: the files are
// those of a direct print, byte for byte (the web map relies on it), and none exists before it is finished.
TEST_F(Print, DeferredPicturesAreTheDirectOnesByteForByte) {
    struct Case {
        const char* driver;
        const char* extra;
    } cases[] = {{"PNG", "WIDTH/500"},
                 {"PNG", "WIDTH/500 HEIGHT/600"},
                 {"PNG", "WIDTH/200 /TRANSPARENT"},
                 {"JPEG", "WIDTH/500"},
                 {"PNG", "WIDTH/1024 HEIGHT/768 LINESCALE/0 TEXTSCALE/0 SYMBOLSCALE/0"},
                 // Small pictures: texts, hatches and symbols a few pixels across.
                 {"JPEG", "WIDTH/120 HEIGHT/90"},
                 {"PNG", "WIDTH/90 /TRANSPARENT"},
                 {"PNG", "WIDTH/333 HEIGHT/250 LINESCALE/0 TEXTSCALE/0 SYMBOLSCALE/0"}};
    int n = 0;
    for (const Case& c : cases) {
        std::string name = std::to_string(n++) + (std::string(c.driver) == "PNG" ? ".png" : ".jpg");
        ASSERT_EQ(print(c.driver, "direct" + name, c.extra), 0) << Output::take();
        SYSplotDeferPictures(1);
        EXPECT_EQ(print(c.driver, "deferred" + name, c.extra), 0) << Output::take();
        SYSplotDeferPictures(0);
        EXPECT_FALSE(fs::exists(dir / ("deferred" + name))) << c.extra;
        EXPECT_EQ(SYSplotFinishPictures(), 0);
        std::string want = bytesOf(dir / ("direct" + name)), got = bytesOf(dir / ("deferred" + name));
        EXPECT_GT(want.size(), 100u) << c.extra;
        EXPECT_TRUE(got == want) << c.driver << " " << c.extra << ": the deferred picture differs";
    }
    // A block of tiles: each tile as the direct block print writes it.
    std::vector<DBObject*> objects;
    for (DBObject* o = DBfirstObjectOfPlan(makeTestPlan(ctx)); o; o = DBnextObjectOfPlan(o)) objects.push_back(o);
    auto block = [&](const std::string& prefix) {
        std::string t00 = (dir / (prefix + "00.png")).string(), t11 = (dir / (prefix + "11.png")).string();
        const char* names[4] = {t00.c_str(), "", "", t11.c_str()};
        char user[64];
        std::snprintf(user, sizeof user, "USERDATA/PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(names)));
        std::vector<std::string> words = {"XUL/0", "YUL/0", "XOR/100", "YOR/100", "WIDTH/512", "INITFUNCTION/TILES2x2",
                                          user};
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        void* state = nullptr;
        int argc = static_cast<int>(argv.size());
        ASSERT_NE(SYSplotObjectList(ctx, argc, argv.data(), 1, &state, static_cast<int>(objects.size()), objects.data(),
                                    (dir / "unused.png").c_str(), "PNG", 0),
                  0);
        SYSplotObjectList(ctx, argc, argv.data(), 2, &state, 0, nullptr, nullptr, nullptr, 7);
        SYSplotObjectList(ctx, argc, argv.data(), 3, &state, 0, nullptr, nullptr, nullptr, 0);
    };
    block("direct");
    SYSplotDeferPictures(1);
    block("deferred");
    SYSplotDeferPictures(0);
    EXPECT_FALSE(fs::exists(dir / "deferred00.png"));
    EXPECT_EQ(SYSplotFinishPictures(), 0);
    for (const char* t : {"00.png", "11.png"}) {
        EXPECT_GT(bytesOf(dir / (std::string("direct") + t)).size(), 100u) << t;
        EXPECT_TRUE(bytesOf(dir / (std::string("deferred") + t)) == bytesOf(dir / (std::string("direct") + t))) << t;
    }
    EXPECT_FALSE(fs::exists(dir / "deferred10.png")) << "the tile without a name is not written";
    // A picture whose folder is gone by the time it is written is counted, and leaves nothing behind.
    fs::create_directory(dir / "gone");
    SYSplotDeferPictures(1);
    EXPECT_EQ(print("PNG", "gone/late.png", "WIDTH/100"), 0) << Output::take();
    SYSplotDeferPictures(0);
    fs::remove_all(dir / "gone");
    EXPECT_EQ(SYSplotFinishPictures(), 1);
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_EQ(SYSplotFinishPictures(), 0) << "nothing is left pending";
}

// A line drawn with a composed line style looks as its exploded strokes and symbols: dashed red parallels
// 1.5 mm either side and arrows every 10 mm on the line, once drawn through the line-style table and once
// exploded 40 m further right. Both halves of the picture are alike on the PNG and on the PDF (read back by
// poppler), and the PNG is the kept picture.
TEST_F(Print, StyledLineIsDrawnAsItsExplodedStrokes) {
    char old[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$TABLES_SIG", old, "", 8);
    fs::path tables = dir / "tables";
    fs::create_directories(tables);
    std::ofstream(tables / "linestyles.tab")
        << "# a road edge: dashed parallels and arrows along the middle\n"
           "50 * COMPONENT 51 1.5 COMPONENT 51 -1.5 COMPONENT 52 0\n51 * DASH 4 2\n52 * SYMBOL 31 EVERY 10 "
           "FIRST 5\n";
    DBsetVariableText(ctx, "PLM$TABLES_SIG", (tables.string() + "/").c_str(), 8);
    ASSERT_EQ(run("DisplaySignatur RGB KEY/1 DKY/51 RED/200 GREEN/0 BLUE/0 SIZE/35 SIGNATUR/2\n"), 0);
    // Drawing key 53 has no line style but a line pattern in its signature entry: 3 mm drawn, 1 mm left out.
    const double pattern[2] = {300, 100};
    ASSERT_GT(DBsignaturAddDrawingkeyEntry(ctx, 2, 1, 1, 53, 53, 0, 0x0000C0, 35, 0, 0, 0, 0, 2, pattern, 0, 0, 0), 0);
    DBSegment* seg = DBsegmentFromID(ctx, 16);
    if (!seg) seg = DBaddSegment(ctx, 16);
    DBPlan* plan = DBaddPlan(seg, "stile", 1, 5000, 5000, 1000, 5080, 5040, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(plan, 1);
    // Symbol 31: an arrow of 2 mm along its x axis.
    DBPlan* sym = DBplanOfSegmentByName(DBsegmentFromID(ctx, 65534), "stylesym");
    ASSERT_NE(sym, nullptr);
    if (!DBobjectFromID2(DBsegmentFromID(ctx, 65534), 31, 0x40000000u)) {
        DBObject* def = DBaddTempObject(sym, nullptr, 0, 31, 0x40000000u);
        addRun(def, 0, {{{0, -0.001, 3}}, {{0.002, 0, 1}}, {{0, 0.001, 1}}});
    }
    int16_t key = 1;
    DBObject* exploded = nullptr;
    DBString* open = nullptr;
    for (double dx : {0.0, 40.0}) {
        DBObject* o = DBaddObject(plan, &key, 1);
        DBString* s = DBaddString(o, 0, 50, 0);
        const double pts[4][2] = {{5005, 5010}, {5020, 5010}, {5030, 5030}, {5035, 5030}};
        for (int i = 0; i < 4; ++i) {
            const double p[3] = {pts[i][0] + dx, pts[i][1], 0};
            DBaddPointExisting(s, p, i == 0 ? 3 : 1, 0, 0, 0);
        }
        exploded = o;
        open = s;
        DBString* blue = DBaddString(o, 0, 53, 0);
        for (double x : {5003.0, 5033.0}) {
            const double p[3] = {x + dx, 5036, 0};
            DBaddPointExisting(blue, p, x < 5010 ? 3 : 1, 0, 0, 0);
        }
    }
    DBsetOpenSegment(ctx, seg);
    DBsetOpenPlan(ctx, plan);
    DBsetOpenObject(ctx, exploded);
    DBsetOpenElement(ctx, open);
    ASSERT_EQ(run("ExplodeSymbols /STRING /DEL\n"), 0) << Output::take();
    DBsetOpenElement(ctx, DBnextStringElementOfObject(DBfirstStringElementOfObject(exploded)));
    ASSERT_EQ(run("ExplodeSymbols /STRING /DEL\n"), 0) << Output::take();
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenObject(ctx, nullptr);
    int strings = 0;
    for (DBString* s = DBfirstStringElementOfObject(exploded); s; s = DBnextStringElementOfObject(s))
        ++strings;
    EXPECT_GT(strings, 10) << "the dashes of both parallels";
    EXPECT_NE(DBfirstSymbolElementOfObject(exploded), nullptr) << "the arrows";
    auto picture = [&](const std::string& driver, const std::string& file) {
        EXPECT_EQ(run("Print /batch SIG/2 WIDTH/800 DPI/96 DRIVER/" + driver + " \"PLOTTER/" +
                      (dir / file).string() + "\" /OVERWRITE\nx\n#P 5000 5000\n#P 5080 5040\n\n"),
                  0)
            << Output::take();
        if (driver == "PNG") return readPng((dir / file).string());
        std::string cmd = "pdftoppm -png -r 96 -singlefile '" + (dir / file).string() + "' '" +
                          (dir / "frompdf").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return readPng((dir / "frompdf.png").string());
    };
    for (const char* driver : {"PNG", "PDF"}) {
        SCOPED_TRACE(driver);
        Image img = picture(driver, std::string("styled.") + (driver[1] == 'N' ? "png" : "pdf"));
        ASSERT_EQ(img.width, 800);
        ASSERT_EQ(img.height, 400);
        // 10 pixels per metre from (5000, 5000); the red of the dashes and the black of the arrows.
        auto ink = [&](int x, int y) {
            uint32_t p = pixelAt(img, x, y);
            return ((p >> 16) & 0xFF) < 0xC0 || (p & 0xFF) < 0xC0;
        };
        auto red = [&](double wx, double wy) {
            int x = int((wx - 5000) * 10), y = int(400 - (wy - 5000) * 10);
            for (int d = -2; d <= 2; ++d) {
                uint32_t p = pixelAt(img, x, y + d);
                if (((p >> 16) & 0xFF) > 0x90 && ((p >> 8) & 0xFF) < 0x60) return true;
            }
            return false;
        };
        auto blue = [&](double wx, double wy) {
            int x = int((wx - 5000) * 10), y = int(400 - (wy - 5000) * 10);
            for (int d = -2; d <= 2; ++d) {
                uint32_t p = pixelAt(img, x, y + d);
                if ((p & 0xFF) > 0x90 && ((p >> 16) & 0xFF) < 0x60) return true;
            }
            return false;
        };
        for (double x0 : {0.0, 40.0}) {
            EXPECT_TRUE(red(5007 + x0, 5011.5)) << x0 << ": a dash of the left parallel";
            EXPECT_FALSE(red(5010 + x0, 5011.5)) << x0 << ": a gap of the left parallel";
            EXPECT_TRUE(red(5007 + x0, 5008.5)) << x0 << ": a dash of the right parallel";
            EXPECT_FALSE(red(5007 + x0, 5010)) << x0 << ": nothing red on the line itself";
            EXPECT_TRUE(blue(5004 + x0, 5036)) << x0 << ": a dash of the signature's pattern";
            EXPECT_FALSE(blue(5006.5 + x0, 5036)) << x0 << ": a gap of the signature's pattern";
        }
        int differing = 0, inked = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x) {
                bool a = ink(x, y), b = ink(x + 400, y);
                inked += a;
                differing += a != b;
            }
        EXPECT_GT(inked, 800) << "the styled line left ink";
        EXPECT_LT(differing, inked / 10) << "the styled line and its exploded strokes differ";
        if (driver[1] == 'N') expectLikeReference(img, dir / "styled.png", "linestyle.png", 48, 0.01);
    }
    if (std::getenv("TERVALO_KEEP_OUTPUT"))
        fs::copy_file(dir / "styled.png", fs::path(RENDER_OUTPUT_DIR) / "styled.png",
                      fs::copy_options::overwrite_existing);
    run("DisplaySignatur DEL KEY/1 DKY/51-53 SIGNATUR/2\n");
    fs::remove(tables / "linestyles.tab");
    DBsetVariableText(ctx, "PLM$TABLES_SIG", old, 8);
    DBloadLineStyles(ctx);
}

namespace {
// A print of the window (x1, y1)-(x2, y2) at 5 pixels a metre into `file`.
std::string windowPrint(const std::string& driver, const fs::path& file, double x1, double y1, double x2,
                        double y2) {
    char corners[128];
    std::snprintf(corners, sizeof corners, "#P %g %g\n#P %g %g\n", x1, y1, x2, y2);
    return "Print /batch SIG/1 TOOL/BETRIEB.TLS SCA/1 WIDTH/" +
           std::to_string(static_cast<int>((x2 - x1) * 5)) + " DPI/96 \"DRIVER/" + driver + "\" \"PLOTTER/" +
           file.string() + "\" BLATTRAHMEN/--- /USEWINDOW /OVERWRITE CRS/EPSG::25832\nx\n0/0/0/0\n" +
           corners + "\n";
}

// The darkness (255 less the red channel) of a pixel.
int darkness(const Image& img, int x, int y) {
    return 255 - static_cast<int>((pixelAt(img, x, y) >> 16) & 0xFF);
}
} // namespace

// Solid lines a pixel wide: a line through a row of pixel centres covers that row and no other, one on the
// border between two rows covers each by half, one that runs back over itself covers its pixels once, and a
// diagonal line carries as much ink along its length as an upright one.
TEST_F(Print, ThinLinesCoverTheirPixelsOnce) {
    DBSegment* seg = DBsegmentFromID(ctx, 9);
    if (!seg) seg = DBaddSegment(ctx, 9);
    DBPlan* plan = DBaddPlan(seg, "thin", 1, 2000, 0, 500, 2100, 60, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    ASSERT_NE(plan, nullptr);
    DBmodifySegmentSelectability(plan, 1);
    // Pixel row j has its centre at y = 60 - (j + 0.5) / 5, column i at x = 2000 + (i + 0.5) / 5.
    auto line = [&](std::initializer_list<std::array<double, 3>> pts) {
        ownColours(addRun(DBaddObject(plan, nullptr, 0), 0, pts), 0x000000, 0, 0, 0xFFFFFFFFu, 0);
    };
    line({{{2010, 60 - 20.5 / 5, 3}}, {{2090, 60 - 20.5 / 5, 1}}}); // row 20
    line({{{2010, 60 - 40.0 / 5, 3}}, {{2090, 60 - 40.0 / 5, 1}}}); // rows 39, 40
    line({{{2010, 60 - 70.0 / 5, 3}},
          {{2090, 60 - 70.0 / 5, 1}},
          {{2020, 60 - 70.0 / 5, 1}}});      // there and back
    line({{{2010, 2, 3}}, {{2040, 32, 1}}}); // diagonal
    line({{{2060, 2, 3}}, {{2060, 32, 1}}}); // upright
    CommandResult printed = run(windowPrint("PNG", dir / "thin.png", 2000, 0, 2100, 60));
    DBmodifySegmentSelectability(plan, 0);
    ASSERT_EQ(printed, 0) << Output::take();
    Image img = readPng((dir / "thin.png").string());
    ASSERT_EQ(img.width, 500);
    for (int x : {100, 250, 400}) {
        EXPECT_GT(darkness(img, x, 20), 240) << x;
        EXPECT_LT(darkness(img, x, 19), 16) << x;
        EXPECT_LT(darkness(img, x, 21), 16) << x;
        for (int y : {39, 40}) {
            EXPECT_GT(darkness(img, x, y), 100) << x << " " << y;
            EXPECT_LT(darkness(img, x, y), 155) << x << " " << y;
        }
        // The way back covers the same border pixels again, and they stay as half covered.
        for (int y : {69, 70})
            EXPECT_LT(std::abs(darkness(img, x, y) - darkness(img, x, y - 30)), 16) << x << " " << y;
    }
    // The ink across each line, summed over a band of rows (the diagonal) or columns (the upright), per
    // metre.
    auto across = [&](bool diagonal) {
        double ink = 0;
        for (int y = 150; y < 250; ++y)
            for (int x = 0; x < 500; ++x)
                if ((x < 250) == diagonal) ink += darkness(img, x, y) / 255.0;
        return ink / (diagonal ? 100 * std::sqrt(2.0) : 100);
    };
    EXPECT_NEAR(across(true), across(false), 0.1 * across(false));
    EXPECT_NEAR(across(false), 1.0, 0.1) << "a line a pixel wide";
}

// Boundaries of thousands of vertices a pixel, some around the window and beyond it: a picture of pixels
// draws them as the PDF of the same window does, once, again and from what it kept, and after a vertex moved
// it draws the moved vertex.
TEST_F(Print, DenseBoundariesDrawAsTheirVertices) {
    DBSegment* seg = DBsegmentFromID(ctx, 9);
    if (!seg) seg = DBaddSegment(ctx, 9);
    DBPlan* plan = DBaddPlan(seg, "dense", 1, 3000, 0, 500, 3100, 60, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    ASSERT_NE(plan, nullptr);
    DBmodifySegmentSelectability(plan, 1);
    // A ring of `n` vertices around (cx, cy), its radius wavering by `wave` metres; `hole` adds an inner
    // ring.
    auto ring = [](std::vector<std::array<double, 3>>& pts, double cx, double cy, double r, double wave,
                   int n) {
        for (int k = 0; k <= n; ++k) {
            double a = 2 * M_PI * (k % n) / n,
                   rr = r + wave * std::sin(37.0 * a) + 0.3 * wave * std::sin(1013.0 * a);
            pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), k ? 1.0 : 3.0});
        }
    };
    auto area = [&](const std::vector<std::array<double, 3>>& pts, uint32_t fill) {
        DBString* s = DBaddString(DBaddObject(plan, nullptr, 0), 0, 1, 1);
        for (const auto& p : pts) {
            double xyz[3] = {p[0], p[1], 0};
            DBaddPointExisting(s, xyz, static_cast<int>(p[2]), 0, 0, 0);
        }
        ownColours(s, 0x000000, 0, 0, fill, 0);
        return s;
    };
    std::vector<std::array<double, 3>> big, holed, pts;
    ring(big, 3050, 30, 90, 0.02, 20000); // around the whole window, far beyond it
    area(big, 0xE0F0D0);
    ring(holed, 3025, 30, 18, 0.03, 8000);
    ring(holed, 3025, 30, 7, 0.01, 3000);
    area(holed, 0x80A0E0);
    DBString* moved = nullptr;
    for (int k = 0; k < 4; ++k) {
        pts.clear();
        ring(pts, 3060 + 10 * k, 15 + 10 * (k % 2), 4 + k, 0.01 * (k + 1), 2000 + 1000 * k);
        DBString* s = area(pts, 0xE0A060 + 0x10 * k);
        if (k == 0) moved = s;
    }
    auto compare = [&](const std::string& name, double x1, double y1, double x2, double y2) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run(windowPrint("PDF", dir / (name + ".pdf"), x1, y1, x2, y2)), 0) << Output::take();
        std::string cmd = "pdftoppm -png -r 96 -singlefile '" + (dir / (name + ".pdf")).string() + "' '" +
                          (dir / (name + "pdf")).string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        Image fromPdf = readPng((dir / (name + "pdf.png")).string());
        // The first picture draws what it reads, the second keeps what it simplified, the third draws that.
        for (int k = 0; k < 3; ++k) {
            std::string png = name + std::to_string(k) + ".png";
            ASSERT_EQ(run(windowPrint("PNG", dir / png, x1, y1, x2, y2)), 0) << Output::take();
            Image img = readPng((dir / png).string());
            ASSERT_EQ(img.width, fromPdf.width);
            EXPECT_LT(differingShare(img, fromPdf, 96), 0.01) << png;
        }
    };
    compare("whole", 3000, 0, 3100, 60);
    compare("part", 3030, 10, 3060, 40); // the window inside the rings: the big one's vertices all beyond it
    // A vertex of the first small area moved up by 6 metres: the picture after the change shows the spike.
    DBPoint* p = DBfirstPointOfString(moved);
    for (int k = 0; k < 500 && p; ++k)
        p = DBnextPointOfString(p);
    ASSERT_NE(p, nullptr);
    PointSettings ps{};
    ASSERT_EQ(DBreturnPointSettings(p, &ps), 0);
    ps.y += 6;
    ASSERT_EQ(DBmodifyPointSettings(p, PM_COORDS, &ps), 0);
    compare("moved", 3000, 0, 3100, 60);
    int tipX = static_cast<int>((ps.x - 3000) * 5), tipY = static_cast<int>((60 - ps.y + 0.5) * 5);
    Image png = readPng((dir / "moved2.png").string());
    int inked = 0;
    for (int y = tipY; y < tipY + 10; ++y)
        for (int dx = -2; dx <= 2; ++dx)
            inked += darkness(png, tipX + dx, y) > 100;
    EXPECT_GT(inked, 5) << "the spike of the moved vertex";
    DBmodifySegmentSelectability(plan, 0);
}
