/*
 * Builds a line of ESRI well-known text from a table row, and picks single facts back out of such
 * text. When writing, the row goes to prj_formatEsriWkt, whose result the caller must test for
 * empty before handing it to prj_writeFile. When reading, the text of prj_readFile goes to
 * prj_identify and prj_parameter, which search the string in place and build no tree. No state is
 * shared between calls.
 */
#include "prj_file.h"

#include "file_open.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tervalo::converters::shapeconv::format {

namespace {

// Names are put between double quotes without escaping, so a quote inside one would end it early.
// An empty name passes.
bool safeName(const std::string& s) {
    return s.find_first_of("\"\r\n[]") == std::string::npos;
}

// strtod must use up the whole text: "0.9996" passes, "0.9996 m" stops at the blank and fails.
bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return end && *end == 0;
}

} // namespace

// Columns are checked before any text is built, so the result is a whole line or nothing. PRJ_NAME
// is neither checked nor written.
std::string prj_formatEsriWkt(const std::vector<std::string>& c) {
    if (c.size() < PRJ_COLUMNS) return {};
    for (int i : {PRJ_PROJCS, PRJ_GEOGCS, PRJ_DATUM, PRJ_SPHEROID, PRJ_PRIMEM, PRJ_ANGULAR_UNIT,
                  PRJ_PROJECTION, PRJ_LINEAR_UNIT, PRJ_AUTHORITY})
        if (!safeName(c[i])) return {};
    for (int i : {PRJ_EPSG, PRJ_SEMI_MAJOR, PRJ_INV_FLATTENING, PRJ_PRIMEM_LON, PRJ_ANGULAR_FACTOR,
                  PRJ_FALSE_EASTING, PRJ_FALSE_NORTHING, PRJ_CENTRAL_MERIDIAN, PRJ_SCALE_FACTOR,
                  PRJ_LATITUDE_OF_ORIGIN, PRJ_LINEAR_FACTOR})
        if (!isNumber(c[i])) return {};
    std::string w;
    w += "PROJCS[";
    w += "\"" + c[PRJ_PROJCS] + "\",";
    w += "GEOGCS[";
    w += "\"" + c[PRJ_GEOGCS] + "\",";
    w += "DATUM[";
    w += "\"" + c[PRJ_DATUM] + "\",";
    w += "SPHEROID[\"" + c[PRJ_SPHEROID] + "\"," + c[PRJ_SEMI_MAJOR] + "," + c[PRJ_INV_FLATTENING] + "]";
    w += "],";
    w += "PRIMEM[\"" + c[PRJ_PRIMEM] + "\"," + c[PRJ_PRIMEM_LON] + "],";
    w += "UNIT[\"" + c[PRJ_ANGULAR_UNIT] + "\"," + c[PRJ_ANGULAR_FACTOR] + "]";
    // Closes GEOGCS. What follows belongs to PROJCS itself, the level at which prj_identify looks
    // for AUTHORITY.
    w += "],";
    w += "PROJECTION[\"" + c[PRJ_PROJECTION] + "\"],";
    w += "PARAMETER[\"False_Easting\"," + c[PRJ_FALSE_EASTING] + "],";
    w += "PARAMETER[\"False_Northing\"," + c[PRJ_FALSE_NORTHING] + "],";
    w += "PARAMETER[\"Central_Meridian\"," + c[PRJ_CENTRAL_MERIDIAN] + "],";
    w += "PARAMETER[\"Scale_Factor\"," + c[PRJ_SCALE_FACTOR] + "],";
    w += "PARAMETER[\"Latitude_Of_Origin\"," + c[PRJ_LATITUDE_OF_ORIGIN] + "],";
    w += "UNIT[\"" + c[PRJ_LINEAR_UNIT] + "\"," + c[PRJ_LINEAR_FACTOR] + "],";
    w += "AUTHORITY[\"" + c[PRJ_AUTHORITY] + "\"," + c[PRJ_EPSG] + "]";
    w += "]";
    return w;
}

std::string prj_pathFor(const std::string& shapePath) {
    // Below four characters the subtraction further down would wrap around. "roads.shp" becomes
    // "roads.prj".
    if (shapePath.size() <= 3) return shapePath + ".prj";
    return shapePath.substr(0, shapePath.size() - 4) + ".prj";
}

CoordinateSystemKey prj_parseCoordinateSystemText(const std::string& text) {
    CoordinateSystemKey k;
    // The prefix is matched in any case, and trailing blanks go: "epsg::25832 " gives the key
    // "25832". What follows the prefix is not tested for digits.
    if (text.size() >= 5 && strncasecmp(text.c_str(), "EPSG:", 5) == 0) {
        std::size_t at = 5;
        if (at < text.size() && text[at] == ':') ++at;
        k.byCode = true;
        k.key = text.substr(at);
        while (!k.key.empty() && (k.key.back() == ' ' || k.key.back() == '\t'))
            k.key.pop_back();
        return k;
    }
    k.key = text;
    return k;
}

PrjIdentity prj_identify(const std::string& wkt) {
    PrjIdentity id;
    std::size_t at = wkt.find_first_not_of(" \t\r\n");
    if (at == std::string::npos || wkt.compare(at, 8, "PROJCS[\"") != 0) return id;
    std::size_t nameEnd = wkt.find('"', at + 8);
    if (nameEnd == std::string::npos) return id;
    id.projcs = wkt.substr(at + 8, nameEnd - at - 8);
    // The AUTHORITY directly inside PROJCS names the system; those deeper name its parts.
    int depth = 0;
    // Brackets and commas inside a quoted name must not change the depth or start a match.
    bool quoted = false;
    for (std::size_t i = at; i < wkt.size(); ++i) {
        char c = wkt[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '[') ++depth;
        if (c == ']' && --depth == 0) break;
        // With the comma at i, the ten characters of AUTHORITY[ end at i + 10, so its value begins
        // at i + 11. The code may be quoted or bare; prj_formatEsriWkt writes it bare.
        if (depth == 1 && c == ',' && wkt.compare(i + 1, 10, "AUTHORITY[") == 0) {
            std::size_t v = i + 11;
            if (wkt.compare(v, 7, "\"EPSG\",") != 0) continue;
            v += 7;
            if (v < wkt.size() && wkt[v] == '"') ++v;
            std::size_t e = v;
            while (e < wkt.size() && wkt[e] >= '0' && wkt[e] <= '9')
                ++e;
            if (e > v) id.epsg = wkt.substr(v, e - v);
        }
    }
    return id;
}

// Takes the first exact match, case and spacing included. On false, *value is left untouched.
bool prj_parameter(const std::string& wkt, const std::string& name, double* value) {
    std::string key = "PARAMETER[\"" + name + "\",";
    std::size_t at = wkt.find(key);
    if (at == std::string::npos) return false;
    const char* begin = wkt.c_str() + at + key.size();
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (end == begin) return false;
    *value = v;
    return true;
}

std::string prj_readFile(const std::string& path) {
    std::FILE* f = fopenRegular(path, "rb");
    if (!f) return {};
    std::string text(65536, '\0');
    std::size_t n = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    text.resize(n);
    return text;
}

bool prj_writeFile(const std::string& path, const std::string& wkt, FormatError* error) {
    std::FILE* f = fopenRegular(path, "w");
    bool ok = f && std::fwrite(wkt.data(), 1, wkt.size(), f) == wkt.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts too. It stands before
    // ok so that the file is closed even after a failed write.
    if (f) ok = (std::fclose(f) == 0) && ok;
    if (!ok && error) *error = makeError(ErrorCode::CreateFailed, path, -1, std::strerror(errno));
    return ok;
}

} // namespace tervalo::converters::shapeconv::format
