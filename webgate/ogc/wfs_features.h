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
    // An element of a feature as the filter compares it: its name, its value as written, its type (empty
    // for an untyped path).
    struct WfsValue {
        std::string name, value, type;
    };
    bool passes(const std::vector<WfsValue>& values) const;
    bool passesIds(const std::string& name, const std::string& id) const;
    std::string read(DBObject* o, const std::string& path, bool* found = nullptr);
    const std::string& planPieces(DBObject* o);
    void writePoints(DBObject* o);
    // A symbol, text or line component's geometry into the answer, as the class's geometry has it (one part
    // or several); false for another kind.
    bool writeGeometry(DBObject* o, const WfsComponent& k, const WfsClassGeometry& geometry);
    // An area as a multipolygon: every outer ring with its holes (pieces 26 to 32), with heights when
    // `raised` (pieces 57 and 58).
    void writeArea(const std::vector<AreaPolygon>& polygons, std::initializer_list<std::string_view> head,
                   bool raised);
    void writeRing(const AreaRing& ring, bool raised);
    // Every line run of the object as a member of a multiline (pieces 52 to 56).
    void writeLines(const std::vector<WfsLineRun>& runs, bool raised,
                    std::initializer_list<std::string_view> head);
    // The symbols of number `number` as points of a multipoint (pieces 60 to 63).
    void writeMultiPoint(DBObject* o, int number, const std::string& angle, const std::string& label);
    // The geometry kinds of a class (wfs_classGeometry), found once per class and request.
    const WfsClassGeometry& geometryOf(const WfsClass& cls);
    // The attribute types of a class (wfs_attributeTypes), found once per class and request.
    const std::map<std::string, std::string>& typesOf(const WfsClass& cls,
                                                      const std::vector<WfsComponent>& components);
    WorkFile* ctx_;
    std::map<DBObject*, std::map<std::string, std::string>> types_;
    std::map<DBObject*, WfsClassGeometry> geometries_;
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

// Compares a value of an attribute of XML Schema type `type` (as the feature writes it) with a literal as the
// type compares: dates as dates ("2019-01-01", also with a time of day), numbers as numbers, texts as texts
// (`matchCase` as above). A value that is none of its type (an empty date) passes no comparison, not even
// NotEqualTo. An empty type compares as wfs_compare does.
bool wfs_compareTyped(const std::string& value, const std::string& type, int code, const std::string& literal,
                      bool matchCase = true);

// Whether a literal is a value of the type (a date, a number; any text for a string), so that a comparison
// with it can be made at all.
bool wfs_literalFits(const std::string& type, const std::string& literal);

} // namespace webgate::ogc
