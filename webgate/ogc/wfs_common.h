// What the WFS operations share: the answer they write to, the template pieces of the message store and the
// one escaping of every value that goes into them, the service address, and the feature types (the classes of
// the data model in segment 65100) with their components.
//
// A WFS answer is written piece by piece as it is produced: `begin` once (content type and status line), then
// `write` for each piece. Every value filled into a piece passes wfs_xmlEscape, so that a "&" or "<" in a name,
// an attribute value or a request text never breaks the document.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core.h"
#include "http.h"

namespace webgate::ogc {

// Pairs of key and value as the server's linked list of header lines or query parameters; the list points
// into `pairs`, which must outlive it. Empty for no pairs (the server then takes none).
std::vector<hpair_t> wfs_pairList(const std::vector<std::pair<std::string, std::string>>& pairs);

class WfsAnswer {
  public:
    virtual ~WfsAnswer() = default;
    // Content type and status line; `extra` are further header lines (pairs of key and value).
    virtual void begin(const char* media, int status, const char* reason,
                       const std::vector<std::pair<std::string, std::string>>& extra = {}) = 0;
    virtual void write(std::string_view text) = 0;
};

// An answer kept in memory (the tests read it; the HTTP answer sends what it holds in blocks).
class WfsTextAnswer : public WfsAnswer {
  public:
    void begin(const char* media, int status, const char* reason,
               const std::vector<std::pair<std::string, std::string>>& extra = {}) override;
    void write(std::string_view text) override { body += text; }
    std::string media;
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// "&", "<", ">", '"' and "'" as entities; every other byte as it is. The first appends to `out`.
void wfs_xmlEscapeTo(std::string& out, std::string_view text);
std::string wfs_xmlEscape(std::string_view text);

// An XML element name without its namespace prefix, and whether it names `wanted` (case-blind): requests and
// filters come with whatever prefixes the client chose.
const char* wfs_localName(const char* name);
bool wfs_isElement(const char* name, const char* wanted);

// The pieces of one template section of the message store, each fetched and taken apart once.
class WfsTemplate {
  public:
    explicit WfsTemplate(const char* section) : section_(section) {}
    bool has(int number);
    // The piece as it stands (empty when the store has none), without the line break that ends its block.
    const std::string& text(int number);
    // The piece with its markers filled by the values, each escaped: "{N}" is value N (from 1), "%s" the
    // next value. `fillTo` appends it to `out`.
    std::string fill(int number, std::initializer_list<std::string_view> values);
    std::string fill(int number, const std::vector<std::string>& values);
    void fillTo(std::string& out, int number, std::initializer_list<std::string_view> values);
    void fillTo(std::string& out, int number, const std::vector<std::string>& values);
    // Whether the piece takes value `value` (from 0) anywhere.
    bool uses(int number, std::size_t value);

  private:
    struct Part {
        std::size_t begin, length; // text of the piece, when `value` is -1
        int value;                 // else the value (from 0) that goes here
    };
    struct Piece {
        bool found = false;
        std::string text;
        std::vector<Part> parts;
    };
    const Piece& piece(int number);
    static std::vector<Part> parse(const std::string& text);
    template <class Values> void fillPiece(std::string& out, int number, const Values& values);
    const char* section_;
    std::map<int, Piece> pieces_;
};

// A core variable as text, "Fehler" when it is not set.
std::string wfs_variable(WorkFile* ctx, const char* name);

// The address the WFS documents name: the scheme and authority of "WMS.Adress" (the public address of the web
// server, which the WMS names as it stands) followed by `path` ("/ogc_wfs?"); "Fehler" while it is not set.
std::string wfs_serviceAddress(WorkFile* ctx, const std::string& path);
// The host ("127.0.0.1:8080") a request of this thread came to; without "WMS.Adress" the documents name it, so
// that a fresh server answers whole. An empty text forgets it.
void wfs_setRequestHost(const std::string& host);
// The host of the request on this thread, as wfs_setRequestHost kept it.
const std::string& wfs_requestHost();

// The EPSG code of the work file's system ("WMS.SRS"): an "EPSG:n" or "EPSG::n" name as it stands, "GEO" as
// "EPSG:4326", another name through the code table with its "WMS.Parameter." values.
std::string wfs_epsgCode(WorkFile* ctx);

struct WfsClass {
    DBObject* object = nullptr;
    std::string name;
    std::vector<int16_t> keys;
};
// The classes of segment 65100 in segment order, with their names and keys. Without the segment: message 8
// of "CLASS" and none, `found` false.
std::vector<WfsClass> wfs_classes(WorkFile* ctx, bool& found);

// The objects of a class in the user's segments (below 65000), in segment and plan order; with a box (x1, y1,
// x2, y2) only those whose extent meets it. A feature request reads them so, whatever selection and
// selectability of segments the map requests before it left behind. An object belongs to a class when it
// carries one of the class's keys (a class without keys: when its class is that class).
std::vector<DBObject*> wfs_objectsOfClass(WorkFile* ctx, const WfsClass& c, const double* box = nullptr);

// The geometry of a class's features as its objects hold it, so that the feature type says what its features
// carry and every feature of it is of that type: areas (a multipolygon each, when the first object with
// strings has an area string), lines of one part or of several (an object with more than one line string,
// or a line string broken by a jump), points of one or of several per symbol number (an object with more
// than one symbol of the number, or a plan read from a multipoint shapefile, whose records GDAL reads as
// multipoints also of one point). Heights go with each feature: a geometry with a raised string or symbol
// is written with srsDimension 3.
struct WfsClassGeometry {
    bool areas = false;
    bool multiLines = false;
    std::vector<int> multiPoints; // the symbol numbers written as multipoints
    bool multiPoint(int number) const;
};
WfsClassGeometry wfs_classGeometry(WorkFile* ctx, const WfsClass& c);

// The line runs of an object's line strings (not its area strings) in their order: a jump (link code 3)
// begins a new run; `raised` tells whether a string of them carries heights.
struct WfsLineRun {
    std::vector<double> xyz; // x, y, z of each point
};
std::vector<WfsLineRun> wfs_lineRuns(DBObject* object, bool& raised);

// The extent of the objects of a class (x1, y1, x2, y2 in the map's CRS); false when none has a geometry.
bool wfs_classExtent(WorkFile* ctx, const WfsClass& c, double box[4]);

// The XML Schema type of each attribute path, as the values the objects of the class carry say (a table's
// numbers and dates are kept in their own kinds, as the shapefile import stores them): "xsd:int" when every
// value is a whole number of a number kind, "xsd:double" when they are numbers and one is a fraction kind,
// "xsd:date" when every value is a date, else (any text, or no value at all) "xsd:string".
std::map<std::string, std::string> wfs_attributeTypes(WorkFile* ctx, const WfsClass& c,
                                                      const std::vector<std::string>& paths);

// A value of an attribute of type `type` as that type writes it: a date "YYYYMMDD" as "YYYY-MM-DD". False
// when the value is none of the type (an empty value, a date that is no date): the element is left out.
bool wfs_typedValue(const std::string& type, std::string& value);

// A class name in the answers' UTF-8.
std::string wfs_convertedName(const std::string& name);

// The names of a comma list of type names that are no class name (exact comparison), joined with ",".
std::string wfs_unknownTypes(const std::vector<WfsClass>& classes, const std::string& types);

struct WfsComponent {
    std::string name;  // the information element's name ("ELN.AFLSTNR", "ELN.P", "F…")
    std::string label; // its value
};
// The components of a class in their order: its information elements, labels converted for the answer.
std::vector<WfsComponent> wfs_components(DBObject* cls);

enum class WfsComponentKind { None, Attribute, Symbol, Text, Line, Pair };
// The kind by the start of the name (ignoring case); an "ELN." component whose sixth character is "_" is
// none, except a text.
WfsComponentKind wfs_componentKind(const std::string& name);

// Runs a command text of the session, freeing a text result.
void wfs_runCommand(WorkFile* ctx, const std::string& text);

// The layer form of the operations: the plan type switched to the one layer, its segments made selectable
// again and everything selectable selected.
void wfs_switchToLayer(WorkFile* ctx, const std::string& layer);

// The value of an attribute path of an item; false when it has none.
bool wfs_attribute(const DBItem* item, const char* path, std::string& value);

} // namespace webgate::ogc

namespace webgate::ogc {

// An OGC exception report: message `number` of "Exception" filled with `detail`, under a status line of its
// own (400 unless given).
// The value of maxFeatures: a whole number of at least 0; -1 for any other text.
long wfs_readMaxFeatures(const char* text);

// The one output format the service offers (GML 3.1.1) and whether an outputFormat value names it: case,
// blanks and quotes around the subtype aside ("text/xml; subtype=\"gml/3.1.1\"").
bool wfs_isOfferedOutputFormat(const std::string& format);

void wfs_writeException(WfsAnswer& out, int number, const std::string& detail = {}, int status = 400,
                        const char* reason = "Bad Request",
                        const std::vector<std::pair<std::string, std::string>>& extra = {});

// A comma list split into its items (empty items kept).
std::vector<std::string> wfs_splitComma(const std::string& list);

// The next word of a word scan: the text up to the first of `delimiters` (which it consumes); none at the end.
bool wfs_nextWord(std::string_view& cursor, const char* delimiters, std::string_view& word);

} // namespace webgate::ogc

namespace webgate::ogc {

// One WFS request as the operations read it: the query pairs, decoded once by the dispatcher (none for a
// POST), and the body of a POST (none for a GET).
struct WfsRequest {
    std::vector<std::pair<std::string, std::string>> query;
    const std::string* body = nullptr;
    // The value of the first pair whose key is `key` (ignoring case); none when there is no such pair.
    const std::string* find(const char* key) const;
};

// The version a GetCapabilities negotiates from the versions it accepts (ACCEPTVERSIONS=1.1.0,1.0.0 of a GET,
// the ows:Version elements of a POST's ows:AcceptVersions), in the client's order: the first of them that
// is `offered`. None: the request names no versions (VERSION decides); Failed: none of them is offered.
enum class WfsNegotiation { None, Chosen, Failed };
WfsNegotiation wfs_negotiateVersion(const WfsRequest& request, const std::vector<std::string>& offered,
                                    std::string& version);

// The namespace of the feature types and the prefix the capabilities bind to it.
inline constexpr const char* kWfsNamespace = "urn:x-tervalo:dorvelian";
inline constexpr const char* kWfsPrefix = "tvl";

// The prefixes a request binds: NAMESPACE=xmlns(p=uri),xmlns(q=uri) of a GET, the xmlns:p declarations of a
// POST body.
std::map<std::string, std::string> wfs_requestNamespaces(const WfsRequest& request);
// A type name of a request as the class it names: "tvl:Flurstueck", or "x:Flurstueck" with x bound to the
// types' namespace, is "Flurstueck"; a prefix bound to another namespace (or to none but "tvl") stays, so
// that no class answers to it. `wfs_requestTypeList` does so for each item of a comma list.
std::string wfs_requestTypeName(const std::string& name, const std::map<std::string, std::string>& bound);
std::string wfs_requestTypeList(const std::string& list, const std::map<std::string, std::string>& bound);

} // namespace webgate::ogc
