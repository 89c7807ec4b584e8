// The enquiry profile variables: the names under which a plan type's layers, selections and switches are
// kept in the core's variable store (kind 8), and their reading with the defaults of the family. The store
// resolves the indirect form "A->B" left to right, so "Auskunft.Planart->Layer.Kabel.Ein" reads the layer of
// the current plan type; an empty "Auskunft.Planart" makes every such name read as its default.
#include <cstdlib>
#include <cstring>

#include "ausk.h"
#include "layer_variables.h"

namespace ausk {

namespace {
std::string lookupName(const std::string& layer) {
    std::string n = layer;
    for (char& c : n)
        if (c == '|') c = '_';
    return n;
}
} // namespace

std::string ausk_ownBase(const std::string& layer) {
    return "Auskunft.Planart->Layer." + lookupName(layer);
}

std::string ausk_referenceBase(WorkFile* ctx, const std::string& layer) {
    std::string own = ausk_ownBase(layer);
    std::string ref = ausk_text(ctx, own + ".reference");
    return ref.empty() ? own : ref;
}

std::string ausk_typeLayerBase(const std::string& type, const std::string& layer) {
    return "Auskunft.Planarten." + type + ".Layer." + layer;
}

std::string ausk_text(WorkFile* ctx, const std::string& name, const char* fallback) {
    return spec_variableText(ctx, name, fallback);
}

long ausk_long(WorkFile* ctx, const std::string& name, long fallback) {
    std::string v = ausk_text(ctx, name);
    if (v.empty()) return fallback;
    return std::strtol(v.c_str(), nullptr, 10);
}

bool ausk_exists(WorkFile* ctx, const std::string& name) {
    return spec_variableExists(ctx, name);
}

std::vector<std::string> ausk_items(const std::string& list) {
    return spec_listItems(list);
}

bool ausk_registerOpen(WorkFile* ctx) {
    char name[100] = "";
    DBgdvReturnGdvName(ctx, name);
    return name[0] != '\0';
}

int ausk_layerNumber(WorkFile* ctx, const std::string& token, bool useRegister) {
    int n = std::atoi(token.c_str());
    if (n == 0 && useRegister && !token.empty()) {
        GdvLayer layer{};
        SYSstrlcpy(layer.name, token.c_str(), sizeof layer.name);
        if (DBgdvReturnLayer(ctx, 0, &layer, 2, nullptr) == 0) n = layer.number;
    }
    return n;
}

} // namespace ausk
