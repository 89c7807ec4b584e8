// LoaderEBE: reads a legend file of drawing layers ("Folie") and their drawing elements ("EBE" lines) and
// defines their drawing keys in display signatures 1 and 2 (layer index x 256 + element number), with the
// colours and widths of the legend's attribute file and the line patterns of its pattern file. The mapping
// from layer index to layer number is left in "System.CGM.folie2key" for what draws with these keys later.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core.h"

namespace {

struct LegendColour {
    int32_t red = 0, green = 0, blue = 0;
    std::string name;
};

// The arrays are indexed directly by the numbers in the files: colours 0 to 64, widths and pattern
// rows 0 to 16. Everything starts at zero, so a number that no file defines gives black, width 0
// or an empty pattern.
struct LegendTable {
    LegendColour colours[65];
    int32_t widths[17] = {};
    int32_t patternCount = 0;
    int32_t valueCounts[17] = {};
    int16_t patterns[17][17] = {};
};

bool startsWith(const std::string& line, const char* prefix) {
    return SYSstrncasecmp(line.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length, 0 marking a byte that cannot start one. A code
        // page 1252 "ä" (0xE4) looks like a three-byte lead, but the plain "r" after it in
        // "Stärkenliste" fails the continuation test, so the line counts as not UTF-8.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!n || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Legend files come from Windows: a line that is not UTF-8 is read as code page 1252.
std::string toUtf8(const std::string& line) {
    if (validUtf8(line)) return line;
    std::string out;
    for (unsigned char c : line) {
        // For example 0xE4 becomes U+00E4 and is written as C3 A4, while the euro sign, U+20AC,
        // takes the three-byte branch. Code page 1252 has no character above U+FFFF, so four bytes
        // are not needed.
        unsigned u = c < 0x80 ? c : SYScp1252ToUnicode(c);
        if (u < 0x80)
            out += static_cast<char>(u);
        else if (u < 0x800)
            out += static_cast<char>(0xC0 | (u >> 6)), out += static_cast<char>(0x80 | (u & 0x3F));
        else
            out += static_cast<char>(0xE0 | (u >> 12)), out += static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

// The lines of a text file, at most 1000 characters each, without their line ends; false when it cannot be
// opened. Names are found as the platform finds them (case-blind, either slash).
bool readLines(const std::string& path, std::vector<std::string>& lines) {
    char native[4096];
    if (path.empty() || SYSresolvePath(path.c_str(), native, sizeof native, 1) != 0) return false;
    std::ifstream in(native, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // The cut comes before the conversion, so a converted line can be longer than 1000 bytes;
        // the sscanf calls below limit their text fields themselves.
        if (line.size() > 1000) line.resize(1000);
        lines.push_back(toUtf8(line));
    }
    return true;
}

std::string folderOf(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    // The slash stays on the folder, so callers append a file name directly; a bare file name
    // gives an empty folder.
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// The name with the part after its last dot replaced by `extension` ("INI" or ".LIN"); none without a dot.
std::string replaceExtension(const std::string& name, const char* extension, bool keepDot) {
    size_t slash = name.find_last_of("/\\");
    size_t dot = name.rfind('.');
    // A dot in a folder name is no extension: "a.b/legend" gives an empty name, which readLines
    // refuses.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(0, keepDot ? dot + 1 : dot) + extension;
}

// Turns the one or two characters after "[Folie" into a layer number. A single digit or capital
// letter lands in one run from 1036: "0]" gives 48 + 988 = 1036, "9]" 1045, "A]" 65 + 981 = 1046.
// Two digits are taken as they stand, "12]" being 12. A leading letter counts in steps of 36 from
// 100: "A0" gives 100, "AB" 111, "B3" 139.
int spec_legendLayerNumber(const char* code) {
    unsigned char a = static_cast<unsigned char>(code[0]);
    unsigned char b = a ? static_cast<unsigned char>(code[1]) : 0;
    bool single = a && (b == 0 || b == ']');
    if (single) return std::isdigit(a) ? a + 988 : a + 981;
    if (std::isdigit(a)) return std::atoi(code);
    return (a - 'A') * 36 + 100 + (std::isdigit(b) ? b - '0' : b - 55);
}

void spec_loadLegendAttributes(const std::string& legend, const std::string& attributeFile, LegendTable& table) {
    std::vector<std::string> lines;
    // The file named by the legend is looked for beside it; failing that, the legend's own name
    // with the extension INI is tried. When neither opens, the table keeps what it held.
    if (!readLines(folderOf(legend) + attributeFile, lines) && !readLines(replaceExtension(legend, "INI", true), lines))
        return;
    enum { None, Colours, Widths } section = None;
    for (const std::string& line : lines) {
        if (line[0] == '[') {
            // The umlaut matches because readLines has already turned the line into UTF-8.
            section = startsWith(line, "[Farbenliste]") ? Colours : startsWith(line, "[Stärkenliste]") ? Widths : None;
            continue;
        }
        if (section == Colours && startsWith(line, "FNR")) {
            int n = -1, r = 0, g = 0, b = 0;
            char name[1001] = "";
            // Four fields are enough, so a colour without a name is accepted. "FNR3=255 0 0 Rot"
            // sets entry 3 to red; numbers outside 0 to 64 are dropped before they can index the
            // array.
            if (std::sscanf(line.c_str() + 3, "%d=%d %d %d %1000[^\n]", &n, &r, &g, &b, name) >= 4 && n >= 0 &&
                n <= 64)
                table.colours[n] = {r, g, b, name};
        } else if (section == Widths && startsWith(line, "ST")) {
            int n = -1, w = 0;
            if (std::sscanf(line.c_str() + 2, "%d=%d", &n, &w) == 2 && n >= 0 && n <= 16) table.widths[n] = w;
        }
    }
}

void spec_loadLegendPatterns(const std::string& legend, const std::string& attributeFile, LegendTable& table) {
    // Reset before the files are tried, so a theme without a pattern file does not keep the
    // patterns of an earlier one.
    table.patternCount = 0;
    std::vector<std::string> lines;
    std::string own = replaceExtension(attributeFile, ".LIN", false);
    if ((own.empty() || !readLines(folderOf(legend) + own, lines)) &&
        !readLines(replaceExtension(legend, "LIN", true), lines))
        return;
    bool patterns = false;
    int index = 0;
    for (const std::string& line : lines) {
        if (line[0] == '[') {
            patterns = startsWith(line, "[Musterarten]");
            continue;
        }
        if (!patterns || line.empty()) continue;
        // A line without a dot is the pattern count and restarts the rows; a line with a dot holds
        // the values of one pattern. Values therefore have to be written with a decimal point to
        // be recognised.
        if (line.find('.') == std::string::npos) {
            table.patternCount = std::atoi(line.c_str());
            index = 0;
            continue;
        }
        if (index >= 17) continue;
        float v[16];
        int n = std::sscanf(line.c_str(), "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2],
                            &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14],
                            &v[15]);
        // sscanf answers EOF, a negative number, for a line of blanks only.
        if (n < 0) n = 0;
        // Values are stored as whole numbers scaled by 2000, so 0.5 becomes 1000. At most 16 are
        // read, which fits the row of 17.
        for (int i = 0; i < n; ++i) table.patterns[index][i] = static_cast<int16_t>(static_cast<int>(v[i] * 2000));
        table.valueCounts[index] = n;
        ++index;
    }
}

void defineKey(WorkFile* ctx, const LegendTable& table, int key, int colourNumber, int width) {
    const LegendColour& c = table.colours[colourNumber];
    // Packed as 0xRRGGBB for the pattern entries; the command text below takes the three parts
    // separately.
    uint32_t colour = static_cast<uint32_t>(c.red) << 16 | static_cast<uint32_t>(c.green) << 8 |
                      static_cast<uint32_t>(c.blue);
    for (int signature = 1; signature <= 2; ++signature) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "DisplaySignatur RGB KEY/%d DKY/1-32000 DKA/1-32000 RED/%d GREEN/%d BLUE/%d SIZE/%d "
                      "SIGNATUR/%d",
                      key, c.red, c.green, c.blue, width, signature);
        CR_free(SYSdispatchBefehl(ctx, line));
        // Row 0 is skipped and row i is entered under number i + 2, so a count of 5 defines rows 1
        // to 4 as 3 to 6. The count comes straight from the file, hence the second limit to the
        // rows that exist.
        for (int i = 1; i < table.patternCount && i < 17; ++i) {
            double pattern[17];
            for (int k = 0; k < table.valueCounts[i]; ++k) pattern[k] = table.patterns[i][k];
            DBsignaturAddDrawingkeyEntry(ctx, signature, key, key, i + 2, i + 2, 0, colour,
                                         static_cast<int16_t>(width), 0, 0, 0, 0, table.valueCounts[i], pattern, 0, 0,
                                         0);
        }
    }
}

} // namespace

TERVALO_EXPORT CommandResult LoaderEBE(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    std::string legend = argv[0];
    std::vector<std::string> lines;
    if (!readLines(legend, lines)) return 2;
    std::vector<bool> defined(256 * 256, false);
    LegendTable table;
    // Index 0 is a placeholder, so that current == 0 can mean "no layer". Real layers get 1 to
    // 255, which keeps the highest key at 255 * 256 + 255 = 65535, the last entry of `defined`.
    std::vector<int> layers{-1};
    int current = 0;
    bool active = false;
    enum { None, Layer, Theme, Other } state = None;
    int element = 0, colourNumber = 0, widthNumber = 0;
    char kind = 0;
    for (const std::string& line : lines) {
        if (startsWith(line, "[Folie")) {
            int number = spec_legendLayerNumber(line.c_str() + 6);
            current = 0;
            // A layer number met again continues under its earlier index instead of getting a
            // second one.
            for (size_t i = 1; i < layers.size(); ++i)
                if (layers[i] == number) current = static_cast<int>(i);
            if (!current && layers.size() < 256) {
                layers.push_back(number);
                current = static_cast<int>(layers.size()) - 1;
            }
            active = current != 0;
            state = Layer;
            continue;
        }
        if (startsWith(line, "[Thema]")) {
            state = Theme;
            continue;
        }
        if (!line.empty() && line[0] == '[') {
            state = Other;
            continue;
        }
        if (state == Theme && startsWith(line, "ATTR=")) {
            std::string file = line.substr(5);
            // Keys are defined at once from the table as it stands, so the ATTR= line has to come
            // before the layers that use its colours, widths and patterns.
            spec_loadLegendAttributes(legend, file, table);
            spec_loadLegendPatterns(legend, file, table);
        } else if (state == Layer && startsWith(line, "FOLBEZ") && line.size() >= 8 &&
                   (line[7] == '+' || line[7] == '-')) {
            active = false;
            if (layers.size() > 1) layers.pop_back();
        } else if (state == Layer && startsWith(line, "EBE")) {
            char text[1001];
            std::sscanf(line.c_str() + 3, "%d=%d %d %c %1000s", &element, &colourNumber, &widthNumber, &kind, text);
            // An unknown colour falls back to number 1, whereas an unknown width further down
            // drops the line.
            if (colourNumber > 64 || colourNumber < 0) colourNumber = 1;
            if (!active || (kind != '#' && kind != '*') || element < 0 || element >= 256) continue;
            if (widthNumber < 0 || widthNumber > 16) continue;
            // Layer index 2 with element 5 gives key 517. The first definition of a key wins;
            // lines rejected above do not claim one.
            int key = current * 256 + element;
            if (defined[static_cast<size_t>(key)]) continue;
            defined[static_cast<size_t>(key)] = true;
            int w = table.widths[widthNumber];
            // A negative width is used as its absolute value, a positive one is multiplied by 12:
            // -5 gives 5, and 5 gives 60.
            w = w < 0 ? -w : w * 12;
            defineKey(ctx, table, key, colourNumber, w);
        }
    }
    std::string map;
    // The position in the list is the layer index, so the leading -1 has to stay: "-1,1046,12"
    // puts layer 1046 at index 1 and layer 12 at index 2.
    for (size_t i = 0; i < layers.size(); ++i) map += (i ? "," : "") + std::to_string(layers[i]);
    DBsetVariableText(ctx, "System.CGM.folie2key", map.c_str(), 2);
    return 0;
}
