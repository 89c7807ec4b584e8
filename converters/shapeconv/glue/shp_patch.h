// What a plan keeps of the shapefiles it was read from, so that writing it back is a patch: the record of
// every object that no command changed goes back byte for byte as it was read, and only changed, added and
// deleted records are encoded anew.
//
// The plan's information record "SHP.SRC" holds, in a few bytes a record: for each file of the set that was
// read (the ".shp", or the ".dbf" of a table without shapes) its name and the fingerprints (size, content
// hash) of its ".shp", ".shx" and ".dbf"; for each object the import made its identifier and a fingerprint of
// its geometry as the work file holds it; for each record the object it went into. The write-back finds an
// object's records by its identifier, tells by the fingerprint whether its geometry is what was read, and
// copies the record's bytes from the file, which the fingerprints show to be the one that was read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "file_hash.h"

namespace tervalo::converters::shapeconv {

constexpr const char* SHP_SOURCE_INDEX = "SHP.SRC";

struct SourceFile {
    std::string name; // the file name as read (".shp", or ".dbf" for a table without shapes), no folder
    bool tableOnly = false;
    format::FileFingerprint shp, shx, dbf;
    std::vector<int32_t> recordObject; // per record: the object (index into SourceIndex::objects), -1 none
};

struct SourceObject {
    uint32_t idFirst = 0, idSecond = 0;
    uint64_t geometry = 0; // shp_geometryFingerprint when read
};

struct SourceIndex {
    std::vector<SourceFile> files;
    std::vector<SourceObject> objects;
    const SourceFile* file(const std::string& name) const;
};

// The fingerprint of what of an object goes into the ".shp": its elements' positions, points and their
// connections, dimensions, display keys (which lines share a record) and measures; not its attributes.
uint64_t shp_geometryFingerprint(DBObject* object);

// The index as the plan keeps it; false when it has none (a plan not read from shapefiles, or made before).
bool shp_loadSourceIndex(DBPlan* plan, SourceIndex& index);
// Stores the index on the plan (replacing one it had); the plan is not marked changed by it.
bool shp_storeSourceIndex(DBPlan* plan, const SourceIndex& index);

// The fingerprints of the set a file belongs to: `path` names its ".shp" (or its ".dbf" for a table without
// shapes).
void shp_fingerprintSet(const std::string& path, bool tableOnly, SourceFile& out);

// Whether the files at `shapePath` (a ".shp", or the ".shp" name of a table without shapes) hold exactly the
// bytes the plan recorded when it read them; false with a reason in German when they do not, or when the plan
// recorded none of that name.
bool shp_sourceUnchanged(DBPlan* plan, const std::string& shapePath, std::string& why);
// The same against an index already loaded.
bool shp_sourceFileUnchanged(const SourceFile& recorded, const std::string& directory, std::string& why);

} // namespace tervalo::converters::shapeconv
