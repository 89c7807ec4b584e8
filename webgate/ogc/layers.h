// WMS layers: a request's layer list turned into the switches of the current plan type that the enquiry's
// reload reads ("Auskunft.Planart->Layer.<name>…"), the rights of a user to a layer (database connection
// "AccessDB"), how long a layer's tiles stay fresh, and the pseudo layers M_Legend and M_CLICK_*.
//
// A layer list is a comma list of items; an item is a layer name, optionally followed by "|" and one of its
// selections. Callers hold the core lock while they switch layers.
#pragma once

#include <string>
#include <vector>

struct WorkFile;

namespace webgate::ogc {

struct LayerItem {
    std::string layer;
    std::string selection; // empty without "|"
};
std::vector<LayerItem> wms_splitLayerList(const std::string& list);

// A core text variable of the work file (kind 8) as a text; `fallback` when it is unset.
std::string ogc_variableText(WorkFile* ctx, const std::string& name, const char* fallback = "");
// The text with &, <, >, " and ' written as XML entities.
std::string ogc_xmlEscape(const std::string& text);
std::vector<std::string> wms_splitList(const std::string& list, char separator = ',');

// Switches off every layer and selection of "Auskunft.Planart->Layerliste", then on exactly the requested ones.
// Without `selections` (the old WMS road) only the layers' own switches are set.
void wms_switchLayers(WorkFile* ctx, const std::string& list, bool selections = true);
// True when every switch stands as wms_switchLayers would set it for `list` (it would change nothing).
// Reads only.
bool wms_layersSwitchedAs(WorkFile* ctx, const std::string& list);
// The variable prefix of a layer: its ".reference" when set, else "Auskunft.Planart->Layer.<name>".
std::string wms_layerPrefix(WorkFile* ctx, const std::string& layer);

// The smallest cache time of the items in seconds; 2147483647 for an empty list.
long wms_layerCacheTime(WorkFile* ctx, const std::string& list);

// 1 when `user` (none: the session's login) may see the layer on the map (featureInfo 0) or query it (1).
int wms_checkLayerRight(WorkFile* ctx, const std::string& layer, int featureInfo, const char* user);
// Removes the denied items from the list.
void wms_filterLayersByRights(WorkFile* ctx, std::string& list, int featureInfo, const char* user);

// The first item of a request's list that names no layer of the current plan type (nor one of its
// selections), no pseudo layer and no group of the table "LayerGruppe"; empty when every item is known.
// Names are compared without regard to case.
std::string wms_unknownLayer(WorkFile* ctx, const std::string& list);
// The first item of a STYLES list that names no style the capabilities offer (a layer's own, a theme's);
// empty when every item is known.
std::string wms_unknownStyle(WorkFile* ctx, const std::string& styles);

// Takes "M_Legend" out of the list (its style item becomes the sheet frame, "A4" when empty) and lets the
// click layers M_CLICK_P/L/R/C/CLS, which stay in the list, name the sheet frame.
void wms_extractPseudoLayers(std::string& list, const std::string& styles, int& legend, std::string& frame);

} // namespace webgate::ogc
