// The clipboard and the bitmaps: `f_clipboard` reads and writes the clipboard text and copies the selection,
// the open object or the open element as an RUZ plan file (its path, the same path as a dropped file, the RUZ
// text of the objects and a PNG picture) and pastes such content back through the copy commands; `f_bitmap`
// renders objects into a BMP file of a given pixel size, and `f_bitmapColorExchange` replaces one colour by
// another in a 24-bit BMP file. The core keeps the clipboard's formats (the text on the desktop's clipboard
// as well, where there is a display).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "lang/common.h"
#include "plot.h"
#include "support/files.h"

namespace {

void help(WorkFile* ctx, const char* section) {
    SYSmessageEx(ctx, section, 1, (getEcho(ctx) & 0x60) == 0x60 ? 0x40 : 0xA0);
}

bool helpAsked(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) return true;
    return false;
}

// An argument that is one of the words, case-blind, with or without a leading '/'.
bool hasWord(int argc, char** argv, int from, const char* word) {
    for (int i = from; i < argc; ++i) {
        const char* a = argv[i];
        if (a && *a == '/') ++a;
        if (a && SYSstrcasecmp(a, word) == 0) return true;
    }
    return false;
}

// The clipboard's refusals: no display, the display's tool missing, the tool failed.
void refusal(WorkFile* ctx, std::size_t why) {
    if (why == 419)
        SYSmessageShow(ctx, "f_clipboard", 3);
    else if (why == 2)
        SYSmessageShow(ctx, "f_clipboard", 4);
    else
        SYSmessageShow(ctx, "f_clipboard", 2);
}

bool extentOf(DBItem* item, ExtentRect& box) {
    ExtentRect e{};
    if (!item || DBreturnExtent(item, &e) != 0 || e.xmax < e.xmin || e.ymax < e.ymin) return false;
    box = e;
    return true;
}

void unite(ExtentRect& box, const ExtentRect& e) {
    box.xmin = std::min(box.xmin, e.xmin), box.ymin = std::min(box.ymin, e.ymin);
    box.xmax = std::max(box.xmax, e.xmax), box.ymax = std::max(box.ymax, e.ymax);
}

// What a copy or a picture takes: the open object (and element), else the first selected object of the open
// plan.
struct Source {
    bool selection = false, object = false, element = false;
    DBObject* open = nullptr;
    DBElement* openElement = nullptr;
    DBPlan* plan = nullptr;
};

// Finds the source; shows the core error and answers false when it is missing.
bool findSource(WorkFile* ctx, Source& s) {
    s.open = DBgetOpenObject(ctx);
    s.openElement = DBgetOpenElement(ctx);
    if (s.element && !s.openElement) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return false;
    }
    if ((s.object || s.element) && !s.open) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return false;
    }
    if (!(s.open ? s.open : DBfirstObjectOfSelectionList(ctx))) {
        SYSerrorMessage(ctx, 111);
        return false;
    }
    s.plan = s.open ? DBplanOfObject(s.open) : DBgetOpenPlan(ctx);
    if (!s.plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return false;
    }
    return true;
}

// The objects to draw and the extent they span.
std::vector<DBObject*> drawnObjects(WorkFile* ctx, const Source& s, ExtentRect& box) {
    std::vector<DBObject*> objects;
    box = ExtentRect{};
    box.xmin = box.ymin = 1e7;
    box.xmax = box.ymax = -1e7;
    if (s.selection) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
            objects.push_back(o);
            ExtentRect e{};
            if (extentOf(o, e)) unite(box, e);
        }
    } else {
        objects.push_back(s.open);
        if (!extentOf(s.object ? static_cast<DBItem*>(s.open) : static_cast<DBItem*>(s.openElement), box))
            box = {};
    }
    return objects;
}

// Renders the objects into a picture file of width x height pixels showing the window (x0, y0)-(x1, y1).
bool plotInto(WorkFile* ctx, std::vector<DBObject*>& objects, double x0, double y0, double x1, double y1,
              long width, long height, const char* file, const char* driver) {
    char sw[4][64], size[2][32];
    std::snprintf(sw[0], sizeof sw[0], "XUL/%.17g", x0);
    std::snprintf(sw[1], sizeof sw[1], "YUL/%.17g", y0);
    std::snprintf(sw[2], sizeof sw[2], "XOR/%.17g", x1);
    std::snprintf(sw[3], sizeof sw[3], "YOR/%.17g", y1);
    std::snprintf(size[0], sizeof size[0], "WIDTH/%ld", width);
    std::snprintf(size[1], sizeof size[1], "HEIGHT/%ld", height);
    std::vector<char*> words{sw[0], sw[1], sw[2], sw[3], size[0], size[1]};
    void* state = nullptr;
    int n = static_cast<int>(words.size());
    bool ok = SYSplotObjectList(ctx, n, words.data(), 1, &state, static_cast<int>(objects.size()),
                                objects.data(), file, driver, 0) != 0;
    if (ok) SYSplotObjectList(ctx, n, words.data(), 2, &state, 0, nullptr, nullptr, nullptr, 2);
    SYSplotObjectList(ctx, n, words.data(), 3, &state, 0, nullptr, nullptr, nullptr, 0);
    if (!ok) return false;
    std::FILE* written = std::fopen(file, "rb");
    if (!written) return false;
    std::fclose(written);
    return true;
}

// The folder of the clipboard's files: MTEMP (at most 469 characters, room for the file names), else the
// current folder, absolute so that another session finds the file.
// The folder of the copy's files: the user's own clipboard folder (0700), where the other sessions of the
// user find the file the clipboard names; empty when there is none.
std::string copyFolder() {
    char dir[CORE_PATH_MAX];
    if (SYSclipboardFolder(dir, sizeof dir) != 0) return std::string();
    return dir;
}

// A file of the copy is the user's alone, whatever the umask made of it.
void ownersOnly(const std::string& path) {
    chmod(path.c_str(), 0600);
}

// A name as a message shows it: control characters as \xNN, so that a name cannot drive the terminal.
std::string shown(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

const ConverterDescriptor* ruzConverter(WorkFile* ctx, bool forWriting) {
    const ConverterDescriptor* d = DBgetConvertProcedures(ctx, "RUZ");
    if (!d || !(forWriting ? d->conv_write != nullptr : d->conv_read != nullptr)) {
        SYSmessageShow(ctx, "Load", 4, "RUZ");
        return nullptr;
    }
    return d;
}

// The clipboard segment with its first plan gone; none (core error 114 shown) when it cannot be made.
DBSegment* clipboardSegment(WorkFile* ctx) {
    DBSegment* seg = DBsegmentFromID(ctx, SEG_CLIPBOARD);
    if (!seg) seg = DBaddSegment(ctx, SEG_CLIPBOARD);
    if (!seg) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT_CREATED);
        return nullptr;
    }
    if (DBPlan* old = DBfirstPlanOfSegment(seg)) DBdeletePlan(old);
    return seg;
}

// Set, master and member entries point into the source plan: a copy does not carry them.
void dropSetEntries(DBObject* o) {
    std::vector<DBElement*> gone;
    for (DBSet* e = DBfirstSetElementOfObject(o); e; e = DBnextSetElementOfObject(e))
        gone.push_back(e);
    for (DBSetMaster* e = DBfirstMasterElementOfObject(o); e; e = DBnextMasterElementOfObject(e))
        gone.push_back(e);
    for (DBSetMember* e = DBfirstMemberElementOfObject(o); e; e = DBnextMemberElementOfObject(e))
        gone.push_back(e);
    for (DBElement* e : gone)
        DBdeleteElement(e);
}

bool startsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The RUZ text of the copy: the object part of the file, or with an element only its element lines.
bool ruzText(const std::string& path, bool element, std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char buffer[500];
    bool inside = false;
    while (std::fgets(buffer, sizeof buffer, f)) {
        const char* p = buffer;
        while (*p == ' ' || *p == '\t')
            ++p;
        std::string line = p;
        if (element) {
            if (inside && startsWith(line, "End Object")) break;
            if (inside)
                text += line;
            else if (startsWith(line, "End Attribut"))
                inside = true;
        } else {
            if (startsWith(line, "End Plan")) break;
            if (!inside && startsWith(line, "Begin Object")) inside = true;
            if (inside) text += line;
        }
    }
    std::fclose(f);
    return true;
}

std::string fileBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[8192];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// The picture of the copy: the extent at the source plan's scale, 75 pixels an inch, at most 4000 a side.
std::string picture(WorkFile* ctx, Source& s, double scale, const std::string& dir) {
    ExtentRect box{};
    std::vector<DBObject*> objects = drawnObjects(ctx, s, box);
    double w = box.xmax - box.xmin, h = box.ymax - box.ymin;
    if (!(w >= 0) || !(h >= 0) || (w == 0 && h == 0) || !(scale > 0)) return std::string();
    auto pixels = [&](double extent) {
        double p = extent / scale * 39.37 * 75;
        return static_cast<long>(std::clamp(p, 1.0, 4000.0));
    };
    std::string file = dir + "/Tervalo-Clipboard.png";
    if (!plotInto(ctx, objects, box.xmin, box.ymin, box.xmax, box.ymax, pixels(w), pixels(h), file.c_str(),
                  "PNG"))
        return std::string();
    ownersOnly(file);
    return fileBytes(file);
}

CommandResult copy(WorkFile* ctx, Source& s) {
    if (!findSource(ctx, s)) return 1;
    PlanSettings source{};
    DBreturnPlanSettings(s.plan, &source, 1);
    DBSegment* seg = clipboardSegment(ctx);
    if (!seg) return 1;
    std::string dir = copyFolder();
    if (dir.empty()) {
        SYSmessageShow(ctx, "f_clipboard", 2);
        return 1;
    }
    DBPlan* plan = dir.size() < sizeof source.directory
                       ? DBaddPlan(seg, "Tervalo-Clipboard", 1, 0, 0, source.scale, 1.0, 1.0, dir.c_str(), 1,
                                   0, 0, 0, "RUZ", source.resolution)
                       : nullptr;
    if (!plan) {
        SYSerrorMessage(ctx, ERR_PLAN_NOT_DELETABLE);
        return 1;
    }
    // The text form reads the file's lines: it is written plain.
    DBaddInformationRecord(plan, "COMPRESS", "0", 2);
    std::vector<DBObject*> copies;
    if (s.selection) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            copies.push_back(DBcopyObject(o, plan, 1.0, 1.0, 1.0, 0, 0, 0, 0, 1));
    } else if (s.object) {
        copies.push_back(DBcopyObject(s.open, plan, 1.0, 1.0, 1.0, 0, 0, 0, 0, 1));
    } else {
        DBObject* marker = DBaddObject(plan, nullptr, 0);
        if (marker) {
            DBaddInfo(marker, ".cel", "", 1);
            if (!DBcopyElement(s.openElement, marker, 1.0, 1.0, 1.0, 0, 0, 0, 0, 1)) marker = nullptr;
        }
        copies.push_back(marker);
    }
    for (DBObject* o : copies) {
        if (!o) {
            SYSerrorMessage(ctx, 115);
            return 1;
        }
        dropSetEntries(o);
    }
    PlanSettings extent{};
    DBmodifyPlanSettings(plan, PLM_REFRESH_EXTENT, &extent, 2);
    const ConverterDescriptor* d = ruzConverter(ctx, true);
    if (!d) return 1;
    if (std::intptr_t rc = d->conv_write(0, nullptr, d, plan, ctx, nullptr, nullptr, 0, 0)) {
        SYSerrorMessage(ctx, static_cast<int>(rc));
        return 1;
    }
    std::string path = dir + "/Tervalo-Clipboard.RUZ", text;
    ownersOnly(path);
    if (!ruzText(path, s.element, text)) {
        SYSmessageShow(ctx, "f_clipboard", 2);
        return 1;
    }
    std::string png = picture(ctx, s, source.scale, dir);
    // A picture that could not be plotted leaves the RUZ content and the text.
    const char* formats[] = {"CF_RUZ", "CF_HDROP", "CF_TEXT", "CF_PNG"};
    const void* data[] = {path.data(), path.data(), text.data(), png.data()};
    std::size_t lengths[] = {path.size(), path.size(), text.size(), png.size()};
    if (SYSclipboardPutFormats(png.empty() ? 3 : 4, formats, data, lengths) != 0) {
        SYSmessageShow(ctx, "f_clipboard", 2);
        return 1;
    }
    return 0;
}

std::string takeBlock(const char* format) {
    std::string data;
    std::size_t length = 0;
    if (char* block = static_cast<char*>(SYSclipboardGet(format, &length))) {
        data.assign(block, length);
        Free(block);
    }
    return data;
}

// The open point for a rubber-band copy: the first point of the object's first graphical element.
DBPoint* referencePoint(DBObject* o) {
    DBElement* e = o ? DBfirstGraphicalElementOfObject(o) : nullptr;
    return e ? DBfirstPointOfString(e) : nullptr;
}

CommandResult runLine(WorkFile* ctx, const std::string& line) {
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    bool ok = !CR_isText(r) && CR_number(r) == 0;
    CR_free(r);
    return ok ? 0 : 1;
}

CommandResult pasteRuz(WorkFile* ctx, const std::string& path) {
    DBSegment* seg = clipboardSegment(ctx);
    if (!seg) return 1;
    const ConverterDescriptor* d = ruzConverter(ctx, false);
    if (!d) return 1;
    std::intptr_t r = d->conv_read(0, nullptr, d, path.c_str(), "", 0, ctx, path.c_str(), seg, 0, 0, 0, 0);
    if (r <= 0xFFFF) {
        SYSmessageShow(ctx, "f_clipboard", 2);
        return 1;
    }
    auto* plan = reinterpret_cast<DBPlan*>(r);
    std::vector<DBObject*> objects;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        objects.push_back(o);
    for (DBObject* o : objects) {
        if (!DBinfoElementOfObjectByName(o, ".cel")) continue;
        DBElement* e = DBfirstGraphicalElementOfObject(o);
        if (!e) break;
        char line[80];
        std::snprintf(line, sizeof line, "CopyElement HANDLE/PTR_%lx /RUBBERBAND",
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(e)));
        return runLine(ctx, line);
    }
    DBPoint* point = objects.empty() ? nullptr : referencePoint(objects.front());
    if (!point) {
        SYSerrorMessage(ctx, ERR_NO_POINT);
        return 1;
    }
    if (objects.size() == 1) {
        // The copy command copies the open object: the pasted one, into the plan that stays open.
        DBsetOpenObject(ctx, objects.front());
        DBsetOpenElement(ctx, DBownerOfPoint(point));
        DBsetOpenPoint(ctx, point);
        return runLine(ctx, "CopyObject /RUBBERBAND /NOREQUEST");
    }
    DBdeselectAll(ctx);
    DBselectObjectsByObjectlist(ctx, SEL_NEW, objects.data(), static_cast<int>(objects.size()));
    DBsetOpenPoint(ctx, point);
    return runLine(ctx, "CopyObject /RUBBERBAND /SEL /NOREQUEST");
}

CommandResult pasteFiles(WorkFile* ctx, const std::string& list) {
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t eol = list.find('\n', at);
        if (eol == std::string::npos) eol = list.size();
        std::string name = list.substr(at, eol - at);
        at = eol + 1;
        if (name.empty()) continue;
        // The name goes into a quoted word: one that would end the word early is not run.
        if (name.size() > 499 || name.find('"') != std::string::npos ||
            std::any_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 32; })) {
            SYSmessageShow(ctx, "f_clipboard", 5, shown(name).c_str());
            continue;
        }
        CR_free(SYSdispatchBefehl(ctx, ("Loader \"" + name + "\"").c_str()));
    }
    return 0;
}

CommandResult paste(WorkFile* ctx) {
    std::string ruz = takeBlock("CF_RUZ");
    if (!ruz.empty()) return pasteRuz(ctx, ruz);
    std::string files = takeBlock("CF_HDROP");
    if (!files.empty()) return pasteFiles(ctx, files);
    std::string text = takeBlock("CF_TEXT");
    // A picture alone: the system's own, or any picture another program copied.
    if (text.empty() && (!takeBlock("CF_PNG").empty() || !takeBlock("CF_BITMAP").empty())) {
        IOwprintf(DBgetIOpipes(ctx), "BITMAP\n");
        SYSerrorMessage(ctx, 413);
        return 1;
    }
    if (text.empty()) {
        SYSmessageShow(ctx, "f_clipboard", 2);
        return 1;
    }
    if (text.find('\n') != std::string::npos) {
        CR_free(SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0));
        return 0;
    }
    std::string line = "io_setDialogField -1 2 \"";
    for (char c : text) {
        line += c;
        if (c == '"') line += '"';
    }
    line += '"';
    CR_free(SYSdispatchBefehl(ctx, line.c_str()));
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult f_clipboard(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        help(ctx, "f_clipboard");
        return 0;
    }
    if (argc == 0) {
        std::size_t length = 0;
        char* text = static_cast<char*>(SYSclipboardGet("CF_TEXT", &length));
        if (!text) {
            if (length == 0) return 0; // the clipboard holds no text
            refusal(ctx, length);
            return 1;
        }
        CommandResult r = lang::textResult(text);
        Free(text);
        return r;
    }
    Source s;
    s.selection = hasWord(argc, argv, 0, "SELECTIONLIST");
    s.object = hasWord(argc, argv, 0, "OBJECT");
    s.element = hasWord(argc, argv, 0, "ELEMENT");
    if (hasWord(argc, argv, 0, "EXEC")) return paste(ctx);
    if (s.selection || s.object || s.element) return copy(ctx, s);
    std::string text;
    for (int i = 0; i < argc; ++i) {
        if (i) text += '\n';
        text += argv[i] ? argv[i] : "";
    }
    int rc = SYSclipboardPut("CF_TEXT", text.data(), text.size());
    if (rc != 0) {
        refusal(ctx, static_cast<std::size_t>(rc));
        return 1;
    }
    return 0;
}

TERVALO_EXPORT CommandResult f_bitmap(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        help(ctx, "f_bitmap");
        return 0;
    }
    bool selection = hasWord(argc, argv, 3, "SELECTIONLIST"), object = hasWord(argc, argv, 3, "OBJECT"),
         element = hasWord(argc, argv, 3, "ELEMENT");
    if (argc < 3 || !(selection || object || element)) return 0;
    long width = 0, height = 0;
    if (!lang::readWholeLong(argv[1], width) || !lang::readWholeLong(argv[2], height) || width < 1 ||
        height < 1 || width > 20000 || height > 20000) {
        SYSmessageShow(ctx, "f_bitmap", 2, argv[1], argv[2]);
        return 1;
    }
    // The source, as the copy of the clipboard finds it.
    Source s;
    s.selection = selection, s.object = object, s.element = element;
    if (!findSource(ctx, s)) return 1;
    ExtentRect box{};
    std::vector<DBObject*> objects = drawnObjects(ctx, s, box);
    double w = box.xmax - box.xmin, h = box.ymax - box.ymin;
    if (!(w >= 0) || !(h >= 0) || (w == 0 && h == 0)) {
        SYSmessageShow(ctx, "f_bitmap", 3);
        return 1;
    }
    // The picture keeps its aspect inside width x height: the window grows on the side the picture does not
    // fill, centred, so that the extent spans the centred pixels.
    double W = static_cast<double>(width), H = static_cast<double>(height);
    double d = h / H >= w / W ? h / H : w / W;
    double cx = (box.xmin + box.xmax) / 2, cy = (box.ymin + box.ymax) / 2;
    char target[CORE_PATH_MAX];
    if (SYSresolvePath(argv[0], target, sizeof target, 0) != 0 ||
        !plotInto(ctx, objects, cx - W * d / 2, cy - H * d / 2, cx + W * d / 2, cy + H * d / 2, width, height,
                  target, "BMP")) {
        SYSmessageShow(ctx, "f_bitmap", 4, argv[0]);
        return 1;
    }
    return 0;
}

TERVALO_EXPORT CommandResult f_bitmapColorExchange(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        help(ctx, "f_bitmapColorExchange");
        return 0;
    }
    if (argc < 7) return 1;
    int value[6];
    for (int i = 0; i < 6; ++i) {
        long v = 0;
        if (!lang::readWholeLong(argv[1 + i], v) || v < 0 || v > 255) {
            SYSmessageShow(ctx, "f_bitmapColorExchange", 2, argv[1 + i]);
            return 1;
        }
        value[i] = static_cast<int>(v);
    }
    char opened[UTIL_PATH_SIZE] = "";
    std::FILE* f = util_openOnSearchPath(argv[0], "rb+", 0, opened);
    if (!f) return 1;
    unsigned char head[54];
    if (std::fread(head, 1, sizeof head, f) != sizeof head || head[0] != 'B' || head[1] != 'M') {
        std::fclose(f);
        SYSmessageShow(ctx, "f_bitmapColorExchange", 3, argv[0]);
        return 1;
    }
    auto read32 = [&](int at) {
        return static_cast<int32_t>(
            static_cast<uint32_t>(head[at]) | static_cast<uint32_t>(head[at + 1]) << 8 |
            static_cast<uint32_t>(head[at + 2]) << 16 | static_cast<uint32_t>(head[at + 3]) << 24);
    };
    int bits = head[28] | head[29] << 8;
    IOwprintf(DBgetIOpipes(ctx), "%s %d\n", argv[0], bits);
    int32_t width = read32(18);
    if (bits == 24 && width > 0 && width <= 1000000) {
        // Row by row after the two headers, to the end of the file: blue, green, red.
        std::size_t rowSize = (24u * static_cast<uint32_t>(width) + 31u) / 32u * 4u;
        std::vector<unsigned char> row(rowSize);
        long at = 54;
        for (;;) {
            if (std::fseek(f, at, SEEK_SET) != 0 || std::fread(row.data(), 1, rowSize, f) != rowSize) break;
            bool changed = false;
            for (int32_t i = 0; i < width; ++i) {
                unsigned char* px = row.data() + 3 * i;
                if (px[2] == value[0] && px[1] == value[2] && px[0] == value[4]) {
                    px[2] = static_cast<unsigned char>(value[1]);
                    px[1] = static_cast<unsigned char>(value[3]);
                    px[0] = static_cast<unsigned char>(value[5]);
                    changed = true;
                }
            }
            if (changed) {
                if (std::fseek(f, at, SEEK_SET) != 0 || std::fwrite(row.data(), 1, rowSize, f) != rowSize)
                    break;
                std::fflush(f);
            }
            at += static_cast<long>(rowSize);
        }
    }
    std::fclose(f);
    return 0;
}
