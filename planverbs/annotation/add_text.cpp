// AddText: a text element placed into the open object. The content comes from the arguments, the loaded
// text table ("TEX/"), a class text definition ("NAME/") or the user; position and direction from a pick,
// from the open element ("REFPoint", "REFLine"), along the open string ("REFStringA"), on a base line at a
// distance ("baseline", "ABS/"), fitted between two points ("/FITIN") or along an identified string
// ("/IDENTIFY"). "MULTI" places linked copies in a row; "SWAPTEXT/n" (or the content "&n") a numbered series of
// placeholders "SWT<n>" that SwapText exchanges later.
//
// One run is one undo step "AddText", ended on every path (TextRun's destructor). Steps, in order:
// readSwitches -> checkCombination -> askValues -> reference -> content -> identifyOrFit -> position ->
// direction -> baseLine -> create.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "annotation/anno_common.h"
#include "edit.h"
#include "annotation/class_elements.h"
#include "annotation/text_common.h"
#include "support/raba/coordinput.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr const char* kSection = "TEXT";
constexpr double kPi = 3.14159265358979323846;
constexpr int kTypedText = 255;
constexpr int kTypedLine = 2048;
// Tested in decorate(): when the plan of the base string's object carries this flag, the new text
// gets a link to that string.
constexpr uint32_t kBaseLinkPlanFlag = 0x20;

// The value of "KEY/": the first argument that begins with it (case-blind); none when absent.
const char* keyValue(int argc, char** argv, const char* key) {
    // Only the beginning is compared, so the result points behind the key into argv itself and may
    // be an empty string: "TXI/" alone yields "", which atoi reads as 0.
    std::size_t n = std::strlen(key);
    for (int i = 0; i < argc; ++i)
        if (argv[i] && SYSstrncasecmp(argv[i], key, n) == 0) return argv[i] + n;
    return nullptr;
}

// Words the loop at the end of readSwitches must not take for something else. A new plain switch
// belongs here too: otherwise its bare word becomes the text content, and one beginning with "/h",
// as "/HORIZONT" does, asks for help.
const char* const kPlainSwitches[] = {"/FITIN",   "/IDENTIFY", "/HORIZONT",  "/1POINT",    "MULTI",     "ATX",
                                      "baseline", "REFPoint",  "REFLine",    "REFStringA", "REFString", "RUBBERBAND",
                                      "/EXPAND"};

// A plain switch given as the word, with or without a leading slash.
bool plain(int argc, char** argv, const char* name) {
    // The slash is dropped on both sides, so "FITIN" and "/FITIN" match alike. The whole word has
    // to match, which keeps "REFStringA" from also switching on "REFString".
    const char* bare = name[0] == '/' ? name + 1 : name;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        if (*w == '/') ++w;
        if (SYSstrcasecmp(w, bare) == 0) return true;
    }
    return false;
}

// The word must not be null; readSwitches skips null arguments before it calls this.
bool isPlainSwitch(const char* word) {
    const char* w = *word == '/' ? word + 1 : word;
    for (const char* s : kPlainSwitches)
        if (SYSstrcasecmp(w, s[0] == '/' ? s + 1 : s) == 0) return true;
    return false;
}

bool isAsk(const char* v) {
    return v && SYSstrcasecmp(v, "ask") == 0;
}

struct Settings {
    // txi is the text size in units of scale_ * 0.00001: with scale 100, txi 250 is 250 * 100 *
    // 0.00001 = 0.25 in plan coordinates. OFFSETX and OFFSETY use the same unit.
    int dky = 0, dka = 0, txm = 0, txi = 0;
    bool askDky = false, askDka = false, askTxm = false, askTxi = false, askAbs = false;
    // Justification as DBaddText takes it: 1 for POS/L, 2 for POS/R, 3 for POS/C. A later position
    // pick replaces it through justificationOf.
    int pos = 1;
    int tex = 0;
    double txl = 0;
    double beta = 0, z = 0, abs = 0;
    // 1 is the normal case. With 0 or -1 missing content is asked for by a pick or typed text, and
    // create() also puts the content into the text buffer; with -1 no placeholders are placed.
    int buffer = 1;
    int expand = 0;
    // The magnitude is the number of placeholders, the sign the side of the first one on which the
    // others stack; 0 means an ordinary text.
    int swaptext = 0;
    double swapabs = 0;
    // Filled by the class text definition; nonzero has the same effect as ATX, the attribute form
    // in create().
    int attribute = 0;
    std::string content;
    bool fitin = false, identify = false, horizont = false, onePoint = false, multi = false, atx = false;
    bool baseline = false, refPoint = false, refStringA = false, refString = false, rubberband = false;
};

class TextRun {
  public:
    TextRun(WorkFile* ctx, int argc, char** argv) : ctx_(ctx), argc_(argc), argv_(argv) {
        DBtransactionStartNamed(ctx_, "AddText");
    }
    ~TextRun() { DBtransactionEnd(ctx_); }
    // A copy would end the same transaction a second time in its destructor.
    TextRun(const TextRun&) = delete;
    TextRun& operator=(const TextRun&) = delete;
    CommandResult run();

  private:
    WorkFile* ctx_;
    int argc_;
    char** argv_;
    Settings s_;
    DBObject* object_ = nullptr;
    DBString* base_ = nullptr;     // the string of the base line, the identified string or the text's string
    DBString* identified_ = nullptr;
    // Set in run() before the values are asked, because askSize() divides by it.
    double scale_ = 1;
    double x_ = 0, y_ = 0, angle_ = 0;
    // Tell run() what is already settled, so that it asks only for the rest. Each step that sets
    // x_, y_ or angle_ for good has to raise the matching flag.
    bool havePosition_ = false, haveAngle_ = false;

    bool readSwitches(bool& help);
    bool askValues();
    bool askSize();
    void reference();
    bool alongString();
    bool content();
    bool identifyOrFit();
    bool askPosition(int prompt);
    bool askDirection(bool withAlpha);
    bool baseLine();
    bool create();
    double measured() const;
    void decorate(DBText* t);
};

// Maps the kind of a coordinate pick to the justification: kind 2 gives 2 (right), kind 4 gives 3
// (centre), and the others give 1 (left).
int justificationOf(int kind) {
    return kind == 2 ? 2 : kind == 4 ? 3 : 1;
}

// Starts from the stored variables, lets the "KEY/" arguments override them, then reads the plain
// switches and finally takes the remaining words as content. The result is always true; a request
// for help comes back only through the parameter.
bool TextRun::readSwitches(bool& help) {
    help = false;
    s_.dky = DBgetVariableLong(ctx_, "DKY", 0, 8);
    s_.dka = DBgetVariableLong(ctx_, "DKA", 0, 8);
    s_.txm = DBgetVariableLong(ctx_, "TXM", 0, 8);
    s_.txi = DBgetVariableLong(ctx_, "TXI", 0, 8);
    struct IntKey {
        const char* key;
        int* value;
        bool* ask;
    } ints[] = {{"DKY/", &s_.dky, &s_.askDky}, {"DKA/", &s_.dka, &s_.askDka}, {"TXM/", &s_.txm, &s_.askTxm},
                {"TXI/", &s_.txi, &s_.askTxi}};
    for (auto& k : ints) {
        const char* v = keyValue(argc_, argv_, k.key);
        if (!v) continue;
        // "ask" keeps the stored variable in the value, and a negative number such as "DKY/-1"
        // asks as well. A key that is absent never leads to a question here.
        if (isAsk(v)) *k.ask = true;
        else *k.value = std::atoi(v);
        if (*k.value < 0) *k.ask = true;
    }
    if (const char* v = keyValue(argc_, argv_, "POS/")) {
        // Only the first letter counts, and another letter leaves the justification as it is. The
        // cast to unsigned char is needed because toupper is undefined for negative values.
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*v)));
        if (c == 'L') s_.pos = 1;
        else if (c == 'C') s_.pos = 3;
        else if (c == 'R') s_.pos = 2;
    }
    if (const char* v = keyValue(argc_, argv_, "TEX/")) {
        s_.tex = std::atoi(v);
        // BUFFER/ is read further down and therefore still wins over this.
        s_.buffer = 1;
    }
    // Whole units without sign: "TXL/-12.7" gives 12.
    if (const char* v = keyValue(argc_, argv_, "TXL/")) s_.txl = std::abs(std::atoi(v));
    // Given in degrees, kept in radians: BETA/90 becomes about 1.5708.
    if (const char* v = keyValue(argc_, argv_, "BETA/")) s_.beta = std::strtod(v, nullptr) * kPi / 180.0;
    if (const char* v = keyValue(argc_, argv_, "Z/")) s_.z = std::strtod(v, nullptr);
    if (const char* v = keyValue(argc_, argv_, "ABS/")) {
        if (isAsk(v)) s_.askAbs = true;
        else s_.abs = std::strtod(v, nullptr);
    }
    if (const char* v = keyValue(argc_, argv_, "BUFFER/")) {
        int b = std::atoi(v);
        s_.buffer = (b == -1 || b == 0) ? b : 1;
    }
    if (const char* v = keyValue(argc_, argv_, "SWAPTEXT/")) s_.swaptext = std::atoi(v);
    if (const char* v = keyValue(argc_, argv_, "SWAPABS/")) s_.swapabs = std::strtod(v, nullptr);
    s_.expand = plain(argc_, argv_, "/EXPAND") ? 1 : 0;
    s_.fitin = plain(argc_, argv_, "/FITIN");
    s_.identify = plain(argc_, argv_, "/IDENTIFY");
    s_.horizont = plain(argc_, argv_, "/HORIZONT");
    s_.onePoint = plain(argc_, argv_, "/1POINT");
    s_.multi = plain(argc_, argv_, "MULTI");
    s_.atx = plain(argc_, argv_, "ATX");
    s_.baseline = plain(argc_, argv_, "baseline");
    // Both words lead to reference(), which leaves the difference between point and line to
    // text_referenceOf.
    s_.refPoint = plain(argc_, argv_, "REFPoint") || plain(argc_, argv_, "REFLine");
    s_.refStringA = plain(argc_, argv_, "REFStringA");
    s_.refString = plain(argc_, argv_, "REFString");
    s_.rubberband = plain(argc_, argv_, "RUBBERBAND");
    // The last free word wins as content. A word with a slash anywhere counts as a key, so content
    // containing a slash can't come in as an argument.
    for (int i = 0; i < argc_; ++i) {
        const char* w = argv_[i];
        if (!w) continue;
        // A prefix test, so "-help" works too; the plain switches are excluded because of
        // "/HORIZONT".
        if ((SYSstrncasecmp(w, "-h", 2) == 0 || SYSstrncasecmp(w, "/h", 2) == 0) && !isPlainSwitch(w)) {
            help = true;
            continue;
        }
        if (std::strchr(w, '/') || isPlainSwitch(w)) continue;
        // "&3" asks for three placeholders and drops content found so far; a lone "&" is ordinary
        // content.
        if (w[0] == '&' && w[1]) {
            s_.swaptext = std::atoi(w + 1);
            s_.content.clear();
        } else {
            s_.content = w;
        }
    }
    return true;
}

// Takes the size as a typed number or as the distance of two picked points. Bit 0x10 of the result
// means typed input, bit 1 a point; neither ends the question with false.
bool TextRun::askSize() {
    for (;;) {
        char buffer[kTypedText + 1];
        int kind = 0;
        double x1 = 0, y1 = 0;
        const char* prompt = anno_text(kSection, 5);
        int got = SYSgetCoordinate(ctx_, &kind, &x1, &y1, 0x210, buffer, static_cast<int>(sizeof buffer), prompt);
        if (got & 0x10) {
            if (raba_isCancelInput(buffer)) return false;
            int v = 0;
            // Zero is accepted; a negative or unreadable number brings the message and the prompt
            // again.
            if (raba_parseInt(buffer, &v) && v >= 0) {
                s_.txi = v;
                break;
            }
            raba_msgCancelled(ctx_);
            continue;
        }
        if (!(got & 1)) return false;
        double x2 = 0, y2 = 0;
        // Repeated until the second point differs from the first, since equal points would give
        // size 0.
        do {
            SYSmessageShow(ctx_, kSection, 16);
            int k2 = 0;
            if (!(SYSgetCoordinate(ctx_, &k2, &x2, &y2, 0) & 1)) return false;
        } while (raba_pointsEqual(x1, y1, x2, y2));
        // Turns the distance back into text units: 0.25 at scale 100 is 0.25 * 100000 / 100 = 250.
        s_.txi = static_cast<int>(std::lround(raba_distance(x1, y1, x2, y2) * 100000.0 / scale_));
        break;
    }
    SYSmessageShow(ctx_, kSection, 20, s_.txi);
    return true;
}

// Asks only for values marked in the settings, and repeats the whole-number questions until the
// answer is not negative. False means the user gave up; run() then shows the message. The size
// comes last.
bool TextRun::askValues() {
    struct Ask {
        bool ask;
        int number;
        int* value;
    } asks[] = {{s_.askDky, 2, &s_.dky}, {s_.askDka, 3, &s_.dka}, {s_.askTxm, 4, &s_.txm}};
    for (auto& a : asks) {
        if (!a.ask) continue;
        for (;;) {
            if (!raba_askNumberInt(ctx_, kSection, a.number, a.value)) return false;
            if (*a.value >= 0) break;
            raba_msgCancelled(ctx_);
        }
    }
    if (s_.askAbs && !raba_askNumberReal(ctx_, kSection, 14, &s_.abs)) return false;
    if (s_.askTxi && !askSize()) return false;
    return true;
}

// The position and direction of the open element (REFPoint, REFLine), moved by the offsets.
void TextRun::reference() {
    // Without an open element, or when it yields no reference, both flags stay down and run() asks
    // for position and direction as usual.
    DBElement* e = DBgetOpenElement(ctx_);
    if (!e) return;
    double x, y, a;
    if (!text_referenceOf(ctx_, e, x, y, a)) return;
    double v = 0;
    // The turn has to come first: the X and Y offsets run along and across the turned direction.
    if (SYShasValueSwitchDouble(argc_, argv_, "OFFSETALPHA", &v) > 0) a += v * kPi / 180.0;
    // Offsets are in text units: OFFSETX 500 at scale 100 moves by 500 * 100 * 0.00001 = 0.5.
    double unit = scale_ * 0.00001;
    if (SYShasValueSwitchDouble(argc_, argv_, "OFFSETX", &v) > 0) x += v * unit * std::cos(a), y += v * unit * std::sin(a);
    if (SYShasValueSwitchDouble(argc_, argv_, "OFFSETY", &v) > 0)
        x += v * unit * std::cos(a + kPi / 2), y += v * unit * std::sin(a + kPi / 2);
    x_ = x, y_ = y, angle_ = a;
    havePosition_ = haveAngle_ = true;
}

// REFStringA: the text goes along the open string where the user picks it, turned to the string there.
bool TextRun::alongString() {
    // Every exit returns true. Those before the end leave the flags down, so a missing string or
    // pick makes run() fall back to its own questions.
    auto* string = DBcast<DBString>(DBgetOpenElement(ctx_));
    if (!string) return true;
    DBPoint* first = DBfirstPointOfString(string);
    double fx = 0, fy = 0;
    if (!first || !anno_pointXY(first, fx, fy)) return true;
    // A temporary text to show during the pick. content() runs later, so text from TEX/ or from
    // the user is not in it yet.
    DBText* preview = DBaddText(object_, s_.dky, fx, fy, s_.z, 0.f, 0.f, s_.dka, s_.txm, s_.txi, s_.txl,
                                s_.content.c_str(), nullptr, s_.expand, s_.pos);
    RubberBand* band = nullptr;
    if (s_.rubberband && preview) {
        DBItem* items[1] = {preview};
        band = DBrubberbandMoveStart(ctx_, items, 1, s_.refString ? 5 : 6, fx, fy);
    }
    int kind = 0;
    double px = 0, py = 0;
    int got = SYSgetCoordinate(ctx_, &kind, &px, &py, 0x200, anno_text(kSection, 17));
    // The rubber band was started on the preview, so it stops before the preview is deleted.
    if (band) DBrubberbandMoveStop(ctx_, band, 0);
    if (preview) DBdeleteElement(preview);
    if (!(got & 1)) return true;
    s_.pos = justificationOf(kind);
    DBPoint* at = nullptr;
    uint32_t flags = 0;
    double footX = px, footY = py;
    int count = 1;
    // Looks for one foot point of the pick on the string; it becomes the text position, and the
    // piece of the string there gives the direction. If none is found, the text stays at the pick
    // with angle 0.
    DBidentifyPointsInElementUsingPath(string, px, py, 0, &count, &at, &flags, &footX, &footY,
                                       DBgetVariableLong(ctx_, "pIsHiddenL", 0, 8));
    double a = 0;
    if (count > 0 && at) {
        a = text_pieceDirection(at, flags, footX, footY);
    } else {
        footX = px, footY = py;
    }
    // Readable: never upside down.
    if (a > kPi / 2 && a <= kPi) a += kPi;
    else if (a > kPi && a <= 3 * kPi / 2) a -= kPi;
    double v = 0, unit = scale_ * 0.00001;
    double x = footX, y = footY;
    if (SYShasValueSwitchDouble(argc_, argv_, "OFFSETALPHA", &v) > 0) a += v * kPi / 180.0;
    if (SYShasValueSwitchDouble(argc_, argv_, "OFFSETX", &v) > 0) x += v * unit * std::cos(a), y += v * unit * std::sin(a);
    // Unlike in reference(), a positive offset goes towards the picked point and not always to the
    // text's up side. When foot and pick coincide there is no side, and the offset is dropped.
    if (SYShasValueSwitchDouble(argc_, argv_, "OFFSETY", &v) > 0) {
        double d = raba_distance(x, y, px, py);
        if (d > 0) {
            x += (px - x) / d * v * unit;
            y += (py - y) / d * v * unit;
            // The unit vector of the text's up direction. For angle 0 it is (0, 1), so the product
            // below is simply py - y, negative for a pick below the string.
            double nx = std::cos(a + kPi / 2), ny = std::sin(a + kPi / 2);
            // Picked on the other side of the text's up direction: the body goes over to the picked side.
            if ((px - x) * nx + (py - y) * ny < 0) {
                x += (px - x) * s_.txi * unit / d;
                y += (py - y) * s_.txi * unit / d;
            }
        }
    }
    x_ = x, y_ = y, angle_ = a;
    // Kept for decorate(), which may link the text to this string.
    base_ = string;
    havePosition_ = haveAngle_ = true;
    return true;
}

// The content from the text table, a typed text or a pick that asks for placeholders; false ends the run.
bool TextRun::content() {
    // The same condition as in run(), evaluated again because askValues and the reference steps
    // lie between.
    bool byCoordinate = s_.buffer != 1 && s_.content.empty() && !s_.identify && !s_.fitin && s_.tex == 0;
    if (s_.tex != 0) {
        char entry[2049] = "";
        DBgetTexttabEntry(ctx_, entry, sizeof entry, s_.tex);
        // An empty entry is reported here and ends the run at the check below, because run()
        // doesn't let TEX/ pass together with placeholders.
        if (!*entry) SYSmessageShow(ctx_, kSection, 112, s_.tex);
        s_.content = entry;
    } else if (s_.swaptext == 0) {
        if (byCoordinate) {
            char buffer[1024];
            int kind = 0;
            double px = 0, py = 0;
            int got = SYSgetCoordinate(ctx_, &kind, &px, &py, 0x210, buffer, static_cast<int>(sizeof buffer),
                                       anno_text(kSection, 17));
            if (got & 0x10) {
                if (raba_isCancelInput(buffer)) return false;
                if (!text_acceptContent(ctx_, buffer, kTypedText, s_.txm)) return false;
                // Typing "&3" asks for three placeholders; the content stays empty, which the
                // check below allows.
                if (buffer[0] == '&' && buffer[1]) s_.swaptext = std::atoi(buffer + 1);
                else s_.content = buffer;
            } else if (got & 1) {
                // A pick instead of text means one placeholder at that point. Its position and
                // justification are settled with it, so run() asks only for the direction.
                s_.swaptext = 1;
                x_ = px, y_ = py;
                havePosition_ = true;
                s_.pos = justificationOf(kind);
            } else {
                return false;
            }
        } else if (s_.content.empty()) {
            SYSmessageShow(ctx_, kSection, 6);
            std::string line(4 * kTypedLine + 8, '\0');
            if (IOgetText(ctx_, line.data(), static_cast<int>(line.size())) < 0) line[0] = '\0';
            // The string was created full of zero bytes. Without cutting it at the first one,
            // empty() would be false even when nothing was entered.
            line.resize(std::strlen(line.c_str()));
            if (!line.empty() && !text_acceptContent(ctx_, line.c_str(), kTypedLine, s_.txm)) return false;
            s_.content = line;
        }
    }
    // Placeholders may go without content, since create() names them itself.
    if (s_.content.empty() && s_.swaptext == 0) return false;
    if (!s_.content.empty() && !text_acceptContent(ctx_, s_.content.c_str(), kTypedLine, s_.txm)) return false;
    return true;
}

// Width of the content in 1/256 of the text size. identifyOrFit() gets the real width as scale_ *
// txi * m / 256 * 0.00001, so the content must be final before this is called.
double TextRun::measured() const {
    return DBcalculateTextLen(DBsegmentFromID(ctx_, 0xfffc), s_.content.c_str(), s_.txm, nullptr, nullptr);
}

bool TextRun::identifyOrFit() {
    // An open string is taken without asking; otherwise the user picks a point and its owner has
    // to be a string. Position and direction stay open here, even with /FITIN, and run() asks for
    // them.
    if (s_.identify) {
        identified_ = DBcast<DBString>(DBgetOpenElement(ctx_));
        if (!identified_) {
            double x, y;
            DBPoint* p = nullptr;
            const char* prompt = anno_text(kSection, 13);
            if (SYSidentifyCoordinate(ctx_, &x, &y, &p, 0x200, prompt) && p)
                identified_ = DBcast<DBString>(DBownerOfPoint(p));
        }
        if (!identified_) return false;
        base_ = identified_;
        if (s_.fitin) {
            double len = raba_lengthBetweenPoints(ctx_, DBfirstPointOfString(identified_),
                                                  DBlastPointOfString(identified_), false);
            s_.txl = std::round(len);
            double m = measured();
            // Without a given size, the size is chosen so that the content fills the string.
            // Length 2.5, m 2560 and scale 100 give 2.5 / 2560 * 100000 / 100 * 256 = 250. An m of
            // 0 would divide by zero, hence the test.
            if (s_.txi < 1 && m > 0) s_.txi = static_cast<int>(std::lround(len / m * 100000.0 / scale_ * 256.0));
        }
        return true;
    }
    if (!s_.fitin) return true;
    // measured() passes this segment on, so it is checked before the user picks anything.
    if (!DBsegmentFromID(ctx_, 0xfffc)) {
        SYSmessageShow(ctx_, kSection, 111);
        return false;
    }
    double x1, y1, x2, y2;
    SYSmessageShow(ctx_, kSection, 11);
    int k = 0;
    if (!(SYSgetCoordinate(ctx_, &k, &x1, &y1, 0) & 1)) return false;
    double m = measured();
    // The natural width at the given size. A second point nearer than this is refused below; with
    // size 0 there is no lower limit.
    double own = scale_ * std::trunc(static_cast<double>(s_.txi)) * m / 256.0 * 0.00001;
    SYSmessageShow(ctx_, kSection, 12);
    for (;;) {
        if (!(SYSgetCoordinate(ctx_, &k, &x2, &y2, 0) & 1)) return false;
        double d = raba_distance(x1, y1, x2, y2);
        if (!raba_pointsEqual(x1, y1, x2, y2) && !(s_.txi > 0 && d < own)) break;
        SYSmessageShow(ctx_, kSection, 105);
    }
    double d = raba_distance(x1, y1, x2, y2);
    // The text starts at the first point and runs towards the second, so neither position nor
    // direction is asked later.
    x_ = x1, y_ = y1, angle_ = raba_bearing(x1, y1, x2, y2);
    havePosition_ = haveAngle_ = true;
    // With a given size the text length is set to the distance; without one the size is derived
    // from it, as for the identified string.
    if (s_.txi > 0) s_.txl = std::round(d);
    else if (m > 0) s_.txi = static_cast<int>(std::lround(d / m * 100000.0 / scale_ * 256.0));
    return true;
}

// The members change only after a valid pick, so a cancelled question keeps the last position. In
// the MULTI loop that cancel is the normal end.
bool TextRun::askPosition(int prompt) {
    int kind = 0;
    double x = 0, y = 0;
    if (!(SYSgetCoordinate(ctx_, &kind, &x, &y, 0x200, anno_text(kSection, prompt)) & 1) || kind == 5) return false;
    x_ = x, y_ = y;
    s_.pos = justificationOf(kind);
    havePosition_ = true;
    return true;
}

// Tries /HORIZONT first, then ALPHA, then a pick. The MULTI loop passes false so that each copy
// can get its own direction instead of repeating ALPHA.
bool TextRun::askDirection(bool withAlpha) {
    if (s_.horizont) {
        angle_ = DBgetHorizont(ctx_, nullptr);
        return true;
    }
    if (withAlpha) {
        double a = 0;
        int given = SYShasValueSwitchAngle(argc_, argv_, "ALPHA", &a, ctx_, 0);
        if (given < 0) {
            SYSmessageShow(ctx_, kSection, 113);
            return false;
        }
        if (given > 0) {
            angle_ = a;
            return true;
        }
    }
    int kind = 0;
    double x2 = 0, y2 = 0;
    // Declining the pick is not a cancel: the text becomes horizontal.
    if (!(SYSgetCoordinate(ctx_, &kind, &x2, &y2, 0x200, anno_text(kSection, 8)) & 1) || kind == 5) {
        angle_ = DBgetHorizont(ctx_, nullptr);
        return true;
    }
    // With /1POINT the line from the text position to this pick is the direction; otherwise the
    // pick is handed on as the first step of the common direction question.
    if (s_.onePoint) {
        angle_ = raba_bearing(x_, y_, x2, y2);
        return true;
    }
    return cmdlib_askTextDirection(ctx_, x_, y_, x2, y2, &angle_);
}

bool TextRun::baseLine() {
    if (!s_.baseline) {
        // ABS/ without "baseline" moves the text across its direction: 0.5 at angle 0 moves it up
        // by 0.5, a negative value down.
        if (!raba_equalTol(s_.abs, 0)) {
            x_ += s_.abs * std::cos(angle_ + kPi / 2);
            y_ += s_.abs * std::sin(angle_ + kPi / 2);
        }
        return true;
    }
    DBPoint* at = nullptr;
    uint32_t flags = 0;
    double fx = 0, fy = 0;
    int count = 1;
    // base_ is set here, because run() ends early when "baseline" is given without an open string.
    DBidentifyPointsInElementUsingPath(base_, x_, y_, 0, &count, &at, &flags, &fx, &fy,
                                       DBgetVariableLong(ctx_, "pIsHiddenL", 0, 8));
    DBPoint *a = nullptr, *b = nullptr;
    // The foot must lie within a piece or at a reference point; beyond the ends a and b stay null
    // and the message below follows. The flag tells whether the piece lies before or after the
    // found point.
    if (count > 0 && at && (flags & (PATH_FOOT_INSIDE | PATH_AT_REFERENCE))) {
        if (flags & PATH_BEFORE_POINT) a = DBpreviousPointOfString(at), b = at;
        else a = at, b = DBnextPointOfString(at);
    }
    double ax, ay, bx, by;
    // The order matters: points are read only if both exist, and coinciding points are refused
    // because they have no direction.
    if (!a || !b || !anno_pointXY(a, ax, ay) || !anno_pointXY(b, bx, by) || raba_pointsEqual(ax, ay, bx, by)) {
        SYSmessageShow(ctx_, kSection, 115);
        return false;
    }
    angle_ = raba_bearing(ax, ay, bx, by);
    // Puts the text at distance ABS/ from the line on the picked side: foot (0, 0), pick (0, 4)
    // and distance 1 give (0, 1). A pick on the line has no side and would divide by zero; with
    // ABS/ 0 the text stays where it was picked.
    if (!raba_pointsEqual(x_, y_, fx, fy) && !raba_equalTol(s_.abs, 0)) {
        double d = raba_distance(fx, fy, x_, y_);
        x_ = fx + s_.abs * (x_ - fx) / d;
        y_ = fy + s_.abs * (y_ - fy) / d;
    }
    return true;
}

// Called for each text that create() places, so copies and placeholders get the same colour and
// link as the first one.
void TextRun::decorate(DBText* t) {
    ColourSet colour{};
    if (anno_parseColour(SYShasValueSwitchText(argc_, argv_, "COLOR"), colour)) {
        TextSettings ts{};
        ts.lineColour = colour;
        DBmodifyTextSettings(t, TM_COLOURS, &ts, 1);
    }
    // base_ is null for a text placed without any string; then no link is tried.
    DBObject* owner = base_ ? DBownerOfElement(base_) : nullptr;
    DBPlan* plan = owner ? DBplanOfObject(owner) : nullptr;
    PlanSettings ps{};
    if (plan && DBreturnPlanSettings(plan, &ps, 1) == 0 && (ps.flags & kBaseLinkPlanFlag)) {
        TextSettings ts{};
        ts.baseString = base_;
        DBmodifyTextSettings(t, TM_BASESTRING, &ts, 1);
    }
}

bool TextRun::create() {
    // "SWAPTEXT/-3" gives three placeholders stacked in the opposite direction.
    int sign = s_.swaptext >= 0 ? 1 : -1;
    int count = std::abs(s_.swaptext);
    std::string content = s_.content;
    int attribute = s_.expand;
    if (s_.atx || s_.attribute) {
        content = text_attributeForm(content);
        attribute = 1;
    }
    if (count == 0) {
        DBText* t = DBaddText(object_, s_.dky, x_, y_, s_.z, static_cast<float>(angle_), static_cast<float>(s_.beta),
                              s_.dka, s_.txm, s_.txi, s_.txl, content.c_str(), nullptr, attribute, s_.pos);
        if (!t) return false;
        DBsetOpenElement(ctx_, t);
        decorate(t);
        // Each copy is created with the text before it as link partner, so t has to move on to the
        // new copy. However the loop ends, the texts placed so far stay and the run counts as
        // successful.
        while (s_.multi) {
            if (!askPosition(7)) break;
            if (!askDirection(false)) break;
            DBText* next = DBaddText(object_, s_.dky, x_, y_, s_.z, static_cast<float>(angle_),
                                     static_cast<float>(s_.beta), s_.dka, s_.txm, s_.txi, s_.txl, content.c_str(), t,
                                     attribute, s_.pos);
            if (!next) break;
            decorate(next);
            DBsetOpenElement(ctx_, next);
            t = next;
        }
        DBsetOpenPoint(ctx_, DBfirstPointOfString(DBgetOpenElement(ctx_)));
        // The buffer receives the attribute form if the content was converted above.
        if (s_.buffer < 1) DBsetTextbufferContents(ctx_, content.c_str());
        return true;
    }
    // Reached when the user picked a point instead of typing text: nothing is placed, and the run
    // still succeeds.
    if (s_.buffer == -1) return true;
    // One text size plus SWAPABS/: size 250 at scale 100 and 0.05 give 0.25 + 0.05 = 0.30. The
    // step runs across the text direction, so the placeholders stand one above the other.
    double step = (s_.txi * scale_ * 0.00001 + s_.swapabs) * sign;
    double dx = step * std::cos(angle_ + kPi / 2), dy = step * std::sin(angle_ + kPi / 2);
    // Numbering goes on from the stored variable, so a later run doesn't repeat names; a base of 0
    // starts with "SWT1".
    int number = DBgetVariableLong(ctx_, "SwapTextBase", 0, 8) + 1;
    DBText* t = nullptr;
    for (int i = 0; i < count; ++i, ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "SWT%d", number);
        t = DBaddText(object_, s_.dky, x_ + i * dx, y_ + i * dy, s_.z, static_cast<float>(angle_),
                      static_cast<float>(s_.beta), s_.dka, s_.txm, s_.txi, s_.txl, name, nullptr, 0, s_.pos);
        if (!t) return false;
        decorate(t);
        // Stored after each placeholder, so the names already placed stay counted if a later one
        // can't be created.
        DBsetVariableLong(ctx_, "SwapTextBase", number + 1, 8);
    }
    DBsetOpenElement(ctx_, t);
    if (s_.buffer < 1 && !content.empty()) DBsetTextbufferContents(ctx_, content.c_str());
    return true;
}

CommandResult TextRun::run() {
    // Checked before the switches are read, so it can't use s_.baseline yet. The string needs a
    // point after the open one; an open point of another element is replaced by the string's first
    // point.
    if (plain(argc_, argv_, "baseline")) {
        base_ = DBcast<DBString>(DBgetOpenElement(ctx_));
        DBPoint* p = base_ ? DBgetOpenPoint(ctx_) : nullptr;
        if (base_ && (!p || DBownerOfPoint(p) != base_)) p = DBfirstPointOfString(base_);
        if (!base_ || !p || !DBnextPointOfString(p)) {
            SYSmessageShow(ctx_, kSection, 114);
            return 1;
        }
    }
    bool help = false;
    readSwitches(help);
    if (help) {
        SYSmessageShow(ctx_, kSection, 1);
        return 1;
    }
    if (!raba_takeToleranceFromPlan(ctx_)) return 1;
    object_ = DBgetOpenObject(ctx_);
    if (!object_) {
        SYSerrorMessage(ctx_, 104);
        return 1;
    }
    if (!anno_prepareObject(ctx_, object_)) return 1;
    scale_ = DBgetTextScale(object_);
    if (const char* name = SYShasValueSwitchText(argc_, argv_, "NAME")) {
        char classContent[200] = "";
        SYSstrlcpy(classContent, s_.content.c_str(), sizeof classContent);
        // The definition gets the addresses of the settings and may replace values from the
        // arguments. It has to come before the test for size 0, since it can supply the size.
        if (text_findClassTextDefinition(ctx_, object_, name, &s_.dky, &s_.dka, &s_.txi, &s_.txm, &s_.expand,
                                         classContent, sizeof classContent, &s_.attribute) != 0) {
            SYSmessageShow(ctx_, kSection, 18, name);
            return 1;
        }
        if (*classContent) s_.content = classContent;
    }
    // A size of 0 is asked for, except where /FITIN computes it or BUFFER/-1 allows no questions
    // about values.
    if (s_.txi == 0 && !s_.fitin && s_.buffer != -1) s_.askTxi = true;
    bool byCoordinate = s_.buffer != 1 && s_.content.empty() && !s_.identify && !s_.fitin && s_.tex == 0;
    bool anyAsk = s_.askDky || s_.askDka || s_.askTxm || s_.askTxi || s_.askAbs;
    // Placeholders from the arguments pass only with BUFFER/0 and without content, TEX/, /FITIN or
    // /IDENTIFY. Also refused are content together with TEX/, two sources for the direction, and
    // BUFFER/-1 with anything that needs further input.
    if ((s_.swaptext != 0 && !byCoordinate) || (!s_.content.empty() && s_.tex != 0) || (s_.horizont && s_.onePoint) ||
        ((s_.identify || s_.fitin) && (s_.horizont || s_.onePoint)) ||
        (s_.buffer == -1 && (s_.fitin || s_.identify || s_.onePoint || s_.horizont || s_.swaptext != 0 || anyAsk))) {
        SYSmessageShow(ctx_, kSection, 101);
        return 1;
    }
    if (!askValues()) {
        raba_msgCancelled(ctx_);
        return 1;
    }
    // REFPoint and REFLine win over REFStringA when both are given.
    if (s_.refPoint) reference();
    else if (s_.refStringA && !alongString()) return 1;
    double v = 0;
    // These override the reference one coordinate at a time. REFX alone keeps the y of the
    // reference, or 0 without one, and no position is asked any more.
    if (SYShasValueSwitchDouble(argc_, argv_, "REFX", &v) > 0) x_ = v, havePosition_ = true;
    if (SYShasValueSwitchDouble(argc_, argv_, "REFY", &v) > 0) y_ = v, havePosition_ = true;
    // The content has to be known before identifyOrFit(), which measures it.
    if (!content()) return 1;
    if (!identifyOrFit()) return 1;
    if (!havePosition_ && !askPosition(7)) return 1;
    // baseLine() takes the direction from the string, so asking for one would be pointless.
    if (s_.baseline) haveAngle_ = true;
    if (!haveAngle_ && !askDirection(true)) return 1;
    if (!baseLine()) return 1;
    if (!create()) return 1;
    // Asked only once the text exists, so a failed or cancelled run never costs the user the
    // identified string. Any answer other than 1 keeps it and removes the highlight.
    if (identified_) {
        DBhighlight(identified_, 4);
        char* question = SYSmessageString(kSection, 52, 1);
        int answer = IOyesNoCancel3(ctx_, question ? question : "", 0, 0, "text", 0, 0);
        Free(question);
        if (answer == 1) DBdeleteElement(identified_);
        else DBhighlight(identified_, 0);
    }
    return 0;
}
} // namespace

// Returns 0 when the run went through and 1 when it was refused, cancelled or only showed the
// help.
TERVALO_EXPORT CommandResult AddText(int argc, char** argv, WorkFile* ctx) {
    TextRun run(ctx, argc, argv);
    return run.run();
}
