// The features of a GetFeature answer: the bounding piece of the collection and one feature per object, from
// the pieces 12 to 25 of "WFS_FEATURE_1_1_0", with the request's filter applied to each object.
//
// Forms: a property list of one or several attribute paths writes those attributes only; without one the full
// form writes the segment and plan of the object (not in the layer form), its keys and every component of its
// class (attributes, symbol, text, line, pairs). The filter's predicates (comparisons joined by And, Or and
// Not) are tested on the values of the written elements (full form) or of the attribute paths (property
// forms); all of them must hold.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "area_rings.h"
#include "wfs_getfeature.h"
#include "wfs_common.h"

namespace webgate::ogc {

class WfsFeatureWriter {
  public:
    WfsFeatureWriter(WorkFile* ctx, WfsTemplate& pieces, const WfsFeatureQuery& query, bool layerForm)
        : ctx_(ctx), t_(pieces), q_(query), layer_(layerForm) {}
    ~WfsFeatureWriter() { SYSmemMerkerRemove(&text_); }
    WfsFeatureWriter(const WfsFeatureWriter&) = delete;
    WfsFeatureWriter& operator=(const WfsFeatureWriter&) = delete;
    // Takes the object's extent into the envelope of the collection.
    void include(DBObject* object);
    // Piece 19 with the EPSG code and the envelope of the included objects; nothing without one.
    void writeBounds(WorkFile* ctx, WfsAnswer& out);
    // Writes the object as a feature of the class when it passes (with `out` none: only tests). True when it
    // passed.
    bool feature(DBObject* object, const WfsClass& cls, const std::vector<WfsComponent>& components,
                 WfsAnswer* out);

  private:
    bool passes(const std::vector<std::pair<std::string, std::string>>& values) const;
    bool passesIds(const std::string& name, const std::string& id) const;
    std::string read(DBObject* o, const std::string& path, bool* found = nullptr);
    const std::string& planPieces(DBObject* o);
    void writePoints(DBObject* o);
    // A symbol, text or line component's geometry into the answer; false for another kind.
    bool writeGeometry(DBObject* o, const WfsComponent& k);
    // An area as a multipolygon: every outer ring with its holes (pieces 26 to 32).
    void writeArea(const std::vector<AreaPolygon>& polygons, std::initializer_list<std::string_view> head);
    void writeRing(const AreaRing& ring);
    // The attribute types of a class (wfs_attributeTypes), found once per class and request.
    const std::map<std::string, std::string>& typesOf(const WfsClass& cls,
                                                      const std::vector<WfsComponent>& components);
    WorkFile* ctx_;
    std::map<DBObject*, std::map<std::string, std::string>> types_;
    WfsTemplate& t_;
    const WfsFeatureQuery& q_;
    bool layer_;
    MemText text_{};
    std::string text_out_;            // the feature being written, its room kept from feature to feature
    DBPlan* plan_ = nullptr;          // the plan whose pieces `planText_` holds
    std::string planText_;
    std::vector<bool> pointValues_;   // which of the seven point values the point piece takes
    bool bounded_ = false;            // whether `bounds_` holds an extent
    ExtentRect bounds_{};
};

// Compares a value with a literal by the operator: as numbers when both are numbers, else as texts (with
// `matchCase` false, letters of either case alike: ASCII and the Latin-1 letters of UTF-8 texts).
bool wfs_compare(const std::string& value, int code, const std::string& literal, bool matchCase = true);

} // namespace webgate::ogc
