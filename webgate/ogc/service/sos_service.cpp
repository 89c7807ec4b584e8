#include "sos_service.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "capabilities.h"
#include "httplib.h"
#include "layers.h"
#include "request_bodies.h"
#include "ows_refusal.h"
#include "request_helpers.h"
#include "sessions.h"
#include "web_context.h"
#include "wfs_common.h"

namespace webgate::ogc {

namespace {

constexpr long kMaxBody = 4L * 1024 * 1024;
constexpr std::size_t kPieceMax = 4999;

const HttpResponseProcedures* responses() {
    return svc_httpService()->response;
}

std::string piece(const char* section, int number) {
    char* t = SYSmessageString(section, number, 0);
    std::string s = t ? t : "";
    Free(t);
    return s;
}

std::string filled(const char* section, int number, const std::vector<std::string>& values = {}) {
    std::string s = wms_fillPiece(piece(section, number), values);
    if (s.size() > kPieceMax) s.resize(kPieceMax);
    return s;
}

void write(HttpConnection* c, const std::string& text) {
    responses()->writeData(svc_context(), c->socket, text.data(), text.size());
}

void console(const char* text) {
    IOwprintf(DBgetIOpipes(svc_context()), "%s", text);
}

using Rows = std::vector<std::vector<std::string>>;

Rows query(ExtdbConnection* c, const std::string& statement, const std::vector<std::string>& params = {}) {
    return sos_rows(c, statement, params);
}

std::string pad2(const std::string& v) {
    std::string s = "00" + v;
    return s.substr(s.size() - 2);
}

// One measured value with the time of its observation.
struct Measurement {
    std::string year, month, day, hour, minute, description, value, parameter;
    // The time padded to whole minutes with its seconds, an xs:dateTime: "2008-01-05T09:05:00".
    std::string dateTime() const {
        return year + "-" + pad2(month) + "-" + pad2(day) + "T" + pad2(hour) + ":" + pad2(minute) + ":00";
    }
    // The order of the times: year, blank, month, ".", day, ".", hour, ":", minute, padded.
    std::string key() const { return year + " " + pad2(month) + "." + pad2(day) + "." + pad2(hour) + ":" + pad2(minute); }
};

// The values measured at a place (of one parameter when it is named), oldest first; rows of one time keep
// the database's order.
std::vector<Measurement> measurements(ExtdbConnection* c, const std::string& place, const std::string* parameter = nullptr) {
    std::string statement =
        "SELECT b.\"Jahr\", b.\"Monat\", b.\"Tag\", b.\"Stunde\", b.\"Minute\", a.\"Description\", w.\"Value\", "
        "w.\"Parameter\" FROM \"Waterprobe\" w INNER JOIN \"WaterAnalysis\" a ON w.\"Parameter\" = a.\"Name\" "
        "INNER JOIN \"Beobachtungen\" b ON b.\"Index\" = w.\"Beobachtung\" INNER JOIN \"Orte\" o ON o.\"Index\" = "
        "b.\"Ort\" WHERE o.\"Index\" = ?";
    std::vector<std::string> params{place};
    if (parameter) {
        statement += " AND w.\"Parameter\" = ?";
        params.push_back(*parameter);
    }
    std::vector<Measurement> out;
    for (const auto& r : query(c, statement, params))
        if (r.size() >= 8) out.push_back({r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]});
    std::stable_sort(out.begin(), out.end(), [](const Measurement& a, const Measurement& b) { return a.key() < b.key(); });
    return out;
}

// The rows of the latest time (all of them: the time ties them).
std::vector<Measurement> latest(const std::vector<Measurement>& all) {
    std::vector<Measurement> out;
    if (all.empty()) return out;
    std::string last = all.back().key();
    for (const Measurement& m : all)
        if (m.key() == last) out.push_back(m);
    return out;
}

std::string trimmed(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string text(const std::vector<std::string>& row, std::size_t k) {
    return k < row.size() ? row[k] : std::string();
}

// The extent of a place: the first object, class by class, whose "ID" begins with the place's first two
// characters. The objects of each class are read, not selected, so that no selection of another request
// changes the answer. Under the core lock.
std::vector<std::string> extentOf(WorkFile* ctx, const std::string& place) {
    std::vector<std::string> box(4);
    CoreLock lock;
    bool found = false;
    std::vector<WfsClass> classes = wfs_classes(ctx, found);
    if (!found) {
        console("Klassensegment bestimmen\n");
        return box;
    }
    for (const WfsClass& cls : classes) {
        if (cls.keys.empty()) continue;
        for (DBObject* o : wfs_objectsOfClass(ctx, cls)) {
            auto* item = reinterpret_cast<DBItem*>(o);
            char* id = DBreturnAttributeValue(item, "ID");
            bool match = id && SYSstrncasecmp(id, place.c_str(), 2) == 0;
            Free(id);
            if (!match) continue;
            const char* names[4] = {"$box.xul", "$box.yul", "$box.xor", "$box.yor"};
            for (int k = 0; k < 4; ++k) {
                char* v = DBreturnAttributeValue(item, names[k]);
                box[static_cast<std::size_t>(k)] = v ? v : "";
                Free(v);
            }
            break;
        }
        if (box[2].size() > 1) break;
    }
    return box;
}

// The envelope of a place's box. "$box.yul" is the top of the box and "$box.yor" its bottom: the corners are
// sorted, so that the lower corner holds the smaller values. A place without a box: the unknown envelope.
std::string envelope(const char* cap, const std::string& epsg, const std::vector<std::string>& box) {
    double v[4];
    for (int k = 0; k < 4; ++k) {
        const std::string& t = box[static_cast<std::size_t>(k)];
        char* end = nullptr;
        v[k] = std::strtod(t.c_str(), &end);
        if (t.empty() || *end) return filled(cap, 17);
    }
    auto lowHigh = [&](int a, int b) {
        bool swap = v[b] < v[a];
        return std::pair{ogc_xmlEscape(box[static_cast<std::size_t>(swap ? b : a)]),
                         ogc_xmlEscape(box[static_cast<std::size_t>(swap ? a : b)])};
    };
    auto [x1, x2] = lowHigh(0, 2);
    auto [y1, y2] = lowHigh(1, 3);
    return filled(cap, 16, {ogc_xmlEscape(epsg), x1, y1, x2, y2});
}

void getCapabilities(HttpConnection* c) {
    WorkFile* ctx = svc_context();
    const char* cap = "SOS_CAP_1_0_0";
    if (piece(cap, 1).empty()) return ogc_sendOwsException(c, 500, "NoApplicableCode", "", "Error: XML not found");
    std::string address, epsg;
    {
        CoreLock lock;
        address = wfs_serviceAddress(ctx, "/ogc_sos?");
        epsg = wfs_epsgCode(ctx);
    }
    if (address == "Fehler")
        return ogc_sendOwsException(c, 500, "NoApplicableCode", "", "Error: WebServer not initialised");
    responses()->setContentType(ctx, c, "text/xml");
    responses()->sendHeader(ctx, c, 200, "OK", nullptr);
    std::string a = ogc_xmlEscape(address);
    std::string doc = filled(cap, 1, {a}) + filled(cap, 2, {a, a}) + filled(cap, 3, {a}) + filled(cap, 4);
    std::string offerings;
    ExtdbConnection* db = EXTDBgetConnection("Observations");
    console(db ? "Datenbank verbunden\n" : "Datenbank nicht verbunden\n");
    for (const auto& row : query(db, "SELECT \"Index\" FROM \"Orte\"")) {
        std::string place = text(row, 0);
        std::vector<Measurement> all = measurements(db, place);
        // An offering names its time and what it observed: a place offers nothing before its first sample.
        if (all.empty()) continue;
        std::string l = ogc_xmlEscape(place);
        std::string bounded = envelope(cap, epsg, extentOf(ctx, place));
        // The latest record: its time and the parameters measured then.
        offerings += filled(cap, 5, {l, l}) + bounded;
        std::vector<Measurement> last = latest(all);
        offerings += filled(cap, 10, {ogc_xmlEscape(last.front().dateTime())});
        for (const Measurement& m : last) offerings += filled(cap, 7, {ogc_xmlEscape(m.description)});
        offerings += filled(cap, 8);
        // The time series: its first and latest time and every parameter of the place.
        offerings += filled(cap, 6, {l, l}) + bounded;
        offerings += filled(cap, 15, {ogc_xmlEscape(all.front().dateTime()), ogc_xmlEscape(all.back().dateTime())});
        std::vector<std::string> seen;
        for (const Measurement& m : all)
            if (std::find(seen.begin(), seen.end(), m.description) == seen.end()) seen.push_back(m.description);
        for (const std::string& d : seen) offerings += filled(cap, 7, {ogc_xmlEscape(d)});
        offerings += filled(cap, 8);
    }
    // The contents hold at least one offering: without any the document has none.
    if (!offerings.empty()) doc += filled(cap, 18) + offerings + filled(cap, 9) + filled(cap, 11);
    for (int n : {12, 13, 14}) doc += filled(cap, n);
    write(c, doc);
}

// The value of a record's field: "." and the value, ". " for none.
std::string field(const std::string* value) {
    return value ? "." + *value : ". ";
}

void getObservation(HttpConnection* c, HttpRequest* request, const std::string& body) {
    WorkFile* ctx = svc_context();
    const char* get = "SOS_Get";
    console("Bestimmen der abgefragten Punkte, Parameter und Filter aus httpPost\n");
    svc_decodeValues(request->header);
    {
        CoreLock lock;
        svc_selectRequestLanguage(ctx, request->header, nullptr);
    }
    std::string offering, properties;
    sos_readRequest(body, offering, properties);
    int place = 0, mode = 0;
    // An observation names its place, time and procedure: an offering the capabilities cannot have named
    // gets the exception, not an empty observation.
    if (offering.empty())
        return ogc_sendOwsException(c, 400, "MissingParameterValue", "offering", "Error: no offering");
    if (!sos_offeringPlace(offering, place, mode) || (mode != 1 && mode != 2))
        return ogc_sendOwsException(c, 400, "InvalidParameterValue", "offering", "Error: unknown offering " + offering);
    ExtdbConnection* db = EXTDBgetConnection("Observations");
    console(db ? "Datenbank verbunden\n" : "Datenbank nicht verbunden\n");
    // Without its data source the service knows no place: an empty observation would pass for "nothing
    // measured there".
    if (!db)
        return ogc_sendOwsException(
            c, 503, "NoApplicableCode", "",
            "Error: data source Observations not connected (SQLconnect ... ALIAS/Observations)");
    std::string where = std::to_string(place);
    Rows names = query(db, "SELECT DISTINCT \"Fundortangabe\" FROM \"Orte\" WHERE \"Index\" = ?", {where});
    if (db && names.empty())
        return ogc_sendOwsException(c, 400, "InvalidParameterValue", "offering", "Error: unknown offering " + offering);
    if (mode == 2) {
        char user[100] = "", password[100] = "";
        int in = svc_authenticateRequest(ctx, request, user, password);
        explicit_bzero(password, sizeof password);
        if (in != 1 || !*user || std::strcmp(user, "*") == 0) mode = 1; // the series needs a login
    }
    responses()->setContentType(ctx, c, "text/xml");
    responses()->sendHeader(ctx, c, 200, "OK", nullptr);
    std::string doc = filled(get, 1) + filled(get, 2);
    std::vector<Measurement> all = measurements(db, where);
    std::vector<std::string> times; // the time slots of the records
    if (mode == 1) {
        console("nicht eingelogt\n");
        std::vector<Measurement> last = latest(all);
        if (!last.empty()) {
            std::string t = last.front().dateTime();
            doc += filled(get, 3) + filled(get, 31, {ogc_xmlEscape(t)}) + filled(get, 33);
            times.push_back(t);
        }
    } else {
        console("eingelogt\n");
        for (const Measurement& m : all)
            if (std::find(times.begin(), times.end(), m.dateTime()) == times.end()) times.push_back(m.dateTime());
        if (!times.empty())
            doc += filled(get, 3) + filled(get, 32, {ogc_xmlEscape(times.front()), ogc_xmlEscape(times.back())}) +
                   filled(get, 33);
    }
    // Every observation has its sampling time and procedure: unknown when the place has no sample yet.
    if (times.empty()) doc += filled(get, 3) + filled(get, 34) + filled(get, 33);
    doc += filled(get, 4, {ogc_xmlEscape(names.empty() ? std::string() : text(names.front(), 0))});
    doc += filled(get, 5, {ogc_xmlEscape(properties)}) + filled(get, 6) + filled(get, 7) +
           filled(get, 16, {std::to_string(times.size())}) + filled(get, 8) + filled(get, 9);
    std::vector<std::string> parameters;
    for (const auto& row : query(db, "SELECT \"Name\", \"Description\", \"Unit\" FROM \"WaterAnalysis\"")) {
        auto shown = [&](std::size_t k) {
            std::string v = text(row, k).substr(0, 99);
            return ogc_xmlEscape(v.empty() ? " " : v);
        };
        // A parameter without a unit names none: a unit code is never blank.
        if (text(row, 2).empty())
            doc += filled(get, 17, {shown(0), shown(1)});
        else
            doc += filled(get, 10, {shown(0), shown(1), shown(2)});
        parameters.push_back(text(row, 0));
    }
    doc += filled(get, 11) + filled(get, 12) + filled(get, 13);
    // The values of each parameter, newest first.
    std::map<std::string, std::vector<Measurement>> values;
    for (const std::string& p : parameters) {
        std::vector<Measurement> v = measurements(db, where, &p);
        std::reverse(v.begin(), v.end());
        values[p] = std::move(v);
    }
    if (mode == 1) {
        std::string rec = times.empty() ? "" : times.front();
        for (const std::string& p : parameters) rec += field(values[p].empty() ? nullptr : &values[p].front().value);
        doc += filled(get, 131, {ogc_xmlEscape(rec + "!")});
    } else {
        for (const std::string& t : times) {
            std::string rec = t;
            for (const std::string& p : parameters) {
                bool any = false;
                for (const Measurement& m : values[p])
                    if (m.dateTime() == t) {
                        rec += field(&m.value);
                        any = true;
                    }
                if (!any) rec += field(nullptr);
            }
            doc += filled(get, 131, {ogc_xmlEscape(rec + "!")});
        }
    }
    doc += filled(get, 132) + filled(get, 14) + filled(get, 15);
    write(c, doc);
}

} // namespace

void sos_readRequest(const std::string& body, std::string& offering, std::string& properties) {
    offering.clear();
    properties.clear();
    auto take = [&](bool isOffering, const std::string& value) {
        if (value.empty()) return;
        if (isOffering) {
            offering = value;
        } else {
            if (!properties.empty()) properties += ",";
            properties += value;
        }
    };
    std::size_t lead = body.find_first_not_of(" \t\r\n");
    if (lead != std::string::npos && body[lead] != '<') {
        // A form-encoded body ("offering=Ort-1-1&observedProperty=a,b"), as OWSLib posts its requests.
        std::size_t from = lead;
        while (from <= body.size()) {
            std::size_t amp = body.find('&', from);
            std::string item = body.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
            std::size_t eq = item.find('=');
            std::string key = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
            for (std::string* t : {&key, &value}) {
                std::replace(t->begin(), t->end(), '+', ' ');
                svc_urlDecodeInPlace(t->data());
                t->resize(std::strlen(t->c_str()));
            }
            bool isOffering = strcasecmp(key.c_str(), "offering") == 0;
            if (isOffering || strcasecmp(key.c_str(), "observedProperty") == 0)
                for (const std::string& v : wfs_splitComma(value)) take(isOffering, trimmed(v));
            if (amp == std::string::npos) break;
            from = amp + 1;
        }
        return;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i <= body.size(); ++i) {
        if (i < body.size() && !std::strchr("< >=:", body[i])) continue;
        std::string word = body.substr(start, i - start);
        start = i + 1;
        bool isOffering = strcasecmp(word.c_str(), "offering") == 0;
        bool isProperty = strcasecmp(word.c_str(), "observedProperty") == 0;
        if (!isOffering && !isProperty) continue;
        std::size_t next = std::string::npos;
        if (i < body.size() && body[i] == '>') {
            // An element: its content, in single quotes or as it stands; the scan goes on behind its end tag.
            std::size_t to = body.find('<', i + 1);
            std::string content = trimmed(body.substr(i + 1, to == std::string::npos ? std::string::npos : to - i - 1));
            if (content.size() >= 2 && content.front() == '\'' && content.find('\'', 1) != std::string::npos)
                content = content.substr(1, content.find('\'', 1) - 1);
            take(isOffering, content);
            if (to != std::string::npos) next = body.find('>', to);
        } else {
            // An attribute: the text between its double quotes, else between the next two single quotes.
            std::size_t value = body.find_first_not_of(" \t\r\n=", i);
            char quote = value != std::string::npos && body[value] == '"' ? '"' : '\'';
            std::size_t open = body.find(quote, i);
            std::size_t close = open == std::string::npos ? open : body.find(quote, open + 1);
            if (close == std::string::npos) break;
            take(isOffering, body.substr(open + 1, close - open - 1));
            next = body.find_first_of(" >", close + 1);
        }
        if (next == std::string::npos) break;
        i = next;
        start = next + 1;
    }
}

bool sos_offeringPlace(const std::string& offering, int& place, int& mode) {
    std::size_t first = offering.find('-');
    if (first == std::string::npos) return false;
    std::size_t second = offering.find('-', first + 1);
    if (second == std::string::npos) return false;
    std::string p = offering.substr(first + 1, second - first - 1), m = offering.substr(second + 1);
    if (p.empty() || m.empty() || p.find_first_not_of("0123456789") != std::string::npos ||
        m.find_first_not_of("0123456789") != std::string::npos || p.size() > 9 || m.size() > 9)
        return false;
    place = std::atoi(p.c_str());
    mode = std::atoi(m.c_str());
    return true;
}

void sos_serve100(HttpConnection* c, HttpRequest* request, const std::string* body) {
    if (!svc_httpService()) return;
    WorkFile* ctx = svc_context();
    // Without "WMS.Adress" the capabilities name the address the request came to.
    const char* host = hpairnode_get_ignore_case(request->header, "Host");
    wfs_setRequestHost(host ? host : "");
    if (request->query) {
        svc_decodeValues(request->query);
        {
            CoreLock lock;
            svc_selectRequestLanguage(ctx, request->query, nullptr);
        }
        for (hpair_t* p = request->query; p; p = p->next)
            if (p->key && strcasecmp(p->key, "REQUEST") == 0) {
                if (p->value && strcasecmp(p->value, "GetCapabilities") == 0) return getCapabilities(c);
                // GetObservation comes as a POST body only.
                return ogc_sendUnknownRequest(c, 400, p->value ? p->value : "");
            }
        return ogc_sendUnknownRequest(c, 400, nullptr);
    }
    svc_decodeValues(request->header);
    {
        CoreLock lock;
        svc_selectRequestLanguage(ctx, request->header, nullptr);
    }
    if (!body || body->empty()) return ogc_sendUnknownRequest(c, 400, nullptr);
    if (body->find("GetObservation") != std::string::npos) return getObservation(c, request, *body);
    if (body->find("GetCapabilities") != std::string::npos) return getCapabilities(c);
    ogc_sendUnknownRequest(c, 400, "POST");
}

void ogc_sosHandler(HttpConnection* c, HttpRequest* request) {
    if (!svc_httpService()) return;
    if (request->query) return sos_serve100(c, request, nullptr);
    std::string body;
    if (!svc_readBodyBytes(c, request, kMaxBody, body)) return;
    sos_serve100(c, request, &body);
}

} // namespace webgate::ogc
