/*
 * Writes features as a shape file with its table and side files, either from scratch or as a
 * write-back based on an open source reader. create() comes first and fixes the code page, the
 * layout and the files; after it each write() or copy() appends one shape and one row, and close()
 * finishes the headers. With a source, shapes and fields that did not change are carried over as
 * bytes, and only the differing fields are encoded again. count_ numbers the next record for
 * shapes and rows alike, so both must be appended in step. identical_ follows whether the output
 * still repeats the source record for record.
 */
#include "shapefile_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "file_open.h"
#include "import_rules.h"
#include "shapefile_reader.h"

namespace tervalo::converters::shapeconv::format {

namespace {

// The result of fclose counts as well, because buffered bytes may reach the disk only there and a
// full disk shows up that late. The file is closed even after a short write.
bool writeSmallFile(const std::string& path, const std::string& text) {
    std::FILE* f = fopenRegular(path, "wb");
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
    // Reached only by a value outside the enumeration, which is stored as text.
    return DBF_TEXT;
}

bool isPolygonType(int t) {
    return t == SHPT_POLYGON || t == SHPT_POLYGONZ || t == SHPT_POLYGONM;
}

// Empty text counts as null because the table cannot tell them apart: a blank field is read back
// as null.
bool isNullValue(const FieldValue& v) {
    return v.type == FieldValue::Type::Null || (v.type == FieldValue::Type::Text && v.text.empty());
}

// Whether a value is the one a field of that type letter holds as `stored` (read as the reader reads it):
// then the field's bytes stay as they are.
bool sameValue(const FieldValue& stored, const FieldValue& v, char letter) {
    // Null equals only null, and past this test both values hold something, which the cases below
    // rely on.
    bool storedNull = stored.type == FieldValue::Type::Null;
    if (storedNull || isNullValue(v)) return storedNull && isNullValue(v);
    using T = FieldValue::Type;
    switch (letter) {
    case 'N':
    case 'F': {
        if (stored.type != T::Integer && stored.type != T::Double) return false;
        // Two integers are compared as 64-bit numbers, since doubles would merge neighbours:
        // 9007199254740992 and 9007199254740993 become the same double.
        if (v.type == T::Integer)
            return stored.type == T::Integer ? stored.integer == v.integer
                                             : stored.number == static_cast<double>(v.integer);
        double d = v.number;
        if (v.type == T::Text) {
            char* end = nullptr;
            // Reads the text as encodeValues() does when it writes one into a number field, by the
            // number it begins with. "12 m" therefore equals a stored 12, and the field keeps its
            // bytes.
            d = std::strtod(v.text.c_str(), &end);
            if (end == v.text.c_str()) return false;
        } else if (v.type != T::Double) {
            return false;
        }
        // The tolerance is relative above 1 and absolute below: 1e-6 allows a difference of 1e-6
        // at 0.5 and of 0.002 at 2000.
        if (v.tolerance > 0) return std::fabs(stored.number - d) <= v.tolerance * std::max(1.0, std::fabs(d));
        return stored.number == d;
    }
    case 'D':
        if (stored.type != T::Date) return false;
        // Dates are compared as year, month and day packed into one number, the form
        // encodeValues() takes apart again.
        if (v.type == T::Date) return stored.integer == v.integer;
        return v.type == T::Text && v.text == stored.text;
    case 'L': {
        if (stored.type != T::Logical) return false;
        if (v.type == T::Logical) return v.logical == stored.logical;
        if (v.type != T::Text) return false;
        // The text has at least one character here, because an empty one counted as null above.
        char c = v.text[0];
        bool t = std::strchr("TtYy", c) != nullptr, f = std::strchr("FfNn", c) != nullptr;
        // Only a single known letter can match. A longer word such as "True" is treated as a
        // change even where the stored value is true.
        return v.text.size() == 1 && (t || f) && t == stored.logical;
    }
    default:
        return stored.type == T::Text && v.type == T::Text && stored.text == v.text;
    }
}

// The vertex positions of two rings meet (one written back after a transformation there and back).
bool samePosition(double ax, double ay, double bx, double by) {
    // The absolute limit of 1e-7 holds up to coordinates of 100000; beyond that the limit grows
    // with the value, to 5e-6 at 5000000, as the rounding of large coordinates does.
    auto near = [](double a, double b) { return std::fabs(a - b) <= std::max(1e-7, 1e-12 * std::fabs(a)); };
    return near(ax, bx) && near(ay, by);
}

} // namespace

ShapefileWriter::~ShapefileWriter() {
    // The error that close() returns is lost here, so a caller who wants to know whether the files
    // were finished must call close() itself.
    if (shp_ || dbf_) close();
}

// The steps build on each other: the codec comes before the field names it encodes, and the shape
// file before the table. When create() fails, files it has opened so far may still be open;
// close() or the destructor ends them.
FormatError ShapefileWriter::create(const std::string& path, int shapeType,
                                    const std::vector<FieldDef>& fields, const WriterOptions& options) {
    if (shp_ || dbf_) close();
    options_ = options;
    shapeType_ = shapeType;
    count_ = 0;
    truncated_ = 0;
    identical_ = true;
    path_ = dbf_stripExtension(path);
    if (!shp_isKnownType(shapeType))
        return makeError(ErrorCode::UnknownShapeType, path_ + ".shp", -1,
                         "shape type " + std::to_string(shapeType));
    int code = options.code;
    // A page given by the caller wins over the code. Otherwise code 0 means undeclared,
    // CODEPAGE_UTF8 stands for itself, and another code is looked up as a language driver.
    if (options.codePage >= 0)
        codePage_ = options.codePage;
    else if (code == CODEPAGE_UTF8 || code == 0)
        codePage_ = code == 0 ? 0 : CODEPAGE_UTF8;
    else
        codePage_ = dbf_codePageOfLanguage(code);
    // A code without a known page is refused, because the texts could not be encoded to match it.
    // With a page forced by the caller the code is just passed on.
    if (code != 0 && codePage_ == 0 && options.codePage < 0)
        return makeError(ErrorCode::UnknownCodePage, path_ + ".dbf", -1,
                         "language driver " + std::to_string(code));
    std::string why;
    codec_ = TextCodec::create(codePage_, &why);
    if (!codec_) return makeError(ErrorCode::UnknownCodePage, path_ + ".dbf", -1, why);

    FormatError err;
    ShapefileReader* source = options.source;
    DbfTable* sourceTable = source ? source->table() : nullptr;
    if (!options.tableOnly) {
        shp_ = shp_createShapeFile(path_ + ".shp", shapeType, &err);
        if (!shp_) return err;
        if (ShapeFile* from = source ? source->shapeFile() : nullptr; from && shp_hasZ(shapeType)) {
            // Z records carry measures as the source's do: the first record with a shape tells.
            for (int i = 0; i < from->recordCount; ++i) {
                // An unreadable source record ends the search without an error, and zMeasures
                // keeps its -1, as it does when the source holds nothing but null shapes.
                if (!shp_readRecord(from, i, sourceShape_)) break;
                if (sourceShape_.shapeType == SHPT_NULL) continue;
                shp_->zMeasures = sourceShape_.hasM ? 1 : 0;
                break;
            }
        }
    }
    fields_ = fields;
    // Two ways to make the table: from the header of the source with a patched layout, or new with
    // fields added one by one further down.
    if (sourceTable) {
        std::vector<DbfPatchField> layout;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            DbfPatchField f;
            // A field past the end of sourceFields counts as new.
            f.sourceField = i < options.sourceFields.size() ? options.sourceFields[i] : -1;
            f.width = fields_[i].width;
            // A field that comes from the source hands over only its index and width; name, kind
            // and decimals are worked out just for new ones.
            if (f.sourceField < 0) {
                bool cut = false;
                // A stored field name has room for 10 bytes. A longer one is shortened without an
                // error, and storedFieldNames() tells what became of it.
                if (!codec_->fromUtf8(fields_[i].name, 10, f.name, &cut))
                    return makeError(ErrorCode::ConversionFailed, path_ + ".dbf", -1,
                                     "field name " + fields_[i].name);
                f.kind = dbfKind(fields_[i].kind);
                f.decimals = fields_[i].kind == FieldKind::Double ? fields_[i].decimals : 0;
            }
            layout.push_back(std::move(f));
        }
        // True when the fields are those of the source in number, order and width.
        // sourceTableRecord() can then copy a row in one piece; a single widened field, or two
        // swapped ones, already needs the copy field by field.
        sameLayout_ = layout.size() == static_cast<std::size_t>(dbf_fieldCount(sourceTable));
        for (std::size_t i = 0; i < layout.size() && sameLayout_; ++i)
            sameLayout_ = layout[i].sourceField == static_cast<int>(i) &&
                          layout[i].width == sourceTable->fieldWidths[i];
        dbf_ = dbf_createPatchTable(path_ + ".dbf", sourceTable, layout, &err);
        if (dbf_) {
            dbf_->endMark = dbf_hasEndMark(sourceTable);
            dbf_->keepDigits = true;
        }
    } else {
        dbf_ = dbf_createTable(path_ + ".dbf", &err);
    }
    if (!dbf_) {
        // The shape file is already open at this point and is closed here, so that the writer
        // counts as not open after a failed table.
        if (shp_) shp_closeShapeFile(shp_);
        shp_ = nullptr;
        return err;
    }
    if (!sourceTable) {
        // A table that gets no record keeps the language driver too.
        dbf_->closingCode = options.code;
        // A table needs one field to hold records; other readers expect one named FID. (A table written back
        // in place of one without fields stays without: it is made from the source's header above.)
        if (fields_.empty()) fields_.push_back(FieldDef{"FID", FieldKind::Integer, 10, 0});
        for (auto& f : fields_) {
            std::string stored;
            bool cut = false;
            if (!codec_->fromUtf8(f.name, 10, stored, &cut))
                return makeError(ErrorCode::ConversionFailed, dbf_->path, -1, "field name " + f.name);
            int decimals = f.kind == FieldKind::Double ? f.decimals : 0;
            if (dbf_addField(dbf_, stored.c_str(), dbfKind(f.kind), f.width, decimals) < 0)
                return dbf_->error;
        }
    }
    // With no page declared, a ".cpg" written here names UTF-8.
    int cpgPage = codePage_ == 0 ? CODEPAGE_UTF8 : codePage_;
    std::string cpg = options.keepCpg ? options.cpgText : cpgTextOfCodePage(cpgPage) + "\n";
    // Empty text normally means that no ".cpg" is written. The exception is a kept one that was
    // itself empty, which emptyCpg asks to have back as an empty file.
    bool writeCpg = options.writeCpg && (!cpg.empty() || (options.keepCpg && options.emptyCpg));
    if (writeCpg && !writeSmallFile(path_ + ".cpg", cpg))
        return makeError(ErrorCode::CreateFailed, path_ + ".cpg", -1, std::strerror(errno));
    if (!options.prjText.empty() && !writeSmallFile(path_ + ".prj", options.prjText))
        return makeError(ErrorCode::CreateFailed, path_ + ".prj", -1, std::strerror(errno));
    return {};
}

std::vector<std::string> ShapefileWriter::storedFieldNames() const {
    std::vector<std::string> names;
    // Asks the table and not fields_, so the names come as they were stored: shortened and in the
    // table's code page, not in UTF-8. Needs a successful create() before it.
    for (int i = 0; i < dbf_fieldCount(dbf_); ++i) {
        char n[12];
        dbf_fieldInfo(dbf_, i, n, nullptr, nullptr);
        names.emplace_back(n);
    }
    return names;
}

// The shape goes first and count_ moves only once it is stored, so a refused geometry leaves the
// table and the numbering as they were. A value error, in contrast, comes after the record exists.
FormatError ShapefileWriter::write(const Feature& feature) {
    if ((!shp_ && !options_.tableOnly) || !dbf_)
        return makeError(ErrorCode::WriteFailed, path_ + ".shp", count_, "writer not open");
    // A feature without a source record breaks the match with the source, so close() will not take
    // over the header's box.
    identical_ = false;
    if (!options_.tableOnly)
        if (FormatError e = encodeShape(feature, -1)) return e;
    int rec = count_++;
    if (options_.source && options_.source->table()) {
        // In a patched table the row must exist before fields are written into it. It starts as
        // blanks, where the blank in the first byte marks the record as not deleted.
        row_.assign(static_cast<std::size_t>(dbf_->recordLength), ' ');
        if (!dbf_appendRawRecord(dbf_, row_.data(), options_.code)) return dbf_->error;
    }
    return encodeValues(feature, rec, -1);
}

// Appends a source record without decoding it: the content bytes of the shape and the row laid out
// for this table. Nothing is compared or encoded, so no value can be too wide or fail to convert.
FormatError ShapefileWriter::copy(int record) {
    ShapefileReader* source = options_.source;
    if (!source || !dbf_ || (!shp_ && !options_.tableOnly))
        return makeError(ErrorCode::WriteFailed, path_ + ".shp", count_, "writer has no source");
    if (!options_.tableOnly) {
        ShapeFile* from = source->shapeFile();
        if (!from || !shp_readRawRecord(from, record, raw_))
            return from ? from->error
                        : makeError(ErrorCode::WriteFailed, path_ + ".shp", record, "no source shapes");
        if (shp_appendRawRecord(shp_, raw_.data(), raw_.size()) < 0) return shp_->error;
    }
    // Tested before count_ moves, since count_ is the place this record takes. Copying 0, 1 and 3
    // fails at the third, where count_ is 2, and the flag stays false from then on.
    identical_ = identical_ && record == count_;
    ++count_;
    if (!sourceTableRecord(record, row_)) return dbf_lastError(source->table());
    if (!dbf_appendRawRecord(dbf_, row_.data(), options_.code)) return dbf_->error;
    return {};
}

// Writes a feature in place of a source record. The row starts with the bytes of the source and
// encodeValues() touches just the fields that differ. The shape is copied as bytes when keepShape
// says so; otherwise it is encoded with the source shape as a guide for its parts and rings.
FormatError ShapefileWriter::write(const Feature& feature, int record, bool keepShape) {
    ShapefileReader* source = options_.source;
    if (!source || record < 0) return write(feature);
    if (!dbf_ || (!shp_ && !options_.tableOnly))
        return makeError(ErrorCode::WriteFailed, path_ + ".shp", count_, "writer not open");
    // The shapes stay those of the source, each in its place, while every one is kept.
    identical_ = identical_ && keepShape && record == count_;
    if (!options_.tableOnly) {
        ShapeFile* from = source->shapeFile();
        // When the source has no shape file there is nothing to keep, so the geometry of the
        // feature is encoded even with keepShape set.
        if (keepShape && from) {
            if (!shp_readRawRecord(from, record, raw_)) return from->error;
            if (shp_appendRawRecord(shp_, raw_.data(), raw_.size()) < 0) return shp_->error;
        } else if (FormatError e = encodeShape(feature, from ? record : -1)) {
            return e;
        }
    }
    int rec = count_++;
    if (source->table()) {
        if (!sourceTableRecord(record, row_)) return dbf_lastError(source->table());
        if (!dbf_appendRawRecord(dbf_, row_.data(), options_.code)) return dbf_->error;
    }
    // Without a source table there is no stored value to compare with; -1 makes encodeValues()
    // write every field.
    return encodeValues(feature, rec, source->table() ? record : -1);
}

// The source's table record laid out for this table: the fields the source had with their bytes as they
// stand (a widened text padded with blanks), new fields blank. A record beyond the source's table is blank.
bool ShapefileWriter::sourceTableRecord(int record, std::string& out) {
    DbfTable* from = options_.source->table();
    out.assign(static_cast<std::size_t>(dbf_->recordLength), ' ');
    if (record < 0 || record >= dbf_recordCount(from)) return true;
    const char* bytes = dbf_readRawRecord(from, record);
    if (!bytes) return false;
    // An equal layout allows the whole row to be taken over, including the deletion mark in its
    // first byte.
    if (sameLayout_) {
        out.assign(bytes, static_cast<std::size_t>(from->recordLength));
        return true;
    }
    out[0] = bytes[0];
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        int sf = i < options_.sourceFields.size() ? options_.sourceFields[i] : -1;
        if (sf < 0 || sf >= dbf_fieldCount(from)) continue;
        // Copies the narrower of the two widths, so neither row is overrun: from 10 to 20 bytes,
        // 10 are copied and the other 10 stay blank. The bytes keep their place at the left of the
        // field.
        std::size_t width = static_cast<std::size_t>(std::min(from->fieldWidths[sf], dbf_->fieldWidths[i]));
        std::memcpy(out.data() + dbf_->fieldOffsets[i], bytes + from->fieldOffsets[sf], width);
    }
    return true;
}

// Flattens the geometry into record_, one array per coordinate with the start of each part, and
// appends it. sourceRecord, when not -1, names the source shape used to restore multipatch parts
// and to decide which rings keep their direction.
FormatError ShapefileWriter::encodeShape(const Feature& feature, int sourceRecord) {
    const Geometry* given = &feature.geometry;
    // A null geometry fits every file. The one mixed case let through is a polygon with Z going
    // into a multipatch file, which is converted below.
    if (!given->isNull() && given->shapeType != shapeType_ &&
        !(shapeType_ == SHPT_MULTIPATCH && given->shapeType == SHPT_POLYGONZ))
        return makeError(ErrorCode::BadGeometry, path_ + ".shp", count_,
                         "geometry of type " + std::to_string(given->shapeType) + " for a file of type " +
                             std::to_string(shapeType_));
    ShapefileReader* source = options_.source;
    ShapeFile* from = source ? source->shapeFile() : nullptr;
    // A source shape that cannot be read counts as none. sourceShape_ may hold an older record in
    // that case, so it is used only behind haveSource.
    bool haveSource = from && sourceRecord >= 0 && shp_readRecord(from, sourceRecord, sourceShape_);
    // Declared outside the block because given may point to it until the record is written.
    Geometry converted;
    if (shapeType_ == SHPT_MULTIPATCH && !given->isNull()) {
        // Its rings and triangles go back into the parts they were read from where they still make them.
        Geometry sourceParts;
        if (haveSource && sourceShape_.shapeType == SHPT_MULTIPATCH) {
            sourceParts.shapeType = SHPT_MULTIPATCH;
            int n = sourceShape_.vertexCount();
            for (int k = 0; k < sourceShape_.partCount(); ++k) {
                int to = k + 1 < sourceShape_.partCount() ? sourceShape_.partStarts[k + 1] : n;
                Part p;
                p.partType = sourceShape_.partTypes[k];
                for (int i = sourceShape_.partStarts[k]; i < to; ++i)
                    p.vertices.push_back(
                        Vertex{sourceShape_.x[i], sourceShape_.y[i], sourceShape_.z[i], sourceShape_.m[i]});
                sourceParts.parts.push_back(std::move(p));
            }
        }
        converted = shp_polygonsAsMultiPatch(*given, sourceParts.parts.empty() ? nullptr : &sourceParts);
        given = &converted;
    }
    const Geometry& g = *given;
    // The member is reused from feature to feature, so its arrays must be emptied here; otherwise
    // vertices of the previous shape would lead the new one.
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
        // Written in place of a source record, rings keep the orientation they have: a clockwise ring inside
        // another is an outer ring there. Only a ring that is new (its first vertex no first vertex of the
        // source's rings, where the number of rings changed) is turned as its role says.
        std::vector<bool> keep(g.parts.size(), false);
        if (polygon && haveSource && shp_hasParts(sourceShape_.shapeType)) {
            // Empty parts are not written, so they must not count here either; they would make an
            // unchanged polygon look as if it had gained a ring.
            std::size_t rings = 0;
            for (const Part& p : g.parts)
                if (!p.vertices.empty()) ++rings;
            bool sameCount = rings == static_cast<std::size_t>(sourceShape_.partCount());
            for (std::size_t k = 0; k < g.parts.size(); ++k) {
                if (g.parts[k].vertices.empty()) continue;
                const Vertex& v = g.parts[k].vertices.front();
                // With an equal number of rings all of them count as known and keep their
                // direction, even where their vertices moved. If 2 rings became 3, each must share
                // its first vertex with a ring of the source to be known.
                bool known = sameCount;
                for (int j = 0; j < sourceShape_.partCount() && !known; ++j) {
                    int at = sourceShape_.partStarts[j];
                    known = samePosition(v.x, v.y, sourceShape_.x[at], sourceShape_.y[at]);
                }
                keep[k] = known;
            }
        }
        for (std::size_t k = 0; k < g.parts.size(); ++k) {
            const Part& p = g.parts[k];
            if (p.vertices.empty()) continue;
            // Counts the parts as given, empty ones included. Multipoints are not held to this and
            // may bring any number of vertices.
            if (shp_isPoint(shapeType_) && (g.parts.size() != 1 || p.vertices.size() != 1))
                return makeError(ErrorCode::BadGeometry, path_ + ".shp", count_,
                                 "a point needs exactly one vertex");
            // Closing makes a ring of two points the three vertices of a ring there and back.
            bool closes = polygon && options_.orientRings && p.vertices.size() == 2 &&
                          (p.vertices[0].x != p.vertices[1].x || p.vertices[0].y != p.vertices[1].y);
            // Two different points pass only when rings are being closed, since A, B then becomes
            // A, B, A. Without orientRings they are refused like a single point.
            if (polygon && p.vertices.size() < 3 && !closes)
                return makeError(ErrorCode::BadGeometry, path_ + ".shp", count_,
                                 "a ring needs three vertices");
            // Taken before the vertices are added, so it is the index of the first one: rings of 5
            // and 4 vertices start at 0 and 5.
            r.partStarts.push_back(r.vertexCount());
            r.partTypes.push_back(p.partType);
            // From here on this name means the first index of the ring and hides the source file
            // of the same name.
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
                // Only x and y decide whether the ring is closed. An added vertex repeats the z
                // and m of the first, so all four arrays grow together.
                if (a.x != b.x || a.y != b.y) {
                    r.x.push_back(a.x);
                    r.y.push_back(a.y);
                    r.z.push_back(a.z);
                    r.m.push_back(a.m);
                }
                if (p.role != RingRole::None && !keep[k]) {
                    // Shapefile rings: outer clockwise, holes counter-clockwise.
                    double area = 0;
                    // The same sum as ringArea(), taken over the closed ring in the record and
                    // left undivided, since just the sign matters.
                    double x0 = r.x[from], y0 = r.y[from];
                    for (std::size_t i = from + 1; i + 1 < r.x.size(); ++i)
                        area += (r.x[i] - x0) * (r.y[i + 1] - y0) - (r.x[i + 1] - x0) * (r.y[i] - y0);
                    bool clockwise = area < 0;
                    // Turns an outer ring with a positive sum and a hole with a negative one. A
                    // closed ring still begins and ends at the same position after the reversal.
                    // All four arrays are turned, or z and m would end up at the wrong vertices.
                    if (clockwise != (p.role == RingRole::Outer)) {
                        std::reverse(r.x.begin() + from, r.x.end());
                        std::reverse(r.y.begin() + from, r.y.end());
                        std::reverse(r.z.begin() + from, r.z.end());
                        std::reverse(r.m.begin() + from, r.m.end());
                    }
                }
            }
        }
        // If all parts were empty, the record is written as a null shape.
        if (r.x.empty()) r.shapeType = SHPT_NULL;
        // The loop above fills the part list for every type; points and multipoints have none in
        // their records.
        if (!shp_hasParts(shapeType_)) {
            r.partStarts.clear();
            r.partTypes.clear();
        }
    }
    if (shp_writeRecord(shp_, -1, r) < 0) return shp_->error;
    return {};
}

// Fills one row field by field. A text that cannot be encoded leaves its field blank, and the
// first such error is kept while the other fields are still written, so the caller gets a complete
// row and a report. In a new table a value that is too wide is handled alike. In a patched table
// it ends the call at once, as other table errors do in both.
FormatError ShapefileWriter::encodeValues(const Feature& feature, int rec, int sourceRecord) {
    // Null when there is no source record, which turns the comparison off and has every field
    // written.
    ShapefileReader* source = sourceRecord >= 0 ? options_.source : nullptr;
    // Asks about the table, not the record: a new feature added to a patched table follows the
    // stricter width rules too.
    bool patch = options_.source && options_.source->table();
    int code = options_.code;
    FormatError valueError;
    std::size_t nf = fields_.size();
    FieldValue stored;
    for (std::size_t i = 0; i < nf; ++i) {
        int fi = static_cast<int>(i);
        static const FieldValue none;
        // A feature may bring fewer values than there are fields; the rest are written as null.
        // The FID field that create() adds to a table without fields is filled this way.
        const FieldValue& v = i < feature.values.size() ? feature.values[i] : none;
        char letter = dbf_fieldLetter(dbf_, fi);
        if (source) {
            int sf = i < options_.sourceFields.size() ? options_.sourceFields[i] : -1;
            if (sf >= 0 && sourceRecord < dbf_recordCount(source->table())) {
                // sf counts in the fields of the source and i in those of this table; the two
                // differ once fields were added, dropped or moved.
                if (FormatError e = source->readValue(sourceRecord, sf, stored)) return e;
                if (sameValue(stored, v, letter)) continue; // the bytes as they stand
            } else if (sf >= 0 && isNullValue(v)) {
                continue; // blank, as the record beyond the source's table is
            }
        }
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
            // Takes the packed date apart: 20240305 gives 2024, 3 and 5, which become the digits
            // "20240305". The remainder by 10000 holds the year to four digits, so the eight
            // places below suffice.
            long long y = d / 10000 % 10000, m = d / 100 % 100, day = d % 100;
            if (d >= 0) {
                // "%04lld%02lld%02lld" digit by digit: the date columns of a big table add up.
                const long long digits[8] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10,
                                             m / 10,   m % 10,       day / 10,    day % 10};
                for (int k = 0; k < 8; ++k)
                    buf[k] = static_cast<char>('0' + digits[k]);
                buf[8] = 0;
            } else {
                // A negative number has negative remainders, which the digit sum above would turn
                // into characters below '0'; snprintf writes them with their sign.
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
                // "12 m" is stored as 12, while a text that begins with no number leaves the field
                // blank and is no error.
                ok = end == v.text.c_str() ? dbf_writeText(dbf_, rec, fi, "", code, nullptr)
                                           : dbf_writeDouble(dbf_, rec, fi, &d, code, nullptr);
            } else {
                bool cut = false;
                int width = 0;
                dbf_fieldInfo(dbf_, fi, nullptr, &width, nullptr);
                // A patched table sets no limit, so that the full length is known and can be
                // reported below. A new table has the text cut to the field's width during the
                // conversion.
                if (!codec_->fromUtf8(v.text,
                                      patch ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(width),
                                      bytes_, &cut)) {
                    ok = dbf_writeText(dbf_, rec, fi, "", code, nullptr);
                    if (!valueError)
                        valueError =
                            makeError(ErrorCode::ConversionFailed, dbf_->path, rec,
                                      "field " + fields_[i].name + ": text has no form in code page " +
                                          std::to_string(codePage_));
                    break;
                }
                if (patch && bytes_.size() > static_cast<std::size_t>(width)) {
                    // Written back into the user's table a text is never cut: the field was to be widened.
                    return makeError(ErrorCode::ValueTooWide, dbf_->path, rec,
                                     "field " + fields_[i].name + " (width " + std::to_string(width) +
                                         "): a text of " + std::to_string(bytes_.size()) + " bytes");
                }
                // Counts every text that was cut but remembers the field and width of the first
                // alone, enough for one message about the whole table.
                if (cut && truncated_++ == 0) {
                    truncatedField_ = fields_[i].name;
                    truncatedWidth_ = width;
                }
                ok = dbf_writeText(dbf_, rec, fi, bytes_.c_str(), code, nullptr);
            }
            break;
        }
        if (!ok) {
            if (dbf_->error.code == ErrorCode::ValueTooWide) {
                if (patch)
                    return makeError(ErrorCode::ValueTooWide, dbf_->path, rec,
                                     "field " + fields_[i].name + ": " + dbf_->error.detail);
                if (!valueError) valueError = dbf_->error;
            } else {
                return dbf_->error;
            }
        }
    }
    return valueError;
}

// Finishes both files and returns the first error. The pointers are nulled even after a failure,
// so a further call does nothing and reports nothing.
FormatError ShapefileWriter::close() {
    FormatError err, e2;
    // The counts must agree too: copying records 0 to 4 of a source with 9 keeps identical_ true,
    // yet the box of all 9 would not describe those 5.
    if (shp_ && identical_ && options_.source && options_.source->shapeFile() &&
        count_ == options_.source->shapeFile()->recordCount) {
        // Every record as it stood, in its place: the header's box too.
        ShapeFile* from = options_.source->shapeFile();
        // Must come before the shape file is closed, as closing writes the header from these
        // fields.
        std::memcpy(shp_->boxMin, from->boxMin, sizeof from->boxMin);
        std::memcpy(shp_->boxMax, from->boxMax, sizeof from->boxMax);
    }
    if (shp_) shp_closeShapeFile(shp_, &err);
    // The order of the conditions matters: the table is closed before err is looked at. With the
    // test on err in front, a failed shape file would leave the table open.
    if (dbf_ && !dbf_closeTable(dbf_, &e2) && !err) err = e2;
    shp_ = nullptr;
    dbf_ = nullptr;
    return err;
}

} // namespace tervalo::converters::shapeconv::format
