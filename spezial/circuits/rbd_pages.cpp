// ReadRBDfiles and WriteRBDfiles: character-screen page files "<base>NNN.rbd" (001 to 536) and the open plan.
//
// A page file is a 160-byte header and 46 rows of 80 cells of two bytes (attribute, character). Reading lays
// page p (0 for file 001) out with its cell origin at column 80 * (p mod 32) and row 45 * (p div 32); the
// cell at absolute column c and row r has its centre at (10c + 5, -10r - 5). Runs of text characters become
// texts, every other character a symbol of its code; the attribute's high nibble plus one is the object key.
// Writing fills the cells of the existing files back from the texts and symbols found at the cell centres and
// keeps each file's header.
//
// The screen's characters are single bytes; the work file's texts are UTF-8. The bytes 33 to 128 are read as
// Windows-1252, and the four screen codes 0xAD, 0xBD, 0xDF and 0xFE stand for the letters 0xDC, 0xDF, 0xC4
// and 0xD6 of that page (Ü, ß, Ä, Ö). A run of text that reaches the end of its row becomes a text too, with
// the key of the row's last cell, so that no text touching column 80 is lost. A page file that is shorter
// than a page is reported and left alone, on reading and on writing.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"

namespace spezial::circuits {
namespace {

constexpr int kRows = 46, kColumns = 80, kHeader = 160, kPages = 536;
constexpr std::size_t kPageBytes = static_cast<std::size_t>(kRows) * kColumns * 2;

// The work file's letter for a screen code that is a text character, or 0 when the code is none.
unsigned char rbd_textCharacter(unsigned char code) {
    if (code >= 33 && code <= 128) return code;
    switch (code) {
    case 0xAD:
        return 0xDC;
    case 0xBD:
        return 0xDF;
    case 0xDF:
        return 0xC4;
    case 0xFE:
        return 0xD6;
    default:
        return 0;
    }
}

unsigned char rbd_screenCharacter(unsigned char c) {
    switch (c) {
    case 0xC4:
        return 0xDF;
    case 0xD6:
        return 0xFE;
    case 0xDF:
        return 0xBD;
    case 0xDC:
        return 0xAD;
    default:
        return c;
    }
}

int16_t rbd_keyOfAttribute(unsigned char attribute) {
    return static_cast<int16_t>((attribute >> 4) + 1);
}

unsigned char rbd_attributeOfKey(int16_t key) {
    return static_cast<unsigned char>(((key & 15) - 1) * 16 + 1);
}

void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The Windows-1252 bytes of a UTF-8 text ("?" for what the page cannot show).
std::string toCp1252(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        unsigned cp = b;
        std::size_t n = 1;
        if (b >= 0xF0) {
            n = 4;
            cp = b & 0x07;
        } else if (b >= 0xE0) {
            n = 3;
            cp = b & 0x0F;
        } else if (b >= 0xC0) {
            n = 2;
            cp = b & 0x1F;
        }
        if (n > 1) {
            if (i + n > text.size()) break;
            for (std::size_t k = 1; k < n; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += n;
        int c = cp < 0x80 ? static_cast<int>(cp) : SYSunicodeToCp1252(cp);
        out += c < 0 ? '?' : static_cast<char>(c);
    }
    return out;
}

std::string pageFile(const std::string& base, int page) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.rbd", page);
    std::string path = base + name;
    char resolved[CORE_PATH_MAX] = "";
    if (SYSresolvePath(path.c_str(), resolved, sizeof resolved, 0) == 0 && resolved[0]) return resolved;
    return path;
}

struct PageOrigin {
    int column, row;
};

PageOrigin originOf(int page) {
    int p = page - 1;
    return {kColumns * (p % 32), 45 * (p / 32)};
}

double centreX(int column) {
    return 10.0 * column + 5;
}
double centreY(int row) {
    return -10.0 * row - 5;
}

bool readPage(std::FILE* f, std::vector<unsigned char>& cells) {
    cells.assign(kPageBytes, 0);
    return std::fseek(f, kHeader, SEEK_SET) == 0 && std::fread(cells.data(), 1, kPageBytes, f) == kPageBytes;
}

// Lays one page out in the plan; answers false when an object could not be made.
bool layOut(DBPlan* plan, const std::vector<unsigned char>& cells, PageOrigin o) {
    bool ok = true;
    for (int r = 0; r < kRows; ++r) {
        std::string run;
        int runStart = 0;
        auto closeRun = [&](unsigned char attribute) {
            int16_t key = rbd_keyOfAttribute(attribute);
            DBObject* t = DBaddObject(plan, &key, 1);
            ok = ok && t &&
                 DBaddText(t, 2, centreX(o.column + runStart), centreY(o.row + r), 0.0, 0.0f, 0.0f, 0, 1, 60,
                           0.0, run.c_str(), nullptr, 0, 16);
            run.clear();
        };
        for (int c = 0; c < kColumns; ++c) {
            unsigned char attribute = cells[(r * kColumns + c) * 2];
            unsigned char code = cells[(r * kColumns + c) * 2 + 1];
            if (unsigned char letter = rbd_textCharacter(code)) {
                if (run.empty()) runStart = c;
                appendUtf8(run, SYScp1252ToUnicode(letter));
            } else if (!run.empty()) {
                closeRun(attribute);
            }
            if (code < 33 || code > 128) {
                int16_t key = rbd_keyOfAttribute(attribute);
                DBObject* s = DBaddObject(plan, &key, 1);
                ok = ok && s &&
                     DBaddSymbol(s, code, centreX(o.column + c), centreY(o.row + r), 0.0, 0.0f, 1.0f);
            }
        }
        if (!run.empty()) closeRun(cells[(r * kColumns + kColumns - 1) * 2]);
    }
    return ok;
}

// The first key of the object that owns the element, when it has one.
bool firstKeyOf(DBElement* e, int16_t* key) {
    DBObject* o = e ? DBownerOfElement(e) : nullptr;
    int n = 1;
    return o && DBreturnObjectKeys(o, &n, key) == 0 && n > 0;
}

DBElement* elementAt(WorkFile* ctx, double x, double y, uint32_t kind) {
    DBPoint* hits[10];
    int count = 10;
    DBidentifyObjectUsingKnots(ctx, x, y, 0.01, &count, hits, kind, nullptr);
    if (count < 1) return nullptr;
    return DBownerOfPoint(hits[count - 1]);
}

void fillPage(WorkFile* ctx, std::vector<unsigned char>& cells, PageOrigin o) {
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns;) {
            unsigned char* cell = &cells[(r * kColumns + c) * 2];
            cell[0] = 0xE0;
            cell[1] = ' ';
            double x = centreX(o.column + c), y = centreY(o.row + r);
            int16_t key = 0;
            if (DBElement* t = elementAt(ctx, x, y, 2); t && DBreturnPointerTyp(t) == PT_TEXT) {
                unsigned char attribute = firstKeyOf(t, &key) ? rbd_attributeOfKey(key) : 0xE0;
                char* raw = DBreturnTextString(static_cast<DBText*>(t));
                std::string text = toCp1252(raw ? raw : "");
                Free(raw);
                if (text.size() > 199) text.resize(199);
                if (text.empty()) {
                    ++c;
                    continue;
                }
                for (char ch : text) {
                    if (c >= kColumns) break;
                    unsigned char* w = &cells[(r * kColumns + c) * 2];
                    w[0] = attribute;
                    w[1] = rbd_screenCharacter(static_cast<unsigned char>(ch));
                    ++c;
                }
                continue;
            }
            if (DBElement* s = elementAt(ctx, x, y, 0x10); s && DBreturnPointerTyp(s) == PT_SYMBOL) {
                SymbolSettings ss{};
                DBreturnSymbolSettings(static_cast<DBSymbol*>(s), &ss);
                cell[1] = static_cast<unsigned char>(ss.number & 0xFF);
                if (firstKeyOf(s, &key)) cell[0] = rbd_attributeOfKey(key);
            }
            ++c;
        }
    }
}

CommandResult run(int argc, char** argv, WorkFile* ctx, bool writing) {
    if (SYShasSwitch(argc, argv, "HELP")) SYSmessageEx(ctx, "SPEZ", 5, MSG_HELP_CONSOLE);
    const char* base = SYSgetNormalArg(argc, argv, 1);
    if (!base || !*base) return 1;
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) return 2;
    bool refused = false;
    if (!writing) DBtransactionStartNamed(ctx, "ReadRBDfiles");
    for (int page = 1; page <= kPages; ++page) {
        std::string file = pageFile(base, page);
        std::FILE* f = std::fopen(file.c_str(), writing ? "r+b" : "rb");
        if (!f) continue;
        SYSmessageEx(ctx, "SPEZ", writing ? 7 : 6, MSG_REPORT, nullptr, file.c_str());
        std::vector<unsigned char> cells;
        if (!readPage(f, cells)) {
            SYSmessageEx(ctx, "RBDfiles", 1, MSG_ERROR, nullptr, file.c_str());
            refused = true;
            std::fclose(f);
            continue;
        }
        PageOrigin o = originOf(page);
        if (writing) {
            DBselectObjectsByArea(ctx, 2, 10.0 * o.column, -10.0 * (o.row + 46), 10.0 * (o.column + 81),
                                  -10.0 * o.row);
            fillPage(ctx, cells, o);
            if (std::fseek(f, kHeader, SEEK_SET) != 0 ||
                std::fwrite(cells.data(), 1, kPageBytes, f) != kPageBytes) {
                SYSmessageEx(ctx, "RBDfiles", 2, MSG_ERROR, nullptr, file.c_str());
                refused = true;
            }
        } else if (!layOut(plan, cells, o)) {
            SYSmessageEx(ctx, "RBDfiles", 3, MSG_ERROR, nullptr, file.c_str());
            refused = true;
        }
        if (std::fclose(f) != 0 && writing) {
            SYSmessageEx(ctx, "RBDfiles", 2, MSG_ERROR, nullptr, file.c_str());
            refused = true;
        }
    }
    if (!writing) DBtransactionEnd(ctx);
    return refused ? 1 : 0;
}

} // namespace
} // namespace spezial::circuits

TERVALO_EXPORT CommandResult ReadRBDfiles(int argc, char** argv, WorkFile* ctx) {
    return spezial::circuits::run(argc, argv, ctx, false);
}

TERVALO_EXPORT CommandResult WriteRBDfiles(int argc, char** argv, WorkFile* ctx) {
    return spezial::circuits::run(argc, argv, ctx, true);
}
