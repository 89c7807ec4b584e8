// WMS GetFeatureInfo: the objects near the clicked pixel among the queried layers, described as an HTML page
// of the template "WMS_FEATURE_1_3_0" (class attributes, the object's own attributes), or as the page a
// class method "F18" of the object's class produces. The caller holds the core lock and has logged the
// request's user in.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "getmap_request.h"

struct WorkFile;
struct DBObject;

namespace webgate::ogc {

struct FeatureInfoAnswer {
    int status = 200;
    std::string reason = "OK";
    std::string media = "text/html; charset=utf-8";
    std::string body;
};

// The clicked point in the box: x from the left, y from the top of the picture.
void wms_clickedPoint(const WmsRequest& r, double& px, double& py);

// The objects hit near (px, py) within `radius`, each once, nearest first, at most `featureCount` (0..100).
std::vector<DBObject*> wms_objectsAt(WorkFile* ctx, double px, double py, double radius, int featureCount);

// 1 when a comma item of `list` is `name`, ignoring case.
int wms_listContains(const std::string& list, const std::string& name);

// 1 when the class object or one above it has an information element `name` ("F18", "F12").
int wms_classHasMethod(DBObject* cls, const char* name);

// " KEY/value" per query pair (each quoted as one word; " /KEY" without a value, left out when the key holds
// a blank, a slash, a quote, "(" or "%"), for class methods.
std::string wms_appendRequestArguments(const QueryPairs& query);

// The object menu from the text of a class method "F12 … MENU2": up to 20 entries of two lines, a link and
// "group|subgroup|item", as the pieces 561 to 567 of the template; empty for a text of at most one character.
std::string wms_objectMenu(const std::string& text);

// What the web services around the map service lend it. Either may be none: the answers that need it are 501.
struct FeatureInfoHooks {
    // An object's description for INFO_FORMAT application/json (format 2, one JSON object) and text/plain (1).
    std::function<std::string(DBObject* object, int format)> describe;
    // Hands the click text to the command waiting in the request's session; false when none waits.
    std::function<bool(const std::string& text)> click;
};

// The whole road: layers switched, the box reloaded, the objects identified and described; with a click layer
// (M_CLICK_*) the clicked point goes to the waiting command instead. `query` is the request's decoded pairs.
FeatureInfoAnswer wms_getFeatureInfo(WorkFile* ctx, const WmsRequest& r, const QueryPairs& query,
                                     const FeatureInfoHooks& hooks = {});

} // namespace webgate::ogc
