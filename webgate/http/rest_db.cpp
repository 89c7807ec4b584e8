// The REST database service (rest_db.h). Each request reads the configuration afresh and frees it at its
// end; it touches no work-file data and takes no core lock. A body is never partly applied: an insert or
// update is one statement.
#include <strings.h>

#include <cJSON.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "rest_db.h"

#include "httplib.h"
#include "request_bodies.h"
#include "sessions.h"
#include "support/files.h"
#include "web_context.h"

namespace webgate {

namespace {

// Table and column names are compared case-blind, so the path and the body may spell them
// differently from the configuration.
bool same(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The content type has to be set before the header goes out, and the text follows the header.
// Without a `type` none is set, and an empty body sends the header alone.
void answer(HttpConnection* c, int status, const char* reason, const char* type, const std::string& body) {
    const ServiceProcedures* s = svc_httpService();
    WorkFile* ctx = svc_context();
    if (type) s->response->setContentType(ctx, c, type);
    s->response->sendHeader(ctx, c, status, reason, nullptr);
    if (!body.empty()) s->response->writeText(ctx, c->socket, body.c_str());
}

// Fixed JSON answers for the plain failures. A status without a case of its own goes out as 500.
void common(HttpConnection* c, int status) {
    switch (status) {
        case 400: answer(c, 400, "Bad Request", "application/json", "{\"error\": \"bad request\"}"); break;
        case 403: answer(c, 403, "Forbidden", "application/json", "{\"error\": \"forbidden\"}"); break;
        case 404: answer(c, 404, "Not Found", "application/json", "{\"error\": \"not found\"}"); break;
        default:
            answer(c, 500, "Internal Server Error", "application/json", "{\"error\": \"internal server error\"}");
    }
}

// Whether the table and columns exist: a statement that reads no row.
bool known(ExtdbConnection* c, const std::string& table, const std::vector<std::string>& columns) {
    // Names cannot be bound as parameters and have to stand in the statement itself, so each is
    // checked for plain characters before it is joined in.
    if (!svc_isPlainIdentifier(table)) return false;
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!svc_isPlainIdentifier(columns[i])) return false;
        sql += (i ? ", " : "") + columns[i];
    }
    // Without columns the statement tests the table alone.
    if (columns.empty()) sql += "*";
    // The condition is never true, so the database has to resolve the names but returns no row. A
    // query that fails is taken as an unknown name.
    sql += " FROM " + table + " WHERE 1 = 0";
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    int r = EXTDBexternQueryString(nullptr, c, sql.c_str(), static_cast<const ExtdbParam*>(nullptr), 0, &rows, &nr,
                                   &nc);
    EXTDBfreeResults(rows, nr, nc);
    return r == 0;
}

// A null column is bound as text.
int16_t bindType(const RestDbColumn* column) {
    return column && column->type == 3 ? 8 : 0;  // SQL_DOUBLE for numbers, text otherwise
}

// Without a Content-Length the body is an empty text, which then fails to parse. The caller frees
// the result with std::free, whether it is null or not.
char* readBody(HttpConnection* connection, HttpRequest* request) {
    long received = 0;
    const char* length = hpairnode_get_ignore_case(request->header, "Content-Length");
    long n = length ? std::strtol(length, nullptr, 10) : 0;
    return httpd_get_postdata(connection, request, &received, n);
}

// Deletes the parsed tree at the end of its scope, on every return path. Statement parameters
// point to strings inside the tree, so the object must outlive the query that uses them.
struct Json {
    cJSON* root = nullptr;
    ~Json() { cJSON_Delete(root); }
};

// The string members of an object body (of the first element of an array body).
cJSON* membersOf(cJSON* root) {
    // Further elements of an array are ignored, which keeps a request to one statement. An empty
    // array gives null, and the loops over the members then run zero times.
    if (cJSON_IsArray(root)) return cJSON_GetArrayItem(root, 0);
    return root;
}

} // namespace

// Accepts 1 to 128 letters, digits and underscores, not starting with a digit: "_a1" passes, "1a"
// and "a.b" do not. Blanks, quotes and dots are refused, so a table name with a schema in front is
// refused too.
bool svc_isPlainIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 128) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
    // The unsigned type matters: isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (unsigned char ch : name)
        if (!std::isalnum(ch) && ch != '_') return false;
    return true;
}

// Only builds the statement; the caller runs it and binds the value for the "?". Table "t",
// columns "a" and "b" and the condition column "a" give "SELECT a, b FROM t WHERE a = ?".
bool svc_restDbSelectStatement(ExtdbConnection* c, const std::string& table, const std::vector<std::string>& columns,
                               const std::string& where, std::string& sql) {
    std::vector<std::string> all = columns;
    // The condition column is checked together with the selected ones, as it is joined into the
    // text as well.
    if (!where.empty()) all.push_back(where);
    if (!known(c, table, all)) return false;
    sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
    sql += " FROM " + table;
    if (!where.empty()) sql += " WHERE " + where + " = ?";
    return true;
}

// Entries are added to what `list` already holds. Without a file, or with text that is no JSON
// array, nothing is added, and every table then counts as not configured.
void svc_restDbLoadConfig(WorkFile* ctx, std::vector<RestDbColumn>& list, const char* name) {
    std::FILE* f = util_openInVariableDir(ctx, name, "r", "PLM$PARAMETER", ".JSON");
    if (!f) return;
    std::string text;
    char buf[100];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    Json j;
    j.root = cJSON_Parse(text.c_str());
    if (!cJSON_IsArray(j.root)) return;
    cJSON* e = nullptr;
    cJSON_ArrayForEach(e, j.root) {
        cJSON* table = cJSON_GetObjectItemCaseSensitive(e, "table");
        cJSON* column = cJSON_GetObjectItemCaseSensitive(e, "column");
        cJSON* type = cJSON_GetObjectItemCaseSensitive(e, "type");
        cJSON* key = cJSON_GetObjectItemCaseSensitive(e, "key");
        // The first entry with a missing or wrongly typed member ends the loading: entries before
        // it stay, those after it are not read.
        if (!cJSON_IsString(table) || !*table->valuestring || !cJSON_IsString(column) || !*column->valuestring ||
            !cJSON_IsNumber(type) || !cJSON_IsBool(key))
            return;
        // The texts are copied into the list, since the tree they come from is deleted on return.
        list.push_back({table->valuestring, column->valuestring, static_cast<int>(type->valuedouble),
                        cJSON_IsTrue(key) != 0});
    }
}

// Keeps the order of the configuration. The GET answer relies on it, because it pairs result cells
// with these names by position.
std::vector<std::string> svc_restDbColumnsOfTable(const std::vector<RestDbColumn>& list, const std::string& table) {
    std::vector<std::string> out;
    for (const RestDbColumn& c : list)
        if (same(c.table, table)) out.push_back(c.column);
    return out;
}

// The first column marked as key decides. The pointer leads into `list`, which must stay alive and
// unchanged while it is used.
const RestDbColumn* svc_restDbKeyColumn(const std::vector<RestDbColumn>& list, const std::string& table) {
    for (const RestDbColumn& c : list)
        if (c.key && same(c.table, table)) return &c;
    return nullptr;
}

// Callers put the returned column's name into their statements, so the spelling of the
// configuration reaches the database and not that of the request. The pointer leads into `list`.
const RestDbColumn* svc_restDbFindColumn(const std::vector<RestDbColumn>& list, const std::string& column,
                                         const std::string& table) {
    for (const RestDbColumn& c : list)
        if (same(c.table, table) && same(c.column, column)) return &c;
    return nullptr;
}

// The path is split into connection, table and key value, then the user's right is found, and the
// method decides the rest. GET needs a right of at least 1; POST, PUT and DELETE need 2.
void svc_restDbService(HttpConnection* connection, HttpRequest* request, const char* path) {
    WorkFile* ctx = svc_context();
    std::vector<RestDbColumn> config;
    svc_restDbLoadConfig(ctx, config, "rest_db");
    std::vector<std::string> parts;
    std::string p = path ? path : "";
    // "db/tab/5" gives three parts. Empty parts are kept: "db//5" has an empty table, and an empty
    // path gives one empty part because `pos` may equal the size. Parts after the third are not
    // used.
    for (std::size_t pos = 0; pos <= p.size();) {
        std::size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        parts.push_back(p.substr(pos, end - pos));
        pos = end + 1;
    }
    std::string conn = parts.size() > 0 ? parts[0] : "", table = parts.size() > 1 ? parts[1] : "",
                keyValue = parts.size() > 2 ? parts[2] : "";
    char user[100] = "";
    int right = 0;
    // The right stays 0 unless the path names a connection and a table and the request is
    // authenticated with a user name. GET, POST, PUT and DELETE then all end in 403.
    if (!conn.empty() && !table.empty() && svc_authenticateRequest(ctx, request, user, nullptr) == 1 && *user)
        right = svc_checkServiceRight("RESTDB", conn.c_str(), ctx, user);
    ExtdbConnection* c = conn.empty() ? nullptr : EXTDBgetConnection(conn.c_str());
    std::vector<std::string> columns = svc_restDbColumnsOfTable(config, table);
    // Points into `config`, which must not change from here on.
    const RestDbColumn* key = svc_restDbKeyColumn(config, table);
    switch (request->method) {
        case HTTP_REQUEST_GET: {
            // The right is tested first, so a caller without it gets 403 whether or not the
            // connection exists.
            if (right < 1) return common(connection, 403);
            if (!c) return common(connection, 500);
            if (columns.empty()) return common(connection, 400);
            std::string sql;
            // The empty condition column leaves out the WHERE, so all rows of the table are read.
            if (!svc_restDbSelectStatement(c, table, columns, "", sql)) return common(connection, 500);
            char*** rows = nullptr;
            int nr = 0, nc = 0;
            if (EXTDBexternQueryString(nullptr, c, sql.c_str(), static_cast<const ExtdbParam*>(nullptr), 0, &rows,
                                       &nr, &nc) != 0)
                return common(connection, 500);
            cJSON* array = cJSON_CreateArray();
            for (int r = 0; r < nr; ++r) {
                cJSON* row = cJSON_CreateObject();
                // The second bound keeps the index inside `columns` should the result be wider.
                for (int k = 0; k < nc && k < static_cast<int>(columns.size()); ++k) {
                    // A null cell becomes an empty string. Every value goes out as a JSON string,
                    // numbers too, cut after 999 bytes.
                    std::string cell = rows[r][k] ? rows[r][k] : "";
                    if (cell.size() > 999) cell.resize(999);
                    cJSON_AddItemToObject(row, columns[static_cast<std::size_t>(k)].c_str(),
                                          cJSON_CreateString(cell.c_str()));
                }
                cJSON_AddItemToArray(array, row);
            }
            // The cells have been copied into the JSON tree by now, so the result can go before
            // the text is printed.
            EXTDBfreeResults(rows, nr, nc);
            char* text = cJSON_PrintUnformatted(array);
            cJSON_Delete(array);
            answer(connection, 200, "OK", "application/json", text ? text : "[]");
            std::free(text);
            return;
        }
        case HTTP_REQUEST_POST: {
            if (right < 2) return common(connection, 403);
            char* body = readBody(connection, request);
            Json j;
            j.root = body ? cJSON_Parse(body) : nullptr;
            // Text that does not parse and bare values such as 5 end here with 500.
            if (!cJSON_IsArray(j.root) && !cJSON_IsObject(j.root)) {
                std::free(body);
                return common(connection, 500);
            }
            if (columns.empty()) {
                std::free(body);
                return common(connection, 400);
            }
            if (!c) {
                if (getEcho(ctx) & 0x10)
                    IOwprintf(DBgetIOpipes(ctx), "Kein Datenbankhandle für %s bekommen\n", conn.c_str());
                std::free(body);
                return common(connection, 500);
            }
            std::vector<std::string> names;
            std::vector<ExtdbParam> params;
            cJSON* m = nullptr;
            cJSON_ArrayForEach(m, membersOf(j.root)) {
                // Members that are no strings, or that name no column configured for this table,
                // are passed over without an error.
                const RestDbColumn* col = cJSON_IsString(m) ? svc_restDbFindColumn(config, m->string, table) : nullptr;
                if (!col) continue;
                names.push_back(col->column);
                // Only a pointer into the JSON tree is kept, so `j` has to live until the insert
                // has run. `names` and `params` grow together, which keeps each value at the place
                // of its column.
                params.push_back({m->valuestring, 0});
            }
            // A body that names no configured column writes nothing.
            if (names.empty() || !known(c, table, names)) {
                std::free(body);
                return common(connection, 400);
            }
            // Names "a" and "b" give "INSERT INTO t (a, b) VALUES (?, ?)"; the values themselves
            // are only bound.
            std::string sql = "INSERT INTO " + table + " (", marks;
            for (std::size_t i = 0; i < names.size(); ++i) {
                sql += (i ? ", " : "") + names[i];
                marks += i ? ", ?" : "?";
            }
            sql += ") VALUES (" + marks + ")";
            int r = EXTDBexternQueryString(nullptr, c, sql.c_str(), params.data(), static_cast<int>(params.size()),
                                           nullptr, nullptr, nullptr);
            if (r != 0) {
                if (getEcho(ctx) & 0x10) IOwprintf(DBgetIOpipes(ctx), "Fehler bei der Datenbankabfrage %s\n%d\n",
                                                   sql.c_str(), r);
                std::free(body);
                return common(connection, 500);
            }
            // The body goes back as it came, including members that were passed over, and without
            // a content type.
            answer(connection, 200, "OK", nullptr, body);
            std::free(body);
            return;
        }
        case HTTP_REQUEST_PUT: {
            const char* type = "application/json";
            if (right < 2) return answer(connection, 403, "Forbidden", type, "{\"error\": \"forbidden\"}");
            if (conn.empty() || table.empty() || keyValue.empty())
                return answer(connection, 400, "Bad Request", type, "{\"error\": \"URL malformed\"}");
            if (!c) return answer(connection, 404, "Not Found", type, "{\"error\": \"Database not connected\"}");
            // A table without a key column has no row to change.
            if (!key) return answer(connection, 400, "Bad Request", type, "{\"error\": \"URL malformed\"}");
            std::string sql;
            // Selects the key column by its own value, to count the rows the update would change
            // before the body is read.
            if (!svc_restDbSelectStatement(c, table, {key->column}, key->column, sql))
                return answer(connection, 503, "Service Unavailable", type, "{\"error\": \"Database Query Error\"}");
            // Holds a pointer to the text of `keyValue` and serves twice: for this query and as
            // the last parameter of the update.
            ExtdbParam keyParam{keyValue.c_str(), bindType(key)};
            char*** rows = nullptr;
            int nr = 0, nc = 0;
            if (EXTDBexternQueryString(nullptr, c, sql.c_str(), &keyParam, 1, &rows, &nr, &nc) != 0)
                return answer(connection, 503, "Service Unavailable", type, "{\"error\": \"Database Query Error\"}");
            EXTDBfreeResults(rows, nr, nc);
            if (nr == 0) return answer(connection, 404, "Not Found", type, "{\"error\": \"resource not found\"}");
            // The update changes all rows with the key value, so it goes on only when there is
            // exactly one.
            if (nr > 1) return answer(connection, 404, "Not Found", type, "{\"error\": \"resource not unique\"}");
            char* body = readBody(connection, request);
            Json j;
            j.root = body ? cJSON_Parse(body) : nullptr;
            if (!cJSON_IsArray(j.root) && !cJSON_IsObject(j.root)) {
                std::free(body);
                return common(connection, 500);
            }
            std::string set;
            std::vector<ExtdbParam> params;
            std::vector<std::string> names;
            cJSON* m = nullptr;
            cJSON_ArrayForEach(m, membersOf(j.root)) {
                const RestDbColumn* col = cJSON_IsString(m) ? svc_restDbFindColumn(config, m->string, table) : nullptr;
                // Key columns in the body are passed over, so this request cannot give a row
                // another key.
                if (!col || col->key) continue;
                // For the columns "name" and "size" this makes "name = ?, size = ?", with their
                // values in `params` in the same order.
                set += (set.empty() ? "" : ", ") + col->column + " = ?";
                names.push_back(col->column);
                params.push_back({m->valuestring, bindType(col)});
            }
            // Must come after the loop: the "?" of the WHERE is the last one in the statement, and
            // parameters are bound by position.
            params.push_back(keyParam);
            // No assignment: the update cannot be made.
            if (names.empty() || !known(c, table, names) ||
                EXTDBexternQueryString(nullptr, c, ("UPDATE " + table + " SET " + set + " WHERE " + key->column + " = ?").c_str(),
                                       params.data(), static_cast<int>(params.size()), nullptr, nullptr, nullptr) != 0) {
                std::free(body);
                return answer(connection, 503, "Service Unavailable", type, "{\"error\": \"Database Query Error\"}");
            }
            answer(connection, 200, "OK", type, body);
            std::free(body);
            return;
        }
        case HTTP_REQUEST_DELETE: {
            if (right < 2) return common(connection, 403);
            // Unlike PUT, one answer, 500, covers an incomplete path, a missing connection and a
            // table without a key column.
            if (conn.empty() || table.empty() || keyValue.empty() || !c || !key) return common(connection, 500);
            if (!known(c, table, {key->column})) return common(connection, 500);
            ExtdbParam keyParam{keyValue.c_str(), bindType(key)};
            // No query counts the rows first, as PUT does; the statement applies to every row with
            // the key value.
            if (EXTDBexternQueryString(nullptr, c, ("DELETE FROM " + table + " WHERE " + key->column + " = ?").c_str(),
                                       &keyParam, 1, nullptr, nullptr, nullptr) != 0)
                return common(connection, 500);
            // A 204 answer carries no body, and the empty text makes `answer` send the header
            // alone.
            answer(connection, 204, "No content", "application/json", "");
            return;
        }
        // Other methods get 400 whatever the user's right is.
        default:
            return common(connection, 400);
    }
}

} // namespace webgate
