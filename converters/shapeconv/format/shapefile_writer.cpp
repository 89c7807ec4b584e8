#include "shapefile_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tervalo::converters::shapeconv::format {

namespace {

bool writeSmallFile(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return (std::fclose(f) == 0) && ok;
}

int dbfKind(FieldKind k) {
    switch (k) {
    case FieldKind::Text:
        return DBF_TEXT;
    case FieldKind::Integer:
        return DBF_INTEGER;
    case FieldKind::Double:
        return DBF_DOUBLE;
    case FieldKind::Date:
        return DBF_DATE;
    case FieldKind::Logical:
        return DBF_LOGICAL;
    }
    return DBF_TEXT;
}

bool isPolygonType(int t) {
    return t == SHPT_POLYGON || t == SHPT_POLYGONZ || t == SHPT_POLYGONM;
}

} // namespace

ShapefileWriter::~ShapefileWriter() {
    if (shp_ || dbf_) close();
}

FormatError ShapefileWriter::create(const std::string& path, int shapeType,
                                    const std::vector<FieldDef>& fields, const WriterOptions& options) {
    if (shp_ || dbf_) close();
    options_ = options;
    shapeType_ = shapeType;
    count_ = 0;
    truncated_ = 0;
    path_ = dbf_stripExtension(path);
    if (!shp_isKnownType(shapeType))
        return makeError(ErrorCode::UnknownShapeType, path_ + ".shp", -1,
                         "shape type " + std::to_string(shapeType));
    int code = options.code;
    if (options.codePage >= 0)
        codePage_ = options.codePage;
    else if (code == CODEPAGE_UTF8 || code == 0)
        codePage_ = code == 0 ? 0 : CODEPAGE_UTF8;
    else
        codePage_ = dbf_codePageOfLanguage(code);
    if (code != 0 && codePage_ == 0 && options.codePage < 0)
        return makeError(ErrorCode::UnknownCodePage, path_ + ".dbf", -1,
                         "language driver " + std::to_string(code));
    std::string why;
    codec_ = TextCodec::create(codePage_, &why);
    if (!codec_) return makeError(ErrorCode::UnknownCodePage, path_ + ".dbf", -1, why);

    FormatError err;
    shp_ = shp_createShapeFile(path_ + ".shp", shapeType, &err);
    if (!shp_) return err;
    dbf_ = dbf_createTable(path_ + ".dbf", &err);
    if (!dbf_) {
        shp_closeShapeFile(shp_);
        shp_ = nullptr;
        return err;
    }
    // A table that gets no record keeps the language driver too.
    dbf_->closingCode = options.code;
    fields_ = fields;
    // A table needs one field to hold records; other readers expect one named FID.
    if (fields_.empty()) fields_.push_back(FieldDef{"FID", FieldKind::Integer, 10, 0});
    for (auto& f : fields_) {
        std::string stored;
        bool cut = false;
        if (!codec_->fromUtf8(f.name, 10, stored, &cut))
            return makeError(ErrorCode::ConversionFailed, dbf_->path, -1, "field name " + f.name);
        int decimals = f.kind == FieldKind::Double ? f.decimals : 0;
        if (dbf_addField(dbf_, stored.c_str(), dbfKind(f.kind), f.width, decimals) < 0) return dbf_->error;
    }
    int cpgPage = codePage_ == 0 ? CODEPAGE_UTF8 : codePage_;
    std::string cpg = options.keepCpg ? options.cpgText : cpgTextOfCodePage(cpgPage) + "\n";
    if (options.writeCpg && !cpg.empty() && !writeSmallFile(path_ + ".cpg", cpg))
        return makeError(ErrorCode::CreateFailed, path_ + ".cpg", -1, std::strerror(errno));
    if (!options.prjText.empty() && !writeSmallFile(path_ + ".prj", options.prjText))
        return makeError(ErrorCode::CreateFailed, path_ + ".prj", -1, std::strerror(errno));
    return {};
}

std::vector<std::string> ShapefileWriter::storedFieldNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < dbf_fieldCount(dbf_); ++i) {
        char n[12];
        dbf_fieldInfo(dbf_, i, n, nullptr, nullptr);
        names.emplace_back(n);
    }
    return names;
}

FormatError ShapefileWriter::write(const Feature& feature) {
    if (!shp_ || !dbf_) return makeError(ErrorCode::WriteFailed, path_ + ".shp", count_, "writer not open");
    const Geometry& g = feature.geometry;
    if (!g.isNull() && g.shapeType != shapeType_)
        return makeError(ErrorCode::BadGeometry, path_ + ".shp", count_,
                         "geometry of type " + std::to_string(g.shapeType) + " for a file of type " +
                             std::to_string(shapeType_));
    ShapeRecord& r = record_;
    r.shapeType = g.isNull() ? SHPT_NULL : shapeType_;
    r.partStarts.clear();
    r.partTypes.clear();
    r.x.clear();
    r.y.clear();
    r.z.clear();
    r.m.clear();
    if (!g.isNull()) {
        bool polygon = isPolygonType(shapeType_);
        for (const Part& p : g.parts) {
            if (p.vertices.empty()) continue;
            if (shp_isPoint(shapeType_) && (g.parts.size() != 1 || p.vertices.size() != 1))
                return makeError(ErrorCode::BadGeometry, path_ + ".shp", count_,
                                 "a point needs exactly one vertex");
            // Closing makes a ring of two points the three vertices of a ring there and back.
            bool closes = polygon && options_.orientRings && p.vertices.size() == 2 &&
                          (p.vertices[0].x != p.vertices[1].x || p.vertices[0].y != p.vertices[1].y);
            if (polygon && p.vertices.size() < 3 && !closes)
                return makeError(ErrorCode::BadGeometry, path_ + ".shp", count_,
                                 "a ring needs three vertices");
            r.partStarts.push_back(r.vertexCount());
            r.partTypes.push_back(p.partType);
            std::size_t from = r.x.size();
            for (const Vertex& v : p.vertices) {
                r.x.push_back(v.x);
                r.y.push_back(v.y);
                r.z.push_back(v.z);
                r.m.push_back(v.m);
            }
            if (polygon && options_.orientRings) {
                const Vertex& a = p.vertices.front();
                const Vertex& b = p.vertices.back();
                if (a.x != b.x || a.y != b.y) {
                    r.x.push_back(a.x);
                    r.y.push_back(a.y);
                    r.z.push_back(a.z);
                    r.m.push_back(a.m);
                }
                if (p.role != RingRole::None) {
                    // Shapefile rings: outer clockwise, holes counter-clockwise.
                    double area = 0;
                    double x0 = r.x[from], y0 = r.y[from];
                    for (std::size_t i = from + 1; i + 1 < r.x.size(); ++i)
                        area += (r.x[i] - x0) * (r.y[i + 1] - y0) - (r.x[i + 1] - x0) * (r.y[i] - y0);
                    bool clockwise = area < 0;
                    if (clockwise != (p.role == RingRole::Outer)) {
                        std::reverse(r.x.begin() + from, r.x.end());
                        std::reverse(r.y.begin() + from, r.y.end());
                        std::reverse(r.z.begin() + from, r.z.end());
                        std::reverse(r.m.begin() + from, r.m.end());
                    }
                }
            }
        }
        if (r.x.empty()) r.shapeType = SHPT_NULL;
        if (!shp_hasParts(shapeType_)) {
            r.partStarts.clear();
            r.partTypes.clear();
        }
    }
    if (shp_writeRecord(shp_, -1, r) < 0) return shp_->error;

    int rec = count_++;
    int code = options_.code;
    FormatError valueError;
    std::size_t nf = fields_.size();
    for (std::size_t i = 0; i < nf; ++i) {
        int fi = static_cast<int>(i);
        static const FieldValue none;
        const FieldValue& v = i < feature.values.size() ? feature.values[i] : none;
        char letter = dbf_fieldLetter(dbf_, fi);
        bool numeric = letter == 'N' || letter == 'F';
        int ok = 1;
        switch (v.type) {
        case FieldValue::Type::Null:
            ok = dbf_writeText(dbf_, rec, fi, "", code, nullptr);
            break;
        case FieldValue::Type::Integer:
            ok = dbf_writeInteger64(dbf_, rec, fi, &v.integer, code, nullptr);
            break;
        case FieldValue::Type::Double:
            ok = dbf_writeDouble(dbf_, rec, fi, &v.number, code, nullptr);
            break;
        case FieldValue::Type::Date: {
            char buf[64];
            long long d = v.integer;
            long long y = d / 10000 % 10000, m = d / 100 % 100, day = d % 100;
            if (d >= 0) {
                // "%04lld%02lld%02lld" digit by digit: the date columns of a big table add up.
                const long long digits[8] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10,
                                             m / 10,   m % 10,       day / 10,    day % 10};
                for (int k = 0; k < 8; ++k)
                    buf[k] = static_cast<char>('0' + digits[k]);
                buf[8] = 0;
            } else {
                std::snprintf(buf, sizeof buf, "%04lld%02lld%02lld", y, m, day);
            }
            ok = dbf_writeText(dbf_, rec, fi, buf, code, nullptr);
            break;
        }
        case FieldValue::Type::Logical:
            ok = dbf_writeText(dbf_, rec, fi, v.logical ? "T" : "F", code, nullptr);
            break;
        case FieldValue::Type::Text:
            if (numeric) {
                // A text going into a number field is the number it begins with.
                char* end = nullptr;
                double d = std::strtod(v.text.c_str(), &end);
                ok = end == v.text.c_str() ? dbf_writeText(dbf_, rec, fi, "", code, nullptr)
                                           : dbf_writeDouble(dbf_, rec, fi, &d, code, nullptr);
            } else {
                bool cut = false;
                int width = 0;
                dbf_fieldInfo(dbf_, fi, nullptr, &width, nullptr);
                if (!codec_->fromUtf8(v.text, static_cast<std::size_t>(width), bytes_, &cut)) {
                    ok = dbf_writeText(dbf_, rec, fi, "", code, nullptr);
                    if (!valueError)
                        valueError =
                            makeError(ErrorCode::ConversionFailed, dbf_->path, rec,
                                      "field " + fields_[i].name + ": text has no form in code page " +
                                          std::to_string(codePage_));
                    break;
                }
                if (cut) ++truncated_;
                ok = dbf_writeText(dbf_, rec, fi, bytes_.c_str(), code, nullptr);
            }
            break;
        }
        if (!ok) {
            if (dbf_->error.code == ErrorCode::ValueTooWide) {
                if (!valueError) valueError = dbf_->error;
            } else {
                return dbf_->error;
            }
        }
    }
    return valueError;
}

FormatError ShapefileWriter::close() {
    FormatError err, e2;
    if (shp_) shp_closeShapeFile(shp_, &err);
    if (dbf_ && !dbf_closeTable(dbf_, &e2) && !err) err = e2;
    shp_ = nullptr;
    dbf_ = nullptr;
    return err;
}

} // namespace tervalo::converters::shapeconv::format
