/*
 * Turns the nested element events of a NAS document into flat reports for each feature. A start
 * event pushes the element's name and its coordinate dimension on two parallel stacks and empties
 * the text buffer; the end event of an element without children then reads that text, as
 * coordinates or as an attribute value depending on the property it lies under. Coordinates gather
 * in one record buffer, which goes to the sink when the feature element closes.
 */
#include "nas_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tervalo::xml {

namespace {
bool endsWith(const std::string& s, const char* tail) {
    std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Cuts a UTF-8 text to at most `n` bytes without splitting a character.
std::string cut(const std::string& s, std::size_t n) {
    if (s.size() <= n) return s;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the byte that
    // starts it: "Maß" (4 bytes) cut to 3 finds the second byte of "ß" at index 3 and ends as
    // "Ma".
    std::size_t k = n;
    while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    return s.substr(0, k);
}
} // namespace

std::string nas_clean(const std::string& name, bool colons) {
    std::size_t i = 0;
    static const char* const prefixes[] = {"urn:", "oid:", "adv:", "crs:"};
    // The prefixes come chained, so the search repeats until none matches at `i`:
    // "urn:adv:uom:rad" becomes "uom:rad", or "uom_rad" with `colons`.
    for (bool again = true; again;) {
        again = false;
        for (const char* p : prefixes)
            if (name.compare(i, 4, p) == 0) {
                i += 4;
                again = true;
            }
    }
    std::string s = name.substr(i);
    if (colons)
        for (char& c : s)
            if (c == ':') c = '_';
    return s;
}

// Joins the stack entries `from` to `to`, both included, the root being 0. A range with `from`
// above `to` gives an empty path.
std::string NasReader::path(int from, int to) const {
    std::string p;
    for (int i = from; i <= to && i < static_cast<int>(stack_.size()); ++i) {
        if (!p.empty()) p += '|';
        p += nas_clean(stack_[static_cast<std::size_t>(i)], false);
    }
    return p;
}

void NasReader::startElement(const char* name, const char** attributes) {
    int depth = static_cast<int>(stack_.size());
    if (depth >= kMaxDepth) {
        char line[160];
        std::snprintf(line, sizeof line, "Fehler: Elemente tiefer als %d Ebenen verschachtelt, Zeile %lu\n",
                      kMaxDepth, parser_ ? parser_->currentLine() : 0ul);
        refusal_ = line;
        if (parser_) parser_->stop();
        return;
    }
    std::string element = cut(name, 99);
    if (element == "gml:featureMember" || element == "wfs:member" || element == "wfs:Insert")
        featureDepth_ = depth + 1;
    if (featureDepth_ > 0 && depth == featureDepth_) {
        std::string className = cut(nas_clean(element, false), 79);
        // The object number is the value of the first attribute, whatever that attribute is
        // called.
        objectId_ = attributes && attributes[0] ? cut(nas_clean(attributes[1], false), 79) : std::string();
        inFeature_ = true;
        geometryValid_ = true;
        count_ = 0;
        propertyKind_ = -1;
        haveObject_ = sink_.beginFeature(className, objectId_, element);
        if (!haveObject_) {
            char line[200];
            std::snprintf(line, sizeof line, "Fehler: Objekt Klasse %s kann nicht angelegt werden !\n",
                          element.c_str());
            sink_.print(line);
        }
    }
    if (featureDepth_ > 0 && depth == featureDepth_ + 1) {
        std::string n = element;
        propertyKind_ = (n == "position" || n == "adv:position" || n == "adv_position" || endsWith(n, ":position") ||
                         endsWith(n, "_position") || endsWith(n, ":geometry"))
                            ? 1
                            : 0;
    }
    // The dimension is inherited from the enclosing element, so a srsDimension on an outer element
    // holds for the coordinates inside it. A value outside 2 to 4 leaves the inherited one in
    // force.
    int dimension = dimensions_.empty() ? 2 : dimensions_.back();
    firstAttribute_.clear();
    for (const char** a = attributes; a && a[0]; a += 2)
        if (std::strcmp(a[0], "srsDimension") == 0) {
            int d = std::atoi(a[1]);
            if (d >= 2 && d <= 4) dimension = d;
        }
    stack_.push_back(element);
    dimensions_.push_back(dimension);
    depth = static_cast<int>(stack_.size());
    text_.clear();
    leaf_ = true;
    // `depth` now counts the element just pushed, so the feature element's own attributes are left
    // out here. The others are named by path and attribute, as "path[attribute]".
    if (inFeature_ && haveObject_ && depth - 1 > featureDepth_) {
        std::string p = path(featureDepth_ + 1, depth - 1);
        for (const char** a = attributes; a && a[0]; a += 2) {
            std::string n = nas_clean(p + "[" + nas_clean(a[0], false) + "]", true);
            sink_.attribute(cut(n, 255), cut(nas_clean(a[1], true), 255));
        }
    }
    if (attributes && attributes[0] && std::strlen(attributes[1]) < 80) firstAttribute_ = attributes[1];
}

void NasReader::characterData(const char* text, int length) {
    // A piece that would fill the buffer is dropped whole: with 199990 bytes held, 9 more are
    // taken and 10 are not.
    if (text_.size() + static_cast<std::size_t>(length) >= kTextCapacity) {
        char line[120];
        std::snprintf(line, sizeof line, "+++ Ueberlauf chData, Bytes ist: %d soll: %d\n",
                      static_cast<int>(kTextCapacity), static_cast<int>(text_.size()) + length);
        sink_.print(line);
        return;
    }
    text_.append(text, static_cast<std::size_t>(length));
}

void NasReader::endElement(const char*) {
    if (stack_.empty()) return;
    int depth = static_cast<int>(stack_.size());
    // `leaf_` is set by each start and cleared by each end, so it holds here only for an element
    // without child elements. `text_` and `firstAttribute_` then belong to this very element.
    if (leaf_ && inFeature_ && haveObject_) {
        std::string p = cut(path(featureDepth_ + 1, depth - 1), 255);
        if (propertyKind_ < 0) sink_.print("++++ unplausibel\n");
        if (propertyKind_ != 0) {
            std::vector<double> xy;
            std::string bad;
            if (!gml_readCoordinates(text_, dimensions_.back(), xy, bad)) {
                char line[512];
                std::snprintf(line, sizeof line, "Fehler Objekt %s, Zeile %lu: Koordinate nicht lesbar: %s in %s\n",
                              objectId_.c_str(), parser_ ? parser_->currentLine() : 0ul, cut(bad, 60).c_str(),
                              p.c_str());
                sink_.print(line);
                geometryValid_ = false;
            } else {
                for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
                    // The buffer is kept from feature to feature and only grows, so `count_`, not
                    // its size, tells how many records are valid.
                    if (static_cast<std::size_t>(count_) >= records_.size()) records_.resize(records_.size() + 10000);
                    GeometryRecord& r = records_[static_cast<std::size_t>(count_++)];
                    r.x = xy[i];
                    r.y = xy[i + 1];
                    r.path = p;
                }
            }
        } else {
            std::string value = text_;
            // An angle in radians is kept in gon, as all other angles of the file are.
            if (firstAttribute_ == "urn:adv:uom:rad" && !value.empty()) {
                // 200 gon are pi radians, and the sense of rotation is turned round: 0 becomes
                // 400, and 1.570796 (a quarter turn) becomes 300.
                char buf[64];
                std::snprintf(buf, sizeof buf, "%f", std::atof(value.c_str()) * (-200.0) * 0.3183098861837907 + 400.0);
                value = buf;
            }
            if (value.empty()) value = firstAttribute_;
            sink_.attribute(nas_clean(p, true), cut(nas_clean(value, true), 255));
        }
    }
    leaf_ = false;
    stack_.pop_back();
    dimensions_.pop_back();
    // The feature element lay at index `featureDepth_`, so the stack has this size again just when
    // that element itself has been popped.
    if (inFeature_ && static_cast<int>(stack_.size()) == featureDepth_) {
        inFeature_ = false;
        if (haveObject_) sink_.endFeature(records_, count_, geometryValid_);
        haveObject_ = false;
        count_ = 0;
    }
}

// Clearing both flags keeps a second call from withdrawing the same feature twice.
void NasReader::broken() {
    if (inFeature_ && haveObject_) sink_.abandonFeature();
    inFeature_ = haveObject_ = false;
}

} // namespace tervalo::xml
