// Reading of NAS exchange files (GML features of the ALKIS cadastre), apart from where the features go.
//
// `NasReader` takes Expat's events and tells its `NasSink` about each feature: its start (class and object
// number), every property as an attribute named by its element path, and at the feature's end the coordinate
// records for the geometry builder. Feature containers are "gml:featureMember", "wfs:member" and
// "wfs:Insert"; the element one level below a container is a feature.
//
// States: outside a feature -> in a feature (a child of a container started: beginFeature) -> outside again
// (the feature element ended: endFeature). An XML error inside a feature ends in abandonFeature instead.
#pragma once

#include <string>
#include <vector>

#include "gml_geometry.h"
#include "xml_expat.h"

namespace tervalo::xml {

// A leading "urn:", "oid:", "adv:" or "crs:" removed, repeatedly; with `colons` every ":" left becomes "_".
std::string nas_clean(const std::string& name, bool colons);

class NasSink {
  public:
    virtual ~NasSink() = default;
    // False when the feature cannot be taken (its properties are then passed over).
    virtual bool beginFeature(const std::string& className, const std::string& objectId,
                              const std::string& elementName) = 0;
    // An attribute of the current feature; a second value of the same name is appended after "\r\n".
    virtual void attribute(const std::string& name, const std::string& value) = 0;
    // The feature's element ended. `geometryValid` is false after a coordinate error (already reported).
    virtual void endFeature(const std::vector<GeometryRecord>& records, int count, bool geometryValid) = 0;
    // The document broke off inside the feature: what was taken of it is withdrawn.
    virtual void abandonFeature() = 0;
    virtual void print(const std::string& line) = 0;
};

class NasReader : public XmlHandler {
  public:
    static constexpr std::size_t kTextCapacity = 200000;
    static constexpr int kMaxDepth = 100;

    explicit NasReader(NasSink& sink) : sink_(sink) {}
    void setParser(XmlParser* parser) { parser_ = parser; }

    void startElement(const char* name, const char** attributes) override;
    void endElement(const char* name) override;
    void characterData(const char* text, int length) override;
    // After an XML error or a refused document: the feature being read is withdrawn.
    void broken();
    // Why the reader itself stopped the parse (empty when it did not).
    const std::string& refusal() const { return refusal_; }

  private:
    std::string path(int from, int to) const;
    NasSink& sink_;
    XmlParser* parser_ = nullptr;
    std::vector<std::string> stack_;
    std::vector<int> dimensions_;
    int featureDepth_ = 0;
    int propertyKind_ = -1;
    bool inFeature_ = false, haveObject_ = false, leaf_ = false, geometryValid_ = true;
    std::string objectId_, text_, firstAttribute_, refusal_;
    std::vector<GeometryRecord> records_;
    int count_ = 0;
};

} // namespace tervalo::xml
