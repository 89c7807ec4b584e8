// Reads a shapefile (".shp", ".shx", ".dbf", ".cpg", ".prj") as features.
//
// The import walks the features in record order: open, then read(i) for i below featureCount().
// Every failure is a FormatError naming the file and record; nothing is read beyond a file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "codepage.h"
#include "dbf_table.h"
#include "feature.h"
#include "shape_file.h"

namespace tervalo::converters::shapeconv::format {

struct ReaderOptions {
    int codePage = -1;   // -1: from the table (language driver, else ".cpg"); else a code page to force
    std::string dbfPath; // the table to use instead of the one beside the shape file
    bool requireTable = false;
};

class ShapefileReader {
  public:
    ShapefileReader() = default;
    ~ShapefileReader();
    ShapefileReader(const ShapefileReader&) = delete;
    ShapefileReader& operator=(const ShapefileReader&) = delete;

    // `path` names the ".shp", or a ".dbf" read as a table without shapes.
    FormatError open(const std::string& path, const ReaderOptions& options = {});
    void close();

    int shapeType() const { return shapeType_; }
    int featureCount() const { return count_; }
    bool hasTable() const { return dbf_ != nullptr; }
    const std::vector<FieldDef>& fields() const { return fields_; }
    int codePage() const { return codePage_; }
    // The table's language-driver byte and ".cpg" text as they stand in the files (-1, none: not there).
    int languageDriver() const { return languageDriver_; }
    bool hasCpg() const { return hasCpg_; }
    const std::string& cpgText() const { return cpgText_; }
    // Whether every text value of an undeclared table is valid UTF-8 (the others read as Windows-1252).
    bool textsAreUtf8();
    const std::string& prjText() const { return prj_; }
    const std::string& shapePath() const { return shpPath_; }
    const std::string& tablePath() const { return dbfPath_; }
    void bounds(double min[4], double max[4]) const;
    // Shapes and table disagree in their record counts (attributes beyond the table are null).
    bool tableCountDiffers() const { return tableCountDiffers_; }

    FormatError read(int index, Feature& out);
    // One field's value of a record, as read() gives it.
    FormatError readValue(int index, int field, FieldValue& out);
    // The raw shape record of the last read (for callers that want the file's own arrays).
    const ShapeRecord& lastRecord() const { return record_; }
    // A table opened by its ".dbf" name alone: records without shapes.
    bool tableOnly() const { return tableOnly_; }
    // The open files, for the write-back that copies their records (none when not open).
    ShapeFile* shapeFile() const { return shp_; }
    DbfTable* table() const { return dbf_; }

  private:
    FormatError readValues(int index, Feature& out);

    ShapeFile* shp_ = nullptr;
    DbfTable* dbf_ = nullptr;
    std::unique_ptr<TextCodec> codec_;
    std::vector<FieldDef> fields_;
    std::vector<char> letters_;
    std::string shpPath_, dbfPath_, prj_;
    int shapeType_ = 0;
    int count_ = 0;
    int codePage_ = 0;
    int languageDriver_ = -1;
    bool hasCpg_ = false;
    std::string cpgText_;
    bool tableCountDiffers_ = false;
    bool tableOnly_ = false;
    ShapeRecord record_;
    std::string text_;
};

// Reads a whole text file; false when it cannot be opened (or is no regular file: `notRegular` tells). At
// most `limit` bytes.
bool readSmallFile(const std::string& path, std::string& out, std::size_t limit = 1 << 20,
                   bool* notRegular = nullptr);

} // namespace tervalo::converters::shapeconv::format
