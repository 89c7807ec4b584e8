// The query slot: what the head of a NAS file says of its schema, federal state, coordinate system and
// application number, found by searching the file's first blocks.
#include <cstdio>
#include <cstring>
#include <string>

#include "core.h"
#include "nas_glue.h"

namespace tervalo::converters::nasconv {

namespace {

// Each pair holds the two letters that follow "DE in an object identifier and the number
// federalState returns for them: an identifier that begins with DENW gives "05".
const char* const kStates[][2] = {{"SH", "01"}, {"HH", "02"}, {"NI", "03"}, {"HB", "04"}, {"NW", "05"}, {"HE", "06"},
                                  {"RP", "07"}, {"BW", "08"}, {"BY", "09"}, {"SL", "10"}, {"BE", "11"}, {"BB", "12"},
                                  {"MV", "13"}, {"SN", "14"}, {"ST", "15"}, {"TH", "16"}};

// Whatever stands between this prefix and the closing quote of a namespace declaration becomes the
// schema's version.
constexpr const char* kGid = "http://www.adv-online.de/namespaces/adv/gid/";

// The first `blocks` blocks of `size` bytes of the file.
std::string head(std::FILE* f, std::size_t size, std::size_t blocks) {
    // The whole buffer is allocated before reading; the resize then cuts it to the bytes fread
    // delivered, so a short file leaves no zero bytes for the searches to run over.
    std::string s(size * blocks, '\0');
    s.resize(std::fread(s.data(), 1, s.size(), f));
    return s;
}

// Blanks are dropped first, so that a declaration written with blanks around the equals sign is
// found too. The adv prefix is tried before the default namespace. A declaration ending in
// gid/6.0" gives "AdV_6.0"; at most ten characters are taken after the prefix.
std::string schema(const std::string& text) {
    std::string t;
    for (char c : text)
        if (c != ' ') t += c;
    for (const char* decl : {"xmlns:adv=\"", "xmlns=\""}) {
        std::string wanted = std::string(decl) + kGid;
        std::size_t at = t.find(wanted);
        if (at == std::string::npos) continue;
        std::size_t from = at + wanted.size(), quote = t.find('"', from);
        // Without a closing quote the declaration may be cut off by the end of the head, so its
        // value is not used.
        if (quote == std::string::npos) continue;
        return "AdV_" + t.substr(from, std::min<std::size_t>(quote - from, 10));
    }
    return "Schema undefiniert";
}

std::string federalState(const std::string& t) {
    std::size_t pos = 0;
    while (true) {
        std::size_t ax = t.find("AX_", pos), ap = t.find("AP_", pos);
        // npos is the largest value, so the minimum is the nearer of the two hits, and it is npos
        // only when both are missing.
        std::size_t at = std::min(ax, ap);
        if (at == std::string::npos) break;
        std::size_t id = t.find("gml:id", at);
        if (id == std::string::npos) break;
        std::size_t de = t.find("\"DE", id);
        // The quote, DE and twelve more characters must lie within the text; an identifier cut off
        // by the end of the head ends the search.
        if (de == std::string::npos || de + 15 > t.size()) break;
        std::string code = t.substr(de + 3, 2);
        for (const auto& s : kStates)
            if (code == s[0]) return s[1];
        // An unknown code is passed over and the search goes on behind it; the position grows each
        // round, so the loop ends.
        pos = de + 3;
    }
    return "Bundesland undefiniert";
}

// The text after the last colon that precedes the first double quote after a colon behind `from`.
std::string afterLastColon(const std::string& t, std::size_t from) {
    // The search starts at an attribute name, so the first colon normally lies inside the value
    // and the next quote is the closing one: href="urn:adv:crs:ETRS89_UTM32" gives "ETRS89_UTM32".
    // The backward search cannot miss, since a colon is known to precede the quote.
    std::size_t colon = t.find(':', from);
    if (colon == std::string::npos) return "";
    std::size_t quote = t.find('"', colon);
    if (quote == std::string::npos) return "";
    std::size_t last = t.rfind(':', quote);
    return t.substr(last + 1, quote - last - 1);
}

// Three sources are tried in order: the reference system marked as standard ahead of the first
// object, the srsName inside gml:boundedBy, then the first srsName anywhere in the text. An empty
// result from one leads on to the next.
std::string coordinateSystem(const std::string& t) {
    std::size_t end = std::min(t.find("<gml:featureMember>"), t.find("<geaenderteObjekte>"));
    std::string before = t.substr(0, end == std::string::npos ? t.size() : end);
    std::size_t pos = 0;
    while ((pos = before.find("Koordinatenreferenzsystemangaben", pos)) != std::string::npos) {
        // 32 is the length of the search word, so this looks behind the current hit for the end
        // tag; without one the block runs to the end of the header part.
        std::size_t close = before.find("Koordinatenreferenzsystemangaben>", pos + 32);
        std::string block = before.substr(pos, close == std::string::npos ? std::string::npos : close - pos);
        std::size_t standard = block.find("standard>");
        if (standard != std::string::npos) {
            // The nine characters of "standard>" are skipped and the next four compared in upper
            // case, so "true" and "True" both count.
            std::string v = block.substr(standard + 9, 4);
            for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            std::size_t crs = block.find("crs");
            if (v == "TRUE" && crs != std::string::npos) {
                // If href is missing, npos is passed on, the colon search finds nothing and the
                // result is empty.
                std::string r = afterLastColon(block, block.find("href", crs));
                if (!r.empty()) return r;
            }
        }
        pos += 32;
    }
    std::size_t bounded = t.find("<gml:boundedBy>");
    if (bounded != std::string::npos) {
        std::size_t srs = t.find("srsName", bounded), close = t.find("</gml:boundedBy>", bounded);
        // A missing end tag leaves close at npos, which lets any srsName behind the start tag
        // pass.
        if (srs != std::string::npos && srs < close) {
            std::string r = afterLastColon(t, srs);
            if (!r.empty()) return r;
        }
    }
    std::size_t srs = t.find("srsName");
    if (srs != std::string::npos) {
        std::string r = afterLastColon(t, srs);
        if (!r.empty()) return r;
    }
    return "Koordinatensystem undefiniert";
}

std::string applicationNumber(const std::string& t) {
    std::size_t a = t.find("<antragsnummer>");
    if (a == std::string::npos) return "undefiniert";
    std::size_t b = t.find("</antragsnummer>", a);
    if (b == std::string::npos) return "undefiniert";
    // The start tag is 15 characters long: with the tag at 0 and the end tag at 19, the four
    // characters from 15 on are returned, unchanged.
    return t.substr(a + 15, b - a - 15);
}

} // namespace

// The code indexes the table of messages unchecked, so callers must pass 0 to 3, as
// nas_queryFileInfo ensures.
std::string nas_searchFileHead(const char* path, int code) {
    static const char* const missing[] = {"Datei nicht vorhanden, Schema undefiniert",
                                          "Datei nicht vorhanden, Bundesland undefiniert",
                                          "Datei nicht vorhanden, Koordinatensystem undefiniert", "undefiniert"};
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return missing[code];
    // The schema is sought in the first 8,000 bytes only; the state gets up to about 8 MB and the
    // other two about 25.5 MB, because what they look for can stand far behind the root element.
    std::string t = code == 0 ? head(f, 80, 100) : head(f, code == 1 ? 80 : 255, 99999);
    std::fclose(f);
    switch (code) {
    case 0: return schema(t);
    case 1: return federalState(t);
    case 2: return coordinateSystem(t);
    default: return applicationNumber(t);
    }
}

// Parameter errors and unreadable files are answered with text as well; 0 comes back only when the
// allocation fails. The returned integer is the address of a 128-byte Malloc block that is not
// released here.
std::intptr_t nas_queryFileInfo(int code, int, int argc, char** argv, const ConverterDescriptor*, DBPlan*,
                                WorkFile* ctx, std::intptr_t) {
    const char* name = SYShasValueSwitchText(argc, argv, "NAME");
    std::string answer;
    if (!name || code < 0 || code > 3) {
        SYSerrorMessage(ctx, 108);
        answer = "_load: Parameterfehler";
    } else {
        char native[CORE_PATH_MAX] = "";
        answer = nas_searchFileHead(SYSresolvePath(name, native, sizeof native, 0) == 0 ? native : name, code);
    }
    // 127 bytes leave room for the terminating zero, which the cleared buffer supplies.
    if (answer.size() > 127) answer.resize(127);
    char* text = static_cast<char*>(Malloc(128));
    if (!text) return 0;
    std::memset(text, 0, 128);
    std::memcpy(text, answer.c_str(), answer.size());
    return reinterpret_cast<std::intptr_t>(text);
}

} // namespace tervalo::converters::nasconv
