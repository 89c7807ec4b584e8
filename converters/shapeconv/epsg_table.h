// The coordinate-system step of the shapefile export: the row of a plan's coordinate system in the
// parameter table "EPSGparams.log" (a mapping table with tab-separated words) becomes the ".prj"
// beside each shape file. Nothing here shows a message: without a table, a row or a writable
// ".prj" the file is simply left out, and the export goes on.
#pragma once

#include <string>

#include "mapping_table.h"

namespace tervalo::converters::shapeconv {

using mapping::MappingTable;

// The table below the path variable "PLM$PARAMETER"; none when it cannot be made.
MappingTable* shp_openEpsgTable(WorkFile* ctx);
// The table at a given path.
MappingTable* shp_openEpsgTableAt(const char* path, WorkFile* ctx);
void shp_closeEpsgTable(MappingTable* table);
// Whether a row's column equals the key exactly.
bool shp_hasCoordinateSystem(MappingTable* table, int column, const char* key);
// The ".prj" text of the row whose column equals the key; empty when there is none or it is unusable.
std::string shp_projectionText(MappingTable* table, int column, const char* key);
// The text for a plan's coordinate-system text ("EPSG:25832", "EPSG::25832" or a name).
std::string shp_projectionTextFor(MappingTable* table, const char* coordinateSystem);
// The plan's coordinate-system text ("EPSG:<code>") for the text of a ".prj" file: the row of its EPSG code,
// else the row whose PROJCS name equals the file's; empty when the table holds neither.
std::string shp_coordinateSystemOfPrj(MappingTable* table, const std::string& wkt);
// As shp_coordinateSystemOfPrj, else the EPSG code that PROJ identifies the text as (any system it knows,
// geographic ones too); the table may be none.
std::string shp_identifyPrj(MappingTable* table, const std::string& wkt);
// Whether two coordinate-system texts name one system: "EPSG:n" and "EPSG::n" alike, names case-blind.
bool shp_sameSystem(const std::string& a, const std::string& b);

// Whether PROJ reads the text (a ".prj" that names no EPSG system) as a coordinate system of its own.
bool shp_projReads(const std::string& definition);

// Positions from one coordinate system into another through PROJ, easting first; a system is "EPSG:<code>"
// ("EPSG::<code>" alike) or a definition PROJ reads itself, as the text of a ".prj" that has no code.
class CrsTransform {
  public:
    CrsTransform() = default;
    ~CrsTransform();
    CrsTransform(const CrsTransform&) = delete;
    CrsTransform& operator=(const CrsTransform&) = delete;

    bool open(const std::string& from, const std::string& to);
    bool isOpen() const { return op_ != nullptr; }
    // x and y of `count` positions, in place; false (nothing changed) when one does not transform.
    bool apply(double* xs, double* ys, int count) const;
    // The angle (radians, counter-clockwise) by which a direction at (x, y) of the source system turns on the
    // way: what points east there points at this angle in the target system.
    bool rotationAt(double x, double y, double* angle) const;

  private:
    void* context_ = nullptr; // PJ_CONTEXT
    void* op_ = nullptr;      // PJ
};
// Writes the ".prj" of the row to `prjPath`; false when nothing was written.
bool shp_writePrjFile(MappingTable* table, int column, const char* key, const char* prjPath);
// The whole step for one shape file: open the table, write "<shape path less 4>.prj", close.
bool shp_writeProjectionFile(WorkFile* ctx, const char* shapePath, const char* coordinateSystem);
bool shp_writeProjectionFileWith(const char* tablePath, WorkFile* ctx, const char* shapePath,
                                 const char* coordinateSystem);

} // namespace tervalo::converters::shapeconv
