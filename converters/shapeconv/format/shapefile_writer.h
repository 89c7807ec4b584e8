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

struct WriterOptions {
    // The language driver number of the table (the export's code page switch): 65001 UTF-8,
    // 0 undeclared (texts stay UTF-8 and the ".cpg" says so), else a dBASE language driver.
    int code = 0;
    bool writeCpg = true;
    // The code page of the texts when it is not the one `code` names: a table written back keeps its
    // language-driver byte as found, whatever page its ".cpg" names. -1: the page of `code`.
    int codePage = -1;
    // The ".cpg" text written as found instead of the code page's own name; with `keepCpg` and an empty
    // text no ".cpg" is written (the table had none).
    bool keepCpg = false;
    std::string cpgText;
    std::string prjText;     // written as ".prj" when not empty
    bool orientRings = true; // outer rings clockwise, inner rings counter-clockwise, rings closed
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
    FormatError close();

    int truncatedTexts() const { return truncated_; }
    int recordCount() const { return count_; }
    // The field names as stored (cut to 10 bytes, made unique).
    std::vector<std::string> storedFieldNames() const;

  private:
    ShapeFile* shp_ = nullptr;
    DbfTable* dbf_ = nullptr;
    std::unique_ptr<TextCodec> codec_;
    std::vector<FieldDef> fields_;
    WriterOptions options_;
    std::string path_;
    int shapeType_ = 0;
    int count_ = 0;
    int truncated_ = 0;
    int codePage_ = 0;
    ShapeRecord record_;
    std::string bytes_;
};

} // namespace tervalo::converters::shapeconv::format
