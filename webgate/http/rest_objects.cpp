// The REST object service (rest_objects.h).
//
// A request: path matched -> core lock -> object found (else the area around it loaded from "OBJECTDB" and
// looked up again) -> request's user logged in -> change-log block -> REST right -> describe, or change
// (right 2 only: plan edit lock, attribute, plan saved, change list row) -> WMSreorg when defined -> lock
// released. Refusals answer 403 with the pages of the missing rights; nothing changes before the right is
// known. Reading a description needs no right.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "rest_objects.h"

#include "change_logs.h"
#include "httplib.h"
#include "request_helpers.h"
#include "rest_db.h"
#include "sessions.h"
#include "support/cmdlib.h"
#include "web_context.h"

namespace webgate {

namespace {

// Copies the returned text into a std::string and frees it here, so callers never own core memory.
// A null result becomes the fallback, so a missing attribute and an empty one look the same to
// them.
std::string attribute(const DBItem* item, const char* path, const char* fallback = "") {
    char* v = DBreturnAttributeValue(item, path);
    std::string s = v ? v : fallback;
    Free(v);
    return s;
}

// A JSON string's contents (RFC 8259): quote, backslash and control characters escaped.
std::string json(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", c);
                    out += u;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

struct InfoEntry {
    std::string name, value;
};

// Reads one info element into e, false when its settings cannot be read. The work buffer is shared
// by all calls on a thread, but the value is copied into e before returning, so a nested call
// through hasInfoNamed does not disturb an entry the caller still holds.
bool readInfo(const DBInfo* info, InfoEntry& e) {
    char name[256] = "";
    static thread_local std::string value;
    value.assign(4096, '\0');
    InfoSettings s{};
    s.name = name;
    s.nameCapacity = sizeof name;
    s.value = value.data();
    s.valueCapacity = static_cast<uint32_t>(value.size());
    if (DBreturnInfoSettings(info, &s) != 0) return false;
    e.name = name;
    int kind = s.kind & 0xFF;
    if ((kind >= INFO_SHORT && kind <= INFO_BYTE) || kind == INFO_DOUBLE) {
        // A number of the binary kinds as its decimal text, as the language reads it.
        char* t = DBreturnAttributeValue(info, "$value");
        e.value = t ? t : "";
        Free(t);
        return true;
    }
    // The reported length is capped at the buffer size, so a longer value contributes at most its
    // first 4096 bytes and nothing is read past the buffer.
    std::size_t n = std::min<std::size_t>(s.valueLength, value.size());
    e.value.assign(value.data(), n);
    if (!e.value.empty() && e.value.back() == '\0') e.value.pop_back();
    // Assigning from c_str() cuts the text at its first zero byte, so the length of e.value agrees
    // with what C functions would see.
    e.value = e.value.c_str();
    return true;
}

// Scans the element list from the start, comparing names with case. A null object gives false,
// which describeAttributes relies on for objects without a class.
bool hasInfoNamed(DBObject* object, const std::string& name) {
    if (!object) return false;
    InfoEntry e;
    for (DBInfo* i = DBfirstInfoElementOfObject(object); i; i = DBnextInfoElementOfObject(i))
        if (readInfo(i, e) && e.name == name) return true;
    return false;
}

using LineWriter = void (*)(std::string& out, int kind, const std::string& a, const std::string& b,
                            const std::string& c);

// Kind 4 is a document link with two fields; every other kind gives the same "Attr" line, so kinds
// 1 to 3 cannot be told apart in the output.
void textLine(std::string& out, int kind, const std::string& a, const std::string& b, const std::string& c) {
    if (kind == 4)
        out += "Link\t" + a + "\t" + b + "\n\r";
    else
        out += "Attr\t" + a + "\t" + b + "\t" + c + "\n\r";
}

// Writes one array element without a separator; describeAttributes and describeDocuments put the
// commas between elements.
void jsonLine(std::string& out, int kind, const std::string& a, const std::string& b, const std::string& c) {
    if (kind == 4)
        out += "{\"Name\":\"" + json(a) + "\",\"Wert\":\"" + json(b) + "\"}";
    else
        out += "{\"Lang\":\"" + json(a) + "\",\"Kurz\":\"" + json(b) + "\",\"Wert\":\"" + json(c) + "\"}";
}

// The class texts of an object: "$name" and "$altname", else the class's name and its name in the session's
// language; "Unbekannt" without a class object.
std::string className(DBObject* object, DBObject* cls) {
    if (!cls) return "Unbekannt";
    // The object's own "$name" wins over the class name. svc_restHandler also passes the result to
    // svc_checkRestRight, so a change here changes which rights rows match, not just the displayed
    // text.
    std::string s = attribute(object, "$name");
    if (s.empty()) {
        const char* n = DBclassNameOfClass(cls);
        s = n ? n : "";
    }
    return s;
}

std::string classAltName(DBObject* object, DBObject* cls) {
    if (!cls) return "Unbekannt";
    std::string s = attribute(object, "$altname");
    if (s.empty()) {
        char buf[256];
        // Zero means that buf was filled; on any other result the name stays empty.
        if (DBclassUsernameOfBlock(nullptr, cls, buf, sizeof buf) == 0) s = buf;
    }
    return s;
}

std::string currentLanguage() {
    const char* language = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    return language && *language ? language : "DE";  // the message store's own without one set
}

// Works in two passes: first the class's "ELN.A..." elements, which give a label and the attribute
// name, with the value read from the object; then the object's own elements that the class has no
// plain label for. Both passes write through the same lambda, so the element count and the JSON
// commas run on across them.
void describeAttributes(std::string& out, DBObject* object, DBObject* cls, LineWriter write, bool isJson) {
    int count = 0;
    auto entry = [&](int kind, const std::string& a, const std::string& b, const std::string& c) {
        if (isJson && count > 0) out += ",";
        write(out, kind, a, b, c);
        ++count;
    };
    InfoEntry e;
    if (cls) {
        std::string prefix = "ELN.A_" + currentLanguage();
        for (DBInfo* i = DBfirstInfoElementOfObject(cls); i; i = DBnextInfoElementOfObject(i)) {
            // A class element whose value begins with '.' gives no line. The second pass applies
            // the same mark to the element's name instead.
            if (!readInfo(i, e) || (!e.value.empty() && e.value[0] == '.')) continue;
            std::string name;
            int kind;
            // With the language "DE" the prefix is "ELN.A_DE": an element "ELN.A_DEPIPE" with the
            // value "Leitung" gives the label "Leitung" and the attribute "PIPE". The size test
            // excludes an element that is only the prefix, which would leave an empty attribute
            // name.
            if (e.name.rfind(prefix, 0) == 0 && e.name.size() > prefix.size()) {
                name = e.name.substr(prefix.size());
                kind = 1;
            } else if (e.name.rfind("ELN.A", 0) == 0 && e.name.size() > 5 && e.name[5] != '_') {
                // A label without a language, such as "ELN.APIPE" for "PIPE". The test for '_' in
                // the condition sends labels of other languages to the continue below.
                name = e.name.substr(5);
                if (hasInfoNamed(cls, prefix + name)) continue;  // the label of the current language stands
                kind = 2;
            } else {
                continue;
            }
            entry(kind, e.value, name, attribute(object, name.c_str()));
        }
    }
    for (DBInfo* i = DBfirstInfoElementOfObject(object); i; i = DBnextInfoElementOfObject(i)) {
        if (!readInfo(i, e) || e.name.empty() || e.name[0] == '.') continue;
        // Looks for the plain label only and ignores its value. An attribute whose plain label
        // begins with '.' is therefore left out of both passes, unless the class also has a usable
        // label in the current language.
        if (hasInfoNamed(cls, "ELN.A" + e.name)) continue;
        entry(3, e.name, "", e.value);
    }
}

// Document links from the external table the class names; table and columns are checked against the
// database's catalogue, the key is bound.
void describeDocuments(std::string& out, DBObject* object, LineWriter write, bool isJson) {
    std::string isa, database, table, index, file, name;
    // All six settings are needed; the first one not found ends the function, and the description
    // simply has no links.
    if (!cmdlib_attributeValue(object, "$class.$upsearch.USR_DOC_ISA", isa) ||
        !cmdlib_attributeValue(object, "$class.$upsearch.USR_DOC_DATABASE", database) ||
        !cmdlib_attributeValue(object, "$class.$upsearch.USR_DOC_TABLE", table) ||
        !cmdlib_attributeValue(object, "$class.$upsearch.USR_DOC_INDEX", index) ||
        !cmdlib_attributeValue(object, "$class.$upsearch.USR_DOC_FILE", file) ||
        !cmdlib_attributeValue(object, "$class.$upsearch.USR_DOC_NAME", name))
        return;
    ExtdbConnection* c = EXTDBgetConnection(database.c_str());
    if (!c) return;
    // USR_DOC_ISA names the attribute of the object that holds the key value, while USR_DOC_INDEX
    // names the table column it is compared with.
    std::string key = attribute(object, isa.c_str());
    std::string sql;
    // The order {name, file} fixes the result columns: rows[r][0] is the link text and rows[r][1]
    // the file below. Swapping them here would swap them in the answer.
    if (!svc_restDbSelectStatement(c, table, {name, file}, index, sql)) return;
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    const ExtdbParam params[] = {{key.c_str(), 0}};
    if (EXTDBexternQueryString(nullptr, c, sql.c_str(), params, 1, &rows, &nr, &nc) != 0) return;
    if (nr > 0 && nc > 1) {
        // The leading comma is right because describeJson has just closed the "Attr" array.
        // Without rows the "Link" member is left out altogether.
        if (isJson) out += ",\"Link\": [";
        int written = 0;
        for (int r = 0; r < nr; ++r) {
            // Rows lacking a name or a file are skipped, so the comma depends on the number
            // written and not on r; otherwise a skipped first row would leave a comma at the start
            // of the array.
            if (!rows[r][0] || !rows[r][1]) continue;
            if (isJson && written > 0) out += ",";
            // Relative to "/rest/object/<id>/" the three steps up lead to the root, so a file
            // "a.pdf" resolves to "/documents/a.pdf".
            write(out, 4, rows[r][0], std::string("../../../documents/") + rows[r][1], "");
            ++written;
        }
        if (isJson) out += "]";
    }
    EXTDBfreeResults(rows, nr, nc);
}

// Appends the text form: fixed head lines, then attributes, then links, between two rules. Values
// go in unescaped, so a tab or line break within a value looks like a separator to a reader.
void describeText(std::string& out, DBObject* object) {
    DBObject* cls = DBclassObjectOfObject(object);
    std::string id = attribute(object, "$id");
    out += "--------------------------------------\n\r";
    out += "ID\t" + id + "\n\r";
    out += "REST-LINK\t../rest/object/" + id + "/\n\r";
    out += "Keys\t" + attribute(object, "$keys") + "\n\r";
    out += "OClass\t" + className(object, cls);
    out += "\t" + classAltName(object, cls) + "\n\r";
    out += "Box\t(" + attribute(object, "$box.xul") + "," + attribute(object, "$box.yul") + ")-(" +
           attribute(object, "$box.xor") + "," + attribute(object, "$box.yor") + ")\n\r";
    describeAttributes(out, object, cls, textLine, false);
    describeDocuments(out, object, textLine, false);
    out += "______________________________________\n\r";
}

// Builds the JSON by hand, so every value must go through json() before it is appended. The box
// corners are written as strings, not numbers: "links" and "unten" are xul and yul, "rechts" and
// "oben" are xor and yor.
void describeJson(std::string& out, DBObject* object) {
    DBObject* cls = DBclassObjectOfObject(object);
    std::string id = json(attribute(object, "$id"));
    out += "{";
    out += "\"ID\": \"" + id + "\",";
    out += "\"REST-LINK\":\"../rest/object/" + id + "/\",";
    out += "\"Keys\":\"" + json(attribute(object, "$keys")) + "\",";
    out += "\"OClass\":{\"native\":\"" + json(className(object, cls)) + "\",";
    out += "\"lang\":\"" + json(classAltName(object, cls)) + "\"},";
    out += "\"Box\": {";
    out += "\"links\":\"" + json(attribute(object, "$box.xul")) + "\",";
    out += "\"unten\":\"" + json(attribute(object, "$box.yul")) + "\",";
    out += "\"rechts\":\"" + json(attribute(object, "$box.xor")) + "\",";
    out += "\"oben\":\"" + json(attribute(object, "$box.yor")) + "\"";
    out += "},";
    out += "\"Attr\": [";
    describeAttributes(out, object, cls, jsonLine, true);
    out += "]";
    describeDocuments(out, object, jsonLine, true);
    out += "}";
}

hpair_t* pair(HttpRequest* request, const char* key) {
    return svc_findPair(request->query, key);
}

// The pointer leads into the request's own query pair and is not a copy. Null means that the key
// is absent or has no value, so callers test it before use.
const char* value(HttpRequest* request, const char* key) {
    hpair_t* p = pair(request, key);
    return p ? p->value : nullptr;
}

// Stops at the first character that is not a hex digit, a terminator included, so a shorter string
// is not read past its end.
bool isHex16(const char* s) {
    for (int i = 0; i < 16; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// "^/rest/object/(?P<object_id>[A-Fa-f0-9]{16})/$"
bool objectPath(const char* path, std::string& id) {
    static const char prefix[] = "/rest/object/";
    std::size_t n = std::strlen(path), p = sizeof prefix - 1;
    // The length is tested first, which keeps the later indexes inside the path: 13 characters of
    // prefix, 16 digits and the closing '/' make exactly 30. A path without the final slash does
    // not match.
    if (n != p + 17 || std::strncmp(path, prefix, p) != 0 || !isHex16(path + p) || path[p + 16] != '/') return false;
    id.assign(path + p, 16);
    return true;
}

// The content type is set before the header goes out, since it is part of the header. The body is
// passed as a C string and so ends at its first zero byte.
void answer(HttpConnection* c, int status, const char* reason, const char* type, const std::string& body) {
    const ServiceProcedures* s = svc_httpService();
    WorkFile* ctx = svc_context();
    if (type) s->response->setContentType(ctx, c, type);
    s->response->sendHeader(ctx, c, status, reason, nullptr);
    s->response->writeText(ctx, c->socket, body.c_str());
}

// The command sequence itself tests whether WMSreorg exists, so an installation without it does
// nothing here. Both callers hold the core lock.
void runReorg(WorkFile* ctx) {
    CR_free(SYSdispatchBefehlsSequenzEx(ctx, "c_if \"s_isValidCommand(WMSreorg)\"\nWMSreorg\nc_endIf\n", 0));
}

// "%f" writes six decimals and no exponent: 3500000.5 becomes "3500000.500000", where a general
// format could shorten a large coordinate to something like 3.5e+06.
std::string fixed(double v) {
    char t[64];
    std::snprintf(t, sizeof t, "%f", v);
    return t;
}

// The box of the object from OBJECTINDEX of "OBJECTDB", the window set to it and its area loaded.
void loadArea(WorkFile* ctx, const std::string& id) {
    ExtdbConnection* c = EXTDBgetConnection("OBJECTDB");
    if (!c) return;
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    const ExtdbParam params[] = {{id.c_str(), 0}};
    if (EXTDBexternQueryString(nullptr, c, "SELECT BOX_XUL, BOX_YUL, BOX_XOR, BOX_YOR FROM OBJECTINDEX WHERE ISA = ?",
                               params, 1, &rows, &nr, &nc) != 0)
        return;
    double box[4] = {0, 0, 0, 0};
    for (int r = 0; r < nr; ++r) {
        if (nc < 4 || !rows[r][0]) continue;
        // A null cell counts as 0. With several rows each usable one overwrites the box, so the
        // last one stands.
        for (int k = 0; k < 4; ++k) box[k] = rows[r][k] ? std::atof(rows[r][k]) : 0.0;
    }
    bool any = nr > 0 && nc > 0;
    EXTDBfreeResults(rows, nr, nc);
    if (!any) return;
    std::string xl = fixed(box[0]), yl = fixed(box[1]), xh = fixed(box[2]), yh = fixed(box[3]);
    int status = 0;
    // The status of both commands is not looked at, and what they return is released with CR_free.
    // Whether the load worked shows only when the object is looked up again.
    CR_free(SYSdispatchBefehlDirect(ctx, ("SetWindow " + xl + " " + yl + " " + xh + " " + yh).c_str(), &status));
    CR_free(SYSdispatchBefehlDirect(ctx,
                                    ("AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/" + xl + " YLOW/" + yl + " XHIGH/" +
                                     xh + " YHIGH/" + yh + " ")
                                        .c_str(),
                                    &status));
}

// The text from ctime_r ends in a newline of its own, which is why the "Zeit: " line of the change
// log adds none.
std::string nowCtime() {
    std::time_t t = std::time(nullptr);
    char buf[64];
    ctime_r(&t, buf);
    return buf;
}

// Expects the core lock held, the user logged in and right 2 already established; it checks no
// rights itself. Each branch answers the request once and sets outcome, so the change log entry
// and the reorganisation at the end run after refusals and failures too.
void change(HttpConnection* connection, HttpRequest* request, WorkFile* ctx, DBObject* object, const std::string& id,
            const std::string& user, const std::string& time, const std::string& plan, bool create) {
    const char* kind = value(request, "kind");
    const char* name = value(request, "name");
    const char* newValue = value(request, "value");
    std::string outcome;
    // Only attributes can be changed, so kind must be "Attr" in any case. Wrong parameters are
    // answered with status 200 and a message, before any lock is taken.
    if (!kind || !name || !newValue || strcasecmp(kind, "Attr") != 0) {
        answer(connection, 200, "OK", "text/plain", "Parameter falsch.");
        outcome = "Parameter falsch.\n";
    } else {
        bool writable = false, heldBefore = false;
        svc_lockPlanForWrite(object, &writable, &heldBefore);
        const std::string locked = "<html><head><title>423 Locked</title></head><body><h3>TervaloGIS Http Server"
                                   "</h3>No write access to this object.<br></body></html>";
        if (!writable) {
            answer(connection, 423, "Locked", "text/html", locked);
            outcome = "Fehlende Schreibrechte!\n";
        } else {
            // Read before the modification, because the change list row below needs the value that
            // is about to be overwritten.
            std::string oldValue = attribute(object, name);
            int changed = DBmodifyAttributeValue(object, name, newValue, create ? 1 : 0);
            auto* planItem = reinterpret_cast<DBPlan*>(DBowner(object));
            // A failed modification skips the save and its code becomes the result: if changed is
            // 5, saved is 5 and the change log names 5. One test below thus covers both steps.
            int saved = changed == 0 ? DBsavePlan(planItem, nullptr, nullptr, 0) : changed;
            // Done before the result is examined, so the lock is released after a failure as well.
            // A lock that was already set before this request belongs to someone else and stays.
            if (!heldBefore) svc_unlockPlan(object);
            if (saved != 0) {
                answer(connection, 423, "Locked", "text/html", locked);
                char line[80];
                std::snprintf(line, sizeof line, "Save lieferte Fahler %d!\n", saved);
                outcome = line;
            } else {
                // The change list gets a row only after the plan was saved, so it does not name
                // changes that failed.
                svc_logAttributeChange(time.c_str(), user.c_str(), plan.c_str(), id.c_str(), nullptr, name,
                                       oldValue.c_str(), newValue);
                answer(connection, 200, "OK", "text/plain",
                       create ? "Ok! Erfolgreich geändert bzw. angelegt." : "Ok! Änderungen erfolgreich übernommen.");
                outcome = create ? "Erfolgreich angelegt bzw. geändert!\n" : "Erfolgreich geändert!\n";
            }
        }
    }
    svc_writeChangeLog(outcome.c_str());
    runReorg(ctx);
}

} // namespace

// The edit lock is bit 0x01 of the plan's flags. Both results start as false, so an object without
// a plan, or with unreadable settings, counts as not writable. A caller that gets heldBefore true
// must not call svc_unlockPlan.
DBObject* svc_lockPlanForWrite(DBObject* object, bool* writable, bool* heldBefore) {
    *writable = *heldBefore = false;
    auto* plan = reinterpret_cast<DBPlan*>(DBowner(object));
    PlanSettings s{};
    if (!plan || DBreturnPlanSettings(plan, &s) != 0) return object;
    if (s.flags & 0x01) {
        *writable = *heldBefore = true;
        return object;
    }
    s.flags |= 0x01;
    DBmodifyPlanSettings(plan, PLM_FLAGS, &s);
    PlanSettings again{};
    // The settings are read back into a fresh structure because the request to set the bit may not
    // have taken effect; only the bit found now makes the plan writable.
    if (DBreturnPlanSettings(plan, &again) == 0) *writable = (again.flags & 0x01) != 0;
    return object;
}

// Clears the edit bit and keeps the others, so flags 0x05 become 0x04; without the bit nothing is
// written. It does not know who set the lock, so the caller must decide by heldBefore.
void svc_unlockPlan(DBObject* object) {
    auto* plan = reinterpret_cast<DBPlan*>(DBowner(object));
    PlanSettings s{};
    if (!plan || DBreturnPlanSettings(plan, &s) != 0 || !(s.flags & 0x01)) return;
    s.flags &= static_cast<uint8_t>(~0x01);
    DBmodifyPlanSettings(plan, PLM_FLAGS, &s);
}

// Collects the whole description first and appends it in one step, leaving text already in output
// in place. A null output or object leaves everything unchanged.
void svc_describeObject(MemText* output, DBObject* object, int format) {
    if (!output || !object) return;
    std::string out;
    if (format == 2)
        describeJson(out, object);
    else
        describeText(out, object);
    SYSmemstrcat(output, out.c_str());
}

void svc_restHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    WorkFile* ctx = svc_context();
    // Must come before the first value() call, since the parameters below are used in decoded
    // form.
    svc_decodeValues(request->query);
    // Both buffers must have 100 bytes: svc_loginRequestUser writes and clears them with that
    // fixed size. Longer parameters are cut to 99 characters.
    char user[100] = "", password[100] = "";
    if (const char* u = value(request, "user")) std::snprintf(user, sizeof user, "%s", u);
    if (const char* p = value(request, "pw")) std::snprintf(password, sizeof password, "%s", p);
    std::string id;
    if (!objectPath(request->path, id)) {
        std::string path = request->path;
        std::size_t pos = 0;
        while (pos < path.size()) {
            std::size_t end = path.find('/', pos);
            if (end == std::string::npos) end = path.size();
            // Compares whole segments, so "dbx" does not match. For "/rest/db/geo/roads/7" the
            // database service receives "geo/roads/7"; when "db" is the last segment it receives
            // an empty path.
            if (path.compare(pos, end - pos, "db") == 0) {
                svc_writeChangeLog("REST db service\n");
                svc_restDbService(connection, request, end < path.size() ? path.c_str() + end + 1 : "");
                explicit_bzero(password, sizeof password);
                return;
            }
            pos = end + 1;
        }
        answer(connection, 404, "Not Found", "text/plain", "Das Objekt wurde nicht gefunden");
        // Taken after the answer was sent, so the client does not wait for the lock; the
        // reorganisation needs it.
        CoreLock lock;
        runReorg(ctx);
        return;
    }
    // objectPath let only hex digits through and eight of them fit 32 bits, so stoul cannot throw
    // here. For "0000000A0000001F" first is 10 and second is 31; the lookup takes the low half
    // before the high half.
    uint32_t first = static_cast<uint32_t>(std::stoul(id.substr(0, 8), nullptr, 16));
    uint32_t second = static_cast<uint32_t>(std::stoul(id.substr(8, 8), nullptr, 16));
    svc_checkLoginEarly(ctx, request, user, password); // the slow check before the lock, not under it
    CoreLock lock;
    DBObject* object = DBobjectFromID2(ctx, second, first);
    if (!object) {
        loadArea(ctx, id);
        // The same lookup again, now that the area around the object may have been loaded.
        object = DBobjectFromID2(ctx, second, first);
    }
    if (!object) {
        explicit_bzero(password, sizeof password);
        answer(connection, 404, "Not Found", "text/plain", "Das Objekt wurde nicht gefunden");
        return;
    }
    // Sets the work file's login to the request's user, or to "*" when the check fails. The
    // password has no use after this call and is wiped at once.
    svc_loginRequestUser(ctx, request, user, password);
    explicit_bzero(password, sizeof password);
    char login[200] = "";
    // The login is read back from the work file, so the right check, the change log and the change
    // list all use the name the core holds and not the one the request sent.
    DBgetLogin(ctx, login, sizeof login);
    std::string time = nowCtime();
    std::string plan = attribute(object, "$up.$name");
    DBObject* cls = DBclassObjectOfObject(object);
    std::string clsName = className(object, cls);
    svc_writeChangeLog(("\nNutzer: " + std::string(login) + "\n").c_str());
    svc_writeChangeLog(("Zeit: " + time).c_str());
    svc_writeChangeLog(("Plan: " + plan + "\n").c_str());
    svc_writeChangeLog(("Objekt: " + clsName + "\n").c_str());
    svc_writeChangeLog(("ObjektID: " + id + "\n").c_str());
    const char* name = value(request, "name");
    // Nobody logged in ("*") has no right, whatever rows a group "*" may have.
    bool anonymous = !*login || std::strcmp(login, "*") == 0;
    // 0 is no right, 1 a right without changes, 2 one with changes. A request without an attribute
    // name gets 0, because svc_checkRestRight demands both parameters.
    int right = anonymous ? 0 : svc_checkRestRight("rest", ctx, login, clsName.c_str(), name);
    char line[600];
    std::snprintf(line, sizeof line, "Änderungen für %s %s %s %s Parameter\n", clsName.c_str(), name ? name : "",
                  right ? "Erlaubt" : "Verboten", right == 2 ? "mit" : "ohne");
    IOwprintf(DBgetIOpipes(ctx), "%s", line);
    svc_writeChangeLog(line);
    const char* op = value(request, "op");
    bool modify = op && strcasecmp(op, "modify") == 0;
    bool create = op && strcasecmp(op, "ModifyOrCreate") == 0;
    // Any other op, or none, counts as a request for the description and returns here whatever the
    // right is.
    if (!modify && !create) {
        MemText out = SYSmemMerkerMake();
        const char* format = value(request, "format");
        svc_describeObject(&out, object, format && strcasecmp(format, "json") == 0 ? 2 : 1);
        answer(connection, 200, "OK", "text/plain", out.text ? out.text : "");
        // Released after answer() has sent the text, which is read from this buffer.
        SYSmemMerkerRemove(&out);
        svc_writeChangeLog("Objektinformationen abgerufen\n");
        return;
    }
    const char* kindValue = value(request, "kind");
    const char* newValue = value(request, "value");
    svc_writeChangeLog(modify ? "Attributwert ändern\n" : "Attribut anlegen oder ändern");
    svc_writeChangeLog(("Attribut: " + std::string(name ? name : "") + "\n").c_str());
    // The attempted change is logged with its old and new value before the right is examined, so
    // refused attempts are recorded too.
    svc_writeChangeLog(("alter Wert: " + (name ? attribute(object, name) : std::string()) + "\n").c_str());
    svc_writeChangeLog(("neuer Wert: " + std::string(newValue ? newValue : "") + "\n").c_str());
    (void)kindValue;
    if (right == 0) {
        answer(connection, 403, "Forbidden", "text/html",
               "<html><head><title>Fehlende Rechte</title></head><body>Sie sind entweder nicht angemeldet oder "
               "besitzen keine Berechtigung zur Durchführung der Änderung!<br>Bitte melden Sie sich erst an! <a "
               "href='../../../login.html'>Login</a><br>Sollte die Berechtigungen weiterhin fehlen, setzen Sie sich "
               "mit Ihrem Administrator in Verbindung!<br></body></html>");
        svc_writeChangeLog("Fehlende Berechtigung!\n");
        return;
    }
    if (right == 1) {
        answer(connection, 403, "Forbidden", "text/html",
               "<html><head><title>Keine ausreichende Berechtigung!</title></head><body>Sie haben keine "
               "ausreichende Berechtigung für diese Änderung!<br>Setzen Sie sich mit Ihrem Administrator in "
               "Verbindung!<br></body></html>");
        svc_writeChangeLog("Keine ausreichende Berechtigung!\n");
        return;
    }
    // The core lock taken above is held until this returns, so the lookup, the right check and the
    // change form one step for other holders of the lock.
    change(connection, request, ctx, object, id, login, time, plan, create);
}

} // namespace webgate
