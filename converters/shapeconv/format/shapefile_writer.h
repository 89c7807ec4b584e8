// Writes features as a shapefile (".shp", ".shx", ".dbf", ".cpg", optional ".prj").
//
// The export creates the writer with the file's shape type and fields, hands it every feature,
// and closes it; the close reports any write that failed on the way, so a full disk is never
// reported as success.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "codepage.h"
#include "dbf_table.h"
#include "feature.h"
#include "shape_file.h"

namespace tervalo::converters::shapeconv::format {

class ShapefileReader;

struct WriterOptions {
    // The language driver number of the table (the export's code page switch): 65001 UTF-8,
    // 0 undeclared (texts stay UTF-8 and the ".cpg" says so), else a dBASE language driver.
    int code = 0;
    bool writeCpg = true;
    // The code page of the texts when it is not the one `code` names: a table written back keeps its
    // language-driver byte as found, whatever page its ".cpg" names. -1: the page of `code`.
    int codePage = -1;
    // The ".cpg" text written as found instead of the code page's own name; with `keepCpg` and an empty
    // text no ".cpg" is written (the table had none), unless `emptyCpg` says the table had an empty one.
    bool keepCpg = false;
    bool emptyCpg = false;
    std::string cpgText;
    std::string prjText;     // written as ".prj" when not empty
    bool orientRings = true; // outer rings clockwise, inner rings counter-clockwise, rings closed

    // Written in place of the set a plan was read from (`source`, open): records are copied from it as they
    // stand (copy), or encoded with what of the source record did not change (write with a record). The
    // table keeps the source's header and field descriptors; `sourceFields` says for each field which of the
    // source's it is (-1: a field the source did not have). A text that does not fit its field is refused,
    // not cut; numbers keep the digits they have where the width holds them.
    ShapefileReader* source = nullptr;
    std::vector<int> sourceFields;
    bool tableOnly = false; // a table without shapes: no ".shp" and ".shx"
};

class ShapefileWriter {
  public:
    ShapefileWriter() = default;
    ~ShapefileWriter();
    ShapefileWriter(const ShapefileWriter&) = delete;
    ShapefileWriter& operator=(const ShapefileWriter&) = delete;

    FormatError create(const std::string& path, int shapeType, const std::vector<FieldDef>& fields,
                       const WriterOptions& options = {});
    // Appends one feature. A value that does not fit its field leaves the field empty and answers
    // ValueTooWide after the whole record was written; other errors leave the files unusable.
    FormatError write(const Feature& feature);
    // With a source: appends the source's record `record` byte for byte (its table record laid out anew
    // only where a field widened or was added).
    FormatError copy(int record);
    // With a source: appends the feature in place of source record `record` (-1: a new record). Fields
    // whose value is the one the source record holds keep its bytes; with `keepShape` the shape is the
    // source record's as it stands. Rings keep their orientation as the source record had them, a
    // multipatch its parts where the rings still make them.
    FormatError write(const Feature& feature, int record, bool keepShape);
    FormatError close();

    int truncatedTexts() const { return truncated_; }
    // The first field a text was cut for, and its width.
    const std::string& truncatedField() const { return truncatedField_; }
    int truncatedWidth() const { return truncatedWidth_; }
    int recordCount() const { return count_; }
    // The field names as stored (cut to 10 bytes, made unique).
    std::vector<std::string> storedFieldNames() const;

  private:
    FormatError encodeShape(const Feature& feature, int sourceRecord);
    FormatError encodeValues(const Feature& feature, int rec, int sourceRecord);
    bool sourceTableRecord(int record, std::string& out);

    ShapeFile* shp_ = nullptr;
    DbfTable* dbf_ = nullptr;
    std::unique_ptr<TextCodec> codec_;
    std::vector<FieldDef> fields_;
    WriterOptions options_;
    std::string path_;
    int shapeType_ = 0;
    int count_ = 0;
    int truncated_ = 0;
    std::string truncatedField_;
    int truncatedWidth_ = 0;
    int codePage_ = 0;
    ShapeRecord record_;
    std::string bytes_;
    // The write-back's source: what its records are copied from.
    bool identical_ = true;   // every shape so far is the source's of the same number, as it stands
    bool sameLayout_ = false; // the table's fields are the source's, unchanged
    std::vector<unsigned char> raw_;
    std::string row_;
    ShapeRecord sourceShape_;
};

} // namespace tervalo::converters::shapeconv::format
