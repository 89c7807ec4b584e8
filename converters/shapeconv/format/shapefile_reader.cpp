/*
 * Turns shape records and table rows into features, the shape giving the geometry and the table
 * giving the attribute values. open() settles the shape type, the record count, the code page and
 * the field list once, and read() relies on them for each record: it decodes the shape into
 * record_, splits it into parts and then lets readValues() fill the attributes through
 * readValue(). The code page must be known before the fields are listed, as their names are
 * decoded with it. After an open() that fails, no file stays open. Attributes beyond the table's
 * last row come out null, while a table opened alone counts its own rows as features.
 */
#include "shapefile_reader.h"

#include "file_open.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace tervalo::converters::shapeconv::format {

// Signed area by summing the cross products of a triangle fan around the first vertex. Clockwise
// rings give a negative result: (0,0) (0,1) (1,1) (1,0) (0,0) adds -1, -1 and 0, which halves to
// -1. The closing vertex adds nothing, so a ring may come closed or open. read() takes the role of
// a ring from this sign.
double ringArea(const std::vector<Vertex>& r) {
    double a = 0;
    std::size_t n = r.size();
    if (n < 3) return 0;
    // Relative to the first vertex, so that large coordinates keep their precision.
    double x0 = r[0].x, y0 = r[0].y;
    for (std::size_t i = 1; i + 1 < n; ++i)
        a += (r[i].x - x0) * (r[i + 1].y - y0) - (r[i + 1].x - x0) * (r[i].y - y0);
    return a / 2;
}

// The limit is tested after the next block has been read, so the text can overshoot by part of a
// block and is cut at the end: with a limit of 256, a file of 300 bytes arrives in one block and
// is resized to 256. An empty file still answers true, with empty text.
bool readSmallFile(const std::string& path, std::string& out, std::size_t limit, bool* notRegular) {
    std::FILE* f = fopenRegular(path, "rb", notRegular);
    if (!f) return false;
    out.clear();
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out.size() < limit)
        out.append(buf, n);
    std::fclose(f);
    if (out.size() > limit) out.resize(limit);
    return true;
}

ShapefileReader::~ShapefileReader() {
    close();
}

// Both pointers are nulled after closing, so a second call, or the destructor after an explicit
// close, finds nothing left to do. The paths, the code page and the side file texts keep their
// last values, which lets open() still name a path in an error once it has closed.
void ShapefileReader::close() {
    if (shp_) shp_closeShapeFile(shp_);
    if (dbf_) dbf_closeTable(dbf_);
    shp_ = nullptr;
    dbf_ = nullptr;
    codec_.reset();
    fields_.clear();
    letters_.clear();
    count_ = 0;
}

void ShapefileReader::bounds(double min[4], double max[4]) const {
    // Zeroed first, so that an entry shp_getInfo leaves alone reads as 0 and not as whatever the
    // caller's array held.
    for (int k = 0; k < 4; ++k)
        min[k] = max[k] = 0;
    shp_getInfo(shp_, nullptr, nullptr, min, max);
}

// Every failure past the first opened file goes through close() before it returns, so the caller
// gets either a reader ready for read() or one without open files. Opening again on the same
// object is allowed, since the first step drops the previous files.
FormatError ShapefileReader::open(const std::string& path, const ReaderOptions& options) {
    close();
    FormatError err;
    // A ".dbf" named itself is a table without shapes (a DBF-only layer): records without geometry.
    tableOnly_ = path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".dbf") == 0;
    if (tableOnly_) {
        shpPath_ = path;
        shapeType_ = SHPT_NULL;
    } else {
        shp_ = shp_openShapeFile(path, "rb", &err);
        if (!shp_) return err;
        shpPath_ = shp_->path;
        shapeType_ = shp_->shapeType;
        count_ = shp_->recordCount;
    }
    if (!shp_isKnownType(shapeType_)) {
        FormatError e =
            makeError(ErrorCode::UnknownShapeType, shpPath_, -1, "shape type " + std::to_string(shapeType_));
        close();
        return e;
    }
    std::string base = dbf_stripExtension(shpPath_);
    std::string tablePath = options.dbfPath.empty() ? base : options.dbfPath;
    dbf_ = dbf_openTable(tablePath, "rb", &err);
    // Without shapes the rows of the table are the features, so its record count stands in for
    // that of the shape file.
    if (tableOnly_ && dbf_) count_ = dbf_->recordCount;
    if (!dbf_) {
        // A table that cannot be opened is tolerated only beside a shape file and only when the
        // caller does not require it. With another error code, such as for a table that opens but
        // is not accepted, the whole open fails, so that attributes do not vanish silently.
        if (err.code != ErrorCode::OpenFailed || options.requireTable || tableOnly_) {
            close();
            return err;
        }
        dbfPath_.clear();
    } else {
        dbfPath_ = dbf_->path;
    }

    // Code page: forced, else the ".cpg" file when it names one we know (GDAL reads it first), else the
    // language driver, else undeclared.
    int cp = options.codePage;
    std::string cpgText;
    std::string tableBase = dbf_ ? dbf_stripExtension(dbfPath_) : base;
    // A side file that is no regular file (a FIFO, a device) is refused by name: reading it would wait.
    auto side = [&](const std::string& stem, const char* lower, const char* upper, std::string& text,
                    std::size_t limit, FormatError& refused) {
        bool odd = false;
        if (readSmallFile(stem + lower, text, limit, &odd)) return true;
        if (odd) {
            refused = makeError(ErrorCode::NotRegular, stem + lower, -1, kNotRegularDetail);
            return false;
        }
        if (readSmallFile(stem + upper, text, limit, &odd)) return true;
        if (odd) refused = makeError(ErrorCode::NotRegular, stem + upper, -1, kNotRegularDetail);
        return false;
    };
    FormatError refused;
    bool haveCpg = side(tableBase, ".cpg", ".CPG", cpgText, 256, refused);
    if (!haveCpg && !refused) {
        // The same check for the ".prj" before anything else reads it.
        std::string ignored;
        side(base, ".prj", ".PRJ", ignored, 1 << 16, refused);
    }
    if (refused) {
        close();
        return refused;
    }
    hasCpg_ = haveCpg;
    cpgText_ = haveCpg ? cpgText : std::string();
    languageDriver_ = dbf_ ? dbf_->languageDriver : -1;
    // A ".cpg" text that names no known page is an error only when the language driver gives no
    // page either; with a known driver the driver decides. With driver 0 and no ".cpg" text, cp
    // stays at -1 and becomes 0 below. A forced page skips all of this.
    if (cp < 0 && dbf_) {
        int fromCpg = haveCpg ? codePageFromCpgText(cpgText) : 0;
        int ldid = dbf_->languageDriver;
        int fromLdid = ldid != 0 ? dbf_codePageOfLanguage(ldid) : 0;
        if (fromCpg != 0) {
            cp = fromCpg;
        } else if (fromLdid != 0) {
            cp = fromLdid;
        } else if (haveCpg && cpgText.find_first_not_of(" \t\r\n") != std::string::npos) {
            // An empty ".cpg" names none: the language driver decides, as for a table without one.
            FormatError e = makeError(ErrorCode::UnknownCodePage, tableBase + ".cpg", -1,
                                      "\"" + cpgText.substr(0, 40) + "\" names no code page");
            close();
            return e;
        } else if (ldid != 0) {
            FormatError e = makeError(ErrorCode::UnknownCodePage, dbfPath_, -1,
                                      "language driver " + std::to_string(ldid) + " names no code page");
            close();
            return e;
        }
    }
    // 0 stands for "undeclared" from here on; textsAreUtf8() tests for exactly this value.
    if (cp < 0) cp = 0;
    std::string why;
    codec_ = TextCodec::create(cp, &why);
    if (!codec_) {
        FormatError e =
            makeError(ErrorCode::UnknownCodePage, dbfPath_.empty() ? shpPath_ : dbfPath_, -1, why);
        close();
        return e;
    }
    codePage_ = cp;

    if (dbf_) {
        // For a table opened alone this compares the count with itself, so it comes out false.
        tableCountDiffers_ = dbf_->recordCount != count_;
        for (int i = 0; i < dbf_fieldCount(dbf_); ++i) {
            char name[12];
            int width = 0, decimals = 0;
            dbf_fieldInfo(dbf_, i, name, &width, &decimals);
            char letter = dbf_fieldLetter(dbf_, i);
            FieldDef d;
            // A name the codec cannot decode is kept with its raw bytes, so a bad field name does
            // not stop the whole table from being read.
            if (!codec_->toUtf8(name, d.name)) d.name = name;
            d.width = width;
            d.decimals = decimals;
            switch (letter) {
            case 'N':
            case 'F':
                // The decimals decide, not the type letter: an 'N' or 'F' field with 0 decimals is
                // read as a 64-bit integer, one with 2 decimals as a double.
                d.kind = decimals > 0 ? FieldKind::Double : FieldKind::Integer;
                break;
            case 'D':
                d.kind = FieldKind::Date;
                break;
            case 'L':
                d.kind = FieldKind::Logical;
                break;
            default:
                // Any other type letter is read as text, with its decimals dropped because they
                // have no meaning there.
                d.kind = FieldKind::Text;
                d.decimals = 0;
                break;
            }
            fields_.push_back(std::move(d));
            letters_.push_back(letter);
        }
    }
    FormatError prjRefused;
    if (!side(base, ".prj", ".PRJ", prj_, 1 << 16, prjRefused)) prj_.clear();
    if (prjRefused) {
        close();
        return prjRefused;
    }
    return {};
}

bool ShapefileReader::textsAreUtf8() {
    // With a declared code page there is nothing to find out, so the scan is skipped. Otherwise it
    // may read every text field of every row, stopping at the first value that is not valid UTF-8.
    if (!dbf_ || codePage_ != 0) return true;
    for (int r = 0; r < dbf_->recordCount; ++r)
        for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
            if (fields_[i].kind != FieldKind::Text) continue;
            const char* s = dbf_readText(dbf_, r, i);
            if (s && !isValidUtf8(s)) return false;
        }
    return true;
}

// The same Feature can be passed again for each record: its id, geometry and values are reset
// before anything can fail. record_ keeps the decoded shape for lastRecord() until the next call.
FormatError ShapefileReader::read(int index, Feature& out) {
    out.id = index;
    out.geometry.shapeType = 0;
    out.geometry.parts.clear();
    out.values.clear();
    if (tableOnly_) {
        if (!dbf_) return makeError(ErrorCode::OpenFailed, shpPath_, index, "not open");
        if (index < 0 || index >= count_)
            return makeError(ErrorCode::RecordOutOfRange, shpPath_, index,
                             "table has " + std::to_string(count_) + " records");
        return readValues(index, out);
    }
    if (!shp_) return makeError(ErrorCode::OpenFailed, shpPath_, index, "not open");
    if (!shp_readRecord(shp_, index, record_)) return shp_->error;
    const ShapeRecord& r = record_;
    int type = r.shapeType;
    // A null record may stand in a file of any type, so only records with a shape must match the
    // type of the file.
    if (type != SHPT_NULL) {
        if (!shp_isKnownType(type))
            return makeError(ErrorCode::UnknownShapeType, shpPath_, index,
                             "shape type " + std::to_string(type));
        if (type != shapeType_)
            return makeError(ErrorCode::BadGeometry, shpPath_, index,
                             "record of type " + std::to_string(type) + " in a file of type " +
                                 std::to_string(shapeType_));
    }
    Geometry& g = out.geometry;
    g.shapeType = type;
    int n = r.vertexCount();
    // Takes z and m for every type, so a decoded record must hold all four arrays at the full
    // vertex count, even for a plain 2D shape.
    auto vertex = [&](int i) { return Vertex{r.x[i], r.y[i], r.z[i], r.m[i]}; };
    if (type != SHPT_NULL && n > 0) {
        // Points and multipoints have no part list, so all their vertices go into a single part.
        if (!shp_hasParts(type)) {
            Part p;
            p.vertices.reserve(n);
            for (int i = 0; i < n; ++i)
                p.vertices.push_back(vertex(i));
            g.parts.push_back(std::move(p));
        } else {
            int np = r.partCount();
            g.parts.resize(np);
            for (int k = 0; k < np; ++k) {
                int from = r.partStarts[k];
                // A part ends where the next one starts, and the last ends with the vertices:
                // starts 0 and 5 with 9 vertices give 0 to 4 and 5 to 8.
                int to = k + 1 < np ? r.partStarts[k + 1] : n;
                Part& p = g.parts[k];
                p.partType = r.partTypes[k];
                p.vertices.reserve(to - from);
                for (int i = from; i < to; ++i)
                    p.vertices.push_back(vertex(i));
                if (type == SHPT_POLYGON || type == SHPT_POLYGONZ || type == SHPT_POLYGONM)
                    p.role = ringArea(p.vertices) < 0 ? RingRole::Outer : RingRole::Inner;
            }
        }
    } else {
        // A record of a real type without vertices is handed on as a null shape, so callers have
        // one kind of empty geometry to handle.
        g.shapeType = SHPT_NULL;
    }
    return readValues(index, out);
}

FormatError ShapefileReader::readValues(int index, Feature& out) {
    int nf = static_cast<int>(fields_.size());
    // Sized before the check on the row, so the caller finds one value per field even when the
    // table ends before this record.
    out.values.resize(nf);
    if (!dbf_ || index >= dbf_->recordCount) return {};
    for (int i = 0; i < nf; ++i) {
        FormatError e = readValue(index, i, out.values[i]);
        if (e) return e;
    }
    return {};
}

FormatError ShapefileReader::readValue(int index, int i, FieldValue& v) {
    // Reset first, so that each early return or break below leaves a null value and nothing of the
    // previous record.
    v = FieldValue();
    if (!dbf_ || index >= dbf_->recordCount || i < 0 || i >= static_cast<int>(fields_.size())) return {};
    {
        const char* s = dbf_readText(dbf_, index, i);
        if (!s) return dbf_->error;
        if (!*s) return {};
        switch (fields_[i].kind) {
        case FieldKind::Text:
            if (!codec_->toUtf8(s, v.text))
                return makeError(ErrorCode::ConversionFailed, dbfPath_, index,
                                 "field " + fields_[i].name + " is not valid in code page " +
                                     std::to_string(codePage_));
            v.type = FieldValue::Type::Text;
            break;
        case FieldKind::Integer:
        case FieldKind::Double: {
            std::size_t len = std::strlen(s);
            if (std::strspn(s, "*") == len) break; // overflow marks of other writers
            const bool integer = fields_[i].kind == FieldKind::Integer;
            // from_chars when it takes the whole field (the common case, and the same value); strtod's rules
            // for everything else.
            long long ll = 0;
            double d = 0;
            bool whole;
            if (integer) {
                // Digits beyond 64 bits are no whole read: from_chars leaves ll at 0 for them.
                auto r = std::from_chars(s, s + len, ll);
                whole = r.ptr == s + len && r.ec == std::errc();
            } else {
                whole = std::from_chars(s, s + len, d).ptr == s + len;
            }
            // Here the text was taken whole as an integer. A text such as "+5" or "12.0" is not,
            // since from_chars stops at the plus or the point; strtod and strtoll then give 5 and
            // 12.
            if (whole && integer) {
                d = static_cast<double>(ll);
            } else if (!whole) {
                char* end = nullptr;
                d = std::strtod(s, &end);
                if (end == s) break; // no number: null, as GDAL reads it
                // Beyond 64 bits strtoll gives the nearest end of the range; the double of such digits
                // has no long long at all.
                ll = std::strtoll(s, nullptr, 10);
            }
            // The digits are kept beside the number as they stand in the field, since a double
            // cannot reproduce each decimal text.
            v.text.assign(s, len);
            v.number = d;
            if (integer) {
                v.type = FieldValue::Type::Integer;
                v.integer = ll;
            } else {
                v.type = FieldValue::Type::Double;
            }
            break;
        }
        case FieldKind::Date: {
            int y = 0, m = 0, d = 0;
            // A date that does not parse, or one with year 0, stays null and is no error.
            if (dbf_dateDigits(s, &y, &m, &d) && y > 0) {
                v = FieldValue::ofDate(y, m, d);
                v.text = s;
            }
            break;
        }
        case FieldKind::Logical:
            // The first character decides, and others such as '?' leave the value null. The empty
            // text has already returned above; its terminating zero would be found by strchr in
            // any list of letters.
            if (std::strchr("TtYy", *s))
                v = FieldValue::ofLogical(true);
            else if (std::strchr("FfNn", *s))
                v = FieldValue::ofLogical(false);
            break;
        }
    }
    return {};
}

} // namespace tervalo::converters::shapeconv::format
