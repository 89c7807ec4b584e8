// GetFeature: the objects of the requested classes (within a box, passing a filter) as a GML 3.1.1 feature
// collection from the pieces of "WFS_FEATURE_1_1_0". A request is read from its query (GET) or its XML body
// (POST); the box reloads the plans of the switched-on layers through the enquiry and selects by area; each
// class selects its objects by its keys; the features are written as they are produced (wfs_features.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "filter_parser.h"
#include "wfs_common.h"

namespace webgate::ogc {

// One comparison of a filter: the property (its prefix dropped), the operator code and the literal; texts
// are compared without regard to case when the comparison says matchCase="false".
struct WfsComparison {
    std::string property;
    int code = FILTER_NONE;
    std::string literal;
    bool matchCase = true;
};

// A predicate of a filter: a comparison, or And, Or or Not over the predicates below it.
struct WfsFilterNode {
    enum class Kind { Comparison, And, Or, Not };
    Kind kind = Kind::Comparison;
    WfsComparison comparison;
    std::vector<WfsFilterNode> children;
};

// Whether the predicate holds, `test` telling for each comparison whether the feature meets it.
bool wfs_filterHolds(const WfsFilterNode& node, const std::function<bool(const WfsComparison&)>& test);

// The request as read, for the run of one call.
struct WfsFeatureQuery {
    std::string types;      // comma list of class names
    bool hasTypes = false;
    bool allTypes = false;  // FEATUREID alone with an identifier that names no type: every class
    std::string properties; // comma list; "*" and empty stand for every property
    bool hasProperties = false;
    std::string ids;                        // identifiers of FeatureID or GmlObjectId
    int code = FILTER_NONE;                 // FILTER_OBJECT_ID with identifiers
    std::vector<WfsComparison> comparisons; // every comparison of the filter, wherever it stands
    std::vector<WfsFilterNode> filter;      // the filter's predicates, all of which must hold
    bool box = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string boxCrs;     // the box's system when it names one
    bool hits = false;
    long maxFeatures = -1; // the most features answered (maxFeatures); -1 for no limit
    std::string srsName;   // the CRS the features are asked in (SRSNAME, a Query's srsName); empty for none
    std::string outputFormat; // as asked (OUTPUTFORMAT, the root's outputFormat); empty for the one offered
};

// Reads a request. Answers 0, or the number of the "Exception" message to answer with, `detail` its text.
int wfs_readFeatureQuery(const WfsRequest& request, WfsFeatureQuery& query, std::string& detail);

// Objects as a feature collection in GetFeature's form (the GML answer of GetFeatureInfo): each object whose
// class is a feature type, with every component. The objects of no feature type are left out and counted in
// `unserved`. Runs under the caller's core lock.
std::string wfs_featureCollection(WorkFile* ctx, const std::vector<DBObject*>& objects, std::size_t& unserved);

// Takes the core lock itself.
void wfs_getFeature(WorkFile* ctx, const WfsRequest& request, WfsAnswer& out);
// Runs inside the lock of the layer handler; switches the plan type to the layer first.
void wfs_getLayerFeature(WorkFile* ctx, const WfsRequest& request, WfsAnswer& out, const std::string& layer);

} // namespace webgate::ogc
