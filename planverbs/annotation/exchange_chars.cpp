// Character conversion: ExchangeCharacters rewrites the characters of texts and information values, by a
// table of character codes, by replacing one text with another, or (UNICODE2WINDOWS) by taking UTF-8 that
// was stored as Windows characters back to what it spelled.
//
// Every text of the work file is UTF-8. The codes of a code table are those of the Windows ANSI page (1252):
// a character is compared by its code in that page, and the replacement code is the page's character. A
// text that came in as UTF-8 bytes but was read as 1252 holds one character per byte ("Ã¤" for "ä"); its
// characters taken back to 1252 give those bytes, and when they are valid UTF-8 they are what the text said.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/anno_common.h"

namespace {
const char* const kSection = "XCH";
constexpr int kRoom = 256;
constexpr int kAnsi = 0;    // the ANSI page, 1252
constexpr int kUtf8 = 65001;

// The length of the UTF-8 character that starts with `c` (1 for a stray byte).
std::size_t charLength(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

std::u16string wide(const std::string& text, int codePage) {
    std::u16string w(text.size() + 1, u'\0');
    int n = SYSmultiByteToWideChar(codePage, 0, text.c_str(), static_cast<int>(text.size()), w.data(),
                                   static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return w;
}

// `text` in the code page; false when a character of it is not in the page.
bool narrow(const std::u16string& w, int codePage, std::string& out) {
    out.assign(w.size() * 4 + 1, '\0');
    int used = 0;
    int n = SYSwideCharToMultiByte(codePage, 0, w.c_str(), static_cast<int>(w.size()), out.data(),
                                   static_cast<int>(out.size()), nullptr, &used);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return !used;
}

// The 1252 code of one UTF-8 character, or -1 when the page has no such character.
int ansiCode(const std::string& ch) {
    if (ch.size() == 1) return static_cast<unsigned char>(ch[0]) < 0x80 ? static_cast<unsigned char>(ch[0]) : -1;
    std::string b;
    if (!narrow(wide(ch, kUtf8), kAnsi, b) || b.size() != 1) return -1;
    return static_cast<unsigned char>(b[0]);
}

// The UTF-8 character of a 1252 code.
std::string ansiChar(int code) {
    std::string b(1, static_cast<char>(code & 0xff));
    if ((code & 0xff) < 0x80) return b;
    std::string u;
    narrow(wide(b, kAnsi), kUtf8, u);
    return u;
}

struct Conversion {
    std::vector<int> from, to; // code table, first entries of the items
    bool table = false;
    std::string source, target;

    // The converted text; false when nothing changed.
    bool apply(const std::string& in, std::string& out) const {
        out.clear();
        if (table) {
            for (std::size_t i = 0; i < in.size();) {
                std::size_t n = std::min(charLength(static_cast<unsigned char>(in[i])), in.size() - i);
                std::string ch = in.substr(i, n);
                int code = ansiCode(ch);
                bool done = false;
                for (std::size_t k = 0; code >= 0 && k < from.size() && !done; ++k)
                    if (from[k] == code) {
                        out += ansiChar(to[k]);
                        done = true;
                    }
                if (!done) out += ch;
                i += n;
            }
        } else {
            std::size_t at = 0;
            for (;;) {
                std::size_t hit = in.find(source, at);
                if (hit == std::string::npos) break;
                out += in.substr(at, hit - at);
                out += target;
                at = hit + source.size();
            }
            out += in.substr(at);
        }
        return out != in;
    }
};

// UTF-8 stored as one character per byte, taken back; false when the text is not such a text.
bool fromWindows(const std::string& in, std::string& out) {
    if (!SYSisMultiByte(in.c_str())) return false;
    std::string bytes;
    if (!narrow(wide(in, kUtf8), kAnsi, bytes) || bytes == in) return false;
    // The bytes must spell valid UTF-8, else the text was right as it stood.
    if (!SYSisMultiByte(bytes.c_str())) return false;
    out = bytes;
    return true;
}

bool isPattern(const char* name) {
    return std::strpbrk(name, "[?*") != nullptr;
}

struct Run {
    WorkFile* ctx;
    const Conversion* conversion; // none: UNICODE2WINDOWS
    const char* name;             // none or empty: no information values
    const int16_t* dky;           // none: no texts

    bool convert(const std::string& in, std::string& out) const {
        return conversion ? conversion->apply(in, out) : fromWindows(in, out);
    }

    // Converts one value; false when the run must stop.
    bool info(DBObject* o, DBInfo* e) const {
        InfoSettings r{};
        if (DBreturnInfoSettings(e, &r, 1) != 0) {
            if (conversion) SYSmessageEx(ctx, kSection, 2, MSG_ERROR);
            return !conversion;
        }
        std::string value = r.value && r.kind == 1 ? static_cast<const char*>(r.value) : "";
        int kind = r.kind;
        std::string infoName = r.name ? r.name : "";
        Free(r.name);
        Free(r.value);
        if (kind != 1) {
            if (conversion) SYSmessageEx(ctx, kSection, 4, MSG_WARNING, nullptr, infoName.c_str());
            return true;
        }
        std::string out;
        if (value.empty() || !convert(value, out)) return true;
        if (!anno_prepareObject(ctx, o) || DBchangeInfoElement(e, out.c_str(), -1, 1) != 0) {
            SYSmessageEx(ctx, kSection, 3, MSG_ERROR, nullptr, infoName.c_str());
            return !conversion;
        }
        return true;
    }

    bool text(DBText* t) const {
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 1) != 0 || (ts.flags & 1) || !SYSvalueIsInShortfield(ts.dky, dky))
            return true;
        char* content = DBreturnTextString(t);
        if (!content) {
            SYSmessageEx(ctx, kSection, 5, MSG_ERROR);
            SYSerrorMessage(ctx, 407);
            return !conversion;
        }
        std::string in = content, out;
        Free(content);
        if (!convert(in, out)) return true;
        DBObject* o = DBownerOfElement(t);
        if (!o || !anno_prepareObject(ctx, o) || DBmodifyTextString(t, out.c_str()) != 0) {
            SYSmessageEx(ctx, kSection, 6, MSG_ERROR);
            return !conversion;
        }
        return true;
    }

    bool object(DBObject* o) const {
        if (name && *name) {
            if (!isPattern(name)) {
                if (DBInfo* e = DBinfoElementOfObjectByName(o, name))
                    if (!info(o, e)) return false;
            } else {
                for (DBInfo* e = DBfirstInfoElementOfObject(o); e; e = DBnextInfoElementOfObject(e)) {
                    InfoSettings r{};
                    bool match = DBreturnInfoSettings(e, &r, 1) == 0 && r.name && SYSmatch(name, r.name);
                    Free(r.name);
                    Free(r.value);
                    if (match && !info(o, e)) return false;
                }
            }
        }
        if (dky)
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t))
                if (!text(t)) return false;
        return true;
    }
};

int error(WorkFile* ctx, int n) {
    SYSmessageEx(ctx, kSection, n, MSG_ERROR);
    return 1;
}
} // namespace

TERVALO_EXPORT CommandResult ExchangeCharacters(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 1, anno_helpStyle(ctx));
        return 0;
    }
    int16_t dky[kRoom] = {0};
    int hasDky = SYShasValueSwitchShortfield(argc, argv, "DKY", dky, kRoom);
    const char* name = SYShasValueSwitchText(argc, argv, "NAME");
    bool selection = SYShasSwitch(argc, argv, "SELECTIONLIST") > 0;
    bool unicode = SYShasSwitch(argc, argv, "UNICODE2WINDOWS") > 0;
    Conversion conversion;
    if (!unicode) {
        int16_t source[kRoom] = {0}, target[kRoom] = {0};
        if (SYShasValueSwitchShortfield(argc, argv, "CODE_SOURCE", source, kRoom) != 0) {
            if (source[0] <= 0) return error(ctx, 15);
            if (SYShasValueSwitchShortfield(argc, argv, "CODE_TARGET", target, kRoom) == 0) return error(ctx, 7);
            if (target[0] != source[0]) return error(ctx, 8);
            conversion.table = true;
            for (int i = 1; i + 1 <= source[0]; i += 2) {
                conversion.from.push_back(source[i]);
                conversion.to.push_back(target[i]);
            }
        } else {
            const char* s = SYShasValueSwitchText(argc, argv, "TEXT_SOURCE");
            if (!s) return error(ctx, 11);
            if (!*s) return error(ctx, 10);
            const char* t = SYShasValueSwitchText(argc, argv, "TEXT_TARGET");
            if (!t) return error(ctx, 9);
            conversion.source = s;
            conversion.target = t;
        }
        if (name && !*name) return error(ctx, 12);
        if (hasDky != 0 && dky[0] <= 0) return error(ctx, 13);
        if (!name && hasDky == 0) return error(ctx, 14);
    }
    Run run{ctx, unicode ? nullptr : &conversion, name, hasDky != 0 && dky[0] > 0 ? dky : nullptr};
    DBtransactionStartNamed(ctx, "ExchangeCharacters");
    bool ok = true;
    if (selection) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o && ok; o = DBnextObjectOfSelectionList(o))
            ok = run.object(o);
    } else if (auto* t = DBcast<DBText>(DBgetOpenElement(ctx)); t && (unicode || (run.dky && !name))) {
        // The open text alone; its drawing key is not asked for.
        Run one = run;
        static const int16_t every[1] = {0};
        one.dky = run.dky ? run.dky : every;
        one.name = nullptr;
        ok = one.text(t);
    } else if (DBObject* o = DBgetOpenObject(ctx)) {
        ok = run.object(o);
    } else {
        DBtransactionEnd(ctx);
        SYSerrorMessage(ctx, 104);
        return unicode ? 0 : 1;
    }
    DBtransactionEnd(ctx);
    return unicode || ok ? 0 : 1;
}
