// f_bitmap and f_bitmapColorExchange on BMP files (read back here and by ImageMagick), and f_clipboard's text
// through stand-ins for the display's tools (wl-copy/wl-paste, xclip) and without a display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"

using namespace langtest;

namespace {

std::string folder() {
    static std::string d = tempDir("bitmap");
    return d;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t at32(const std::string& b, std::size_t i) {
    return static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8 |
           static_cast<uint8_t>(b[i + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[i + 3])) << 24;
}

struct Bmp {
    int width = 0, height = 0, bits = 0;
    std::string bytes;
    // Blue, green, red of the pixel in column x of row y counted from the top.
    const unsigned char* pixel(int x, int y) const {
        std::size_t row = (24u * width + 31u) / 32u * 4u;
        return reinterpret_cast<const unsigned char*>(bytes.data()) + 54 + row * (height - 1 - y) + 3 * x;
    }
    bool white(int x, int y) const {
        const unsigned char* p = pixel(x, y);
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
};

Bmp readBmp(const std::string& path) {
    Bmp b;
    b.bytes = slurp(path);
    if (b.bytes.size() < 54 || b.bytes.compare(0, 2, "BM") != 0) return b;
    b.width = static_cast<int>(at32(b.bytes, 18));
    b.height = static_cast<int>(at32(b.bytes, 22));
    b.bits = static_cast<uint8_t>(b.bytes[28]);
    return b;
}

std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

// A square outline of 100 x 100 in a plan of its own, open and selected.
DBObject* square() {
    WorkFile* ctx = root();
    DBSegment* s = DBsegmentFromID(ctx, 150);
    if (!s) s = DBaddSegment(ctx, 150);
    DBPlan* p = DBaddPlan(s, "Quadrat", 1, 0, 0, 500, 1000, 1000, "", 1, 0, 0, 0, "RUZ", 0.001);
    DBObject* o = DBaddObject(p, nullptr, 0);
    DBString* line = DBaddString(o, 0, 1, 0);
    const double corners[][2] = {{1000, 1000}, {1100, 1000}, {1100, 1100}, {1000, 1100}, {1000, 1000}};
    bool first = true;
    for (const auto& c : corners) {
        double xyz[3] = {c[0], c[1], 0};
        DBaddPointExisting(line, xyz, first ? 3 : 1, 0, 0, 0);
        first = false;
    }
    DBsetOpenPlan(ctx, p);
    DBsetOpenObject(ctx, o);
    DBselectObjectsByObjectlist(ctx, SEL_NEW, &o, 1);
    return o;
}

TEST(Bitmap, ASquareInAWidePictureIsCentred) {
    // The open object, and the selection (whose extent is the united extent of the selected objects).
    square();
    for (const char* source : {"OBJECT", "SELECTIONLIST"}) {
        std::string file = folder() + "/quadrat-" + source + ".bmp";
        EXPECT_EQ(call("f_bitmap " + file + " 400 200 " + source), "#0");
        Bmp b = readBmp(file);
        ASSERT_EQ(b.bits, 24) << b.bytes.size();
        ASSERT_EQ(b.width, 400);
        ASSERT_EQ(b.height, 200);
        EXPECT_EQ(b.bytes.size(), 54u + 400u * 3u * 200u);
        // The picture fills the height and spans the columns 100 to 300.
        int left = b.width, right = -1, top = b.height, bottom = -1;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                if (!b.white(x, y)) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        EXPECT_NEAR(left, 100, 2) << source;
        EXPECT_NEAR(right, 299, 2) << source;
        EXPECT_NEAR(top, 0, 2) << source;
        EXPECT_NEAR(bottom, 199, 2) << source;
        EXPECT_TRUE(b.white(200, 100)) << "the inside of the outline stays white";
        // An independent reader takes the file for what it is.
        if (std::system("command -v identify >/dev/null 2>&1") == 0) {
            EXPECT_EQ(shell("identify -format '%m %w %h' '" + file + "' 2>&1"), "BMP3 400 200")
                << "a Windows bitmap of version 3 (the 40-byte header)";
        }
    }
}

TEST(Bitmap, ColourExchangeChangesOnlyTheOldColourOfA24BitFile) {
    square();
    std::string file = folder() + "/tausch.bmp";
    ASSERT_EQ(call("f_bitmap " + file + " 64 64 SELECTIONLIST"), "#0");
    Bmp before = readBmp(file);
    ASSERT_EQ(before.bits, 24);
    std::string out = run("f_bitmapColorExchange " + file + " 255 10 255 20 255 30");
    EXPECT_EQ(out, file + " 24\n");
    Bmp after = readBmp(file);
    ASSERT_EQ(after.bytes.size(), before.bytes.size());
    int changed = 0, kept = 0;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            const unsigned char* p = after.pixel(x, y);
            if (before.white(x, y)) {
                EXPECT_TRUE(p[0] == 30 && p[1] == 20 && p[2] == 10) << x << "," << y;
                ++changed;
            } else {
                const unsigned char* q = before.pixel(x, y);
                EXPECT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << x << "," << y;
                ++kept;
            }
        }
    EXPECT_GT(changed, 0);
    EXPECT_GT(kept, 0);
    EXPECT_EQ(before.bytes.substr(0, 54), after.bytes.substr(0, 54));
}

TEST(Bitmap, OtherDepthsAndBadCallsChangeNothing) {
    // An 8-bit file: its depth is printed and not a byte changes.
    std::string eight(54 + 1024 + 16, '\x11');
    eight[0] = 'B', eight[1] = 'M';
    eight[28] = 8, eight[29] = 0;
    std::string file = folder() + "/acht.bmp";
    std::ofstream(file, std::ios::binary) << eight;
    EXPECT_EQ(run("f_bitmapColorExchange " + file + " 17 0 17 0 17 0"), file + " 8\n");
    EXPECT_EQ(slurp(file), eight);
    EXPECT_EQ(call("f_bitmapColorExchange " + file + " 1 2 3 4 5"), "#1");
    EXPECT_EQ(call("f_bitmapColorExchange " + folder() + "/fehlt.bmp 1 2 3 4 5 6"), "#1");
    EXPECT_EQ(call("f_bitmapColorExchange " + file + " 1 2 3 4 5 300"), "#1");
    std::string text = folder() + "/text.bmp";
    std::ofstream(text) << "kein Bild";
    EXPECT_EQ(call("f_bitmapColorExchange " + text + " 1 2 3 4 5 6"), "#1");
    EXPECT_EQ(slurp(text), "kein Bild");

    // f_bitmap: without a source word nothing is done; a bad size and a missing open object are refused.
    std::string none = folder() + "/nichts.bmp";
    EXPECT_EQ(call("f_bitmap " + none + " 10 10"), "#0");
    EXPECT_EQ(call("f_bitmap " + none + " 10"), "#0");
    square();
    EXPECT_EQ(call("f_bitmap " + none + " 0 10 OBJECT"), "#1");
    EXPECT_EQ(call("f_bitmap " + none + " 10 x OBJECT"), "#1");
    EXPECT_EQ(call("f_bitmap " + none + " 10 10 ELEMENT"), "#1") << "no open element";
    DBsetOpenObject(root(), nullptr);
    EXPECT_EQ(call("f_bitmap " + none + " 10 10 OBJECT"), "#1");
    struct stat st {};
    EXPECT_NE(stat(none.c_str(), &st), 0);
}

// Stand-ins for the display's tools: they keep the clipboard in a file of the test folder.
struct FakeDisplay {
    std::string bin = folder() + "/bin", store = folder() + "/clip", path = std::getenv("PATH");
    FakeDisplay() {
        mkdir(bin.c_str(), 0755);
        tool("wl-copy", "cat > '" + store + "'");
        tool("wl-paste", "[ -f '" + store + "' ] || exit 1; cat '" + store + "'");
        // xclip names the targets of the clipboard's owner as it does for a text it holds.
        tool("xclip", "case \"$*\" in *TARGETS*) [ -f '" + store +
                          "' ] || exit 1; printf 'TARGETS\\nUTF8_STRING\\n';; "
                          "*-in*) cat > '" +
                          store + "';; *-out*) [ -f '" + store + "' ] || exit 1; cat '" + store + "';; esac");
        setenv("PATH", (bin + ":" + path).c_str(), 1);
        std::remove(store.c_str());
    }
    ~FakeDisplay() {
        setenv("PATH", path.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DISPLAY");
    }
    void tool(const std::string& name, const std::string& body) {
        std::string f = bin + "/" + name;
        std::ofstream(f) << "#!/bin/sh\n" << body << "\n";
        chmod(f.c_str(), 0755);
    }
};

TEST(Clipboard, TextGoesThroughTheDisplaysTool) {
    for (const char* display : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        FakeDisplay fake;
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DISPLAY");
        setenv(display, "test-0", 1);
        EXPECT_EQ(call("f_clipboard"), "#0") << display << ": an empty clipboard holds no text";
        EXPECT_EQ(call("f_clipboard \"Flur 3\" Gemarkung"), "#0") << display;
        EXPECT_EQ(slurp(fake.store), "Flur 3\nGemarkung") << display;
        EXPECT_EQ(call("f_clipboard"), "Flur 3\nGemarkung") << display;
    }
}

TEST(Clipboard, WithoutADisplayOrItsToolTheClipboardIsRefused) {
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    std::string out = run("f_clipboard Text");
    EXPECT_NE(out.find("WAYLAND_DISPLAY"), std::string::npos) << out;
    EXPECT_EQ(call("f_clipboard Text"), "#1");
    EXPECT_EQ(call("f_clipboard"), "#1");
    // A display whose tool is not installed.
    std::string path = std::getenv("PATH");
    setenv("PATH", (folder() + "/leer").c_str(), 1);
    setenv("WAYLAND_DISPLAY", "test-0", 1);
    out = run("f_clipboard Text");
    setenv("PATH", path.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_NE(out.find("wl-copy"), std::string::npos) << out;
    // The copy words do not become text: with nothing to copy the copy fails and the clipboard stays.
    FakeDisplay fake;
    setenv("DISPLAY", "test-0", 1);
    DBdeselectAll(root());
    DBsetOpen(root(), nullptr);
    EXPECT_EQ(call("f_clipboard SELECTIONLIST"), "#1");
    struct stat st {};
    EXPECT_NE(stat(fake.store.c_str(), &st), 0);
}

// A one-line clipboard text goes into field 2 of the current dialog (number -1), its double quotes intact.
TEST(Clipboard, OneLineTextReachesTheDialogFieldWithItsQuotes) {
    MemText t{};
    ASSERT_EQ(IOdialogStart(&t), 0);
    IOdialogFrameStart(&t, 0, 0, 1, 1, -2, "", "WS_VISIBLE");
    IOdialogEntryfieldStart(&t, "", 10, 10, 80, 12, 2, "", "WS_CHILD | WS_VISIBLE", nullptr);
    IOdialogEntryfieldEnd(&t);
    IOdialogFrameEnd(&t);
    IOdialogEnd(&t);
    IOPipes* pipes = DBgetIOpipes(root());
    ASSERT_EQ(IOdialog(pipes, t.text, "Feld", "", 5, 6, 200, 100, -1, -2), 0);
    SYSmemMerkerRemove(&t);
    FakeDisplay fake;
    setenv("WAYLAND_DISPLAY", "test-0", 1);
    for (const char* text : {"Flur \"3\" Nord", "\"", "ohne"}) {
        std::ofstream(fake.store) << text;
        EXPECT_EQ(call("f_clipboard EXEC"), "#0") << text;
        char* got = IOdialogFieldContent(pipes, -1, 2);
        EXPECT_STREQ(got ? got : "(none)", text);
        Free(got);
    }
    IOdeleteDialog(pipes, -1);
}

} // namespace
