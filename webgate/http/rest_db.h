// The REST database service (rest_db.cpp): GET lists, POST inserts, PUT changes and DELETE removes rows of
// tables of the named external connections, as "/rest/db/<connection>/<table>[/<key value>]". Which tables
// and columns are reachable is the configuration "rest_db.JSON" in PLM$PARAMETER; the right is the service
// right "RESTDB" of the connection name (1 read, 2 also write).
//
// Safe forms: table and column names come only from the configuration, must be plain SQL names and are
// checked against the database (a probe statement) before any statement uses them; every value is bound.
#pragma once

#include <string>
#include <vector>

#include "core.h"
#include "http.h"

namespace webgate {

struct RestDbColumn {
    std::string table;
    std::string column;
    int type = 0;  // 3: numeric, bound as a number
    bool key = false;
};

void svc_restDbService(HttpConnection* connection, HttpRequest* request, const char* path);

void svc_restDbLoadConfig(WorkFile* ctx, std::vector<RestDbColumn>& list, const char* name);
// The table's configured columns in list order (names compared ignoring case).
std::vector<std::string> svc_restDbColumnsOfTable(const std::vector<RestDbColumn>& list, const std::string& table);
const RestDbColumn* svc_restDbKeyColumn(const std::vector<RestDbColumn>& list, const std::string& table);
const RestDbColumn* svc_restDbFindColumn(const std::vector<RestDbColumn>& list, const std::string& column,
                                         const std::string& table);

// Whether a name is a plain SQL identifier (a letter or "_", then letters, digits and "_", at most 128).
bool svc_isPlainIdentifier(const std::string& name);
// "SELECT <columns> FROM <table>[ WHERE <where> = ?]" after checking that the names are plain identifiers
// that the database knows. False (and no statement) otherwise.
bool svc_restDbSelectStatement(ExtdbConnection* c, const std::string& table, const std::vector<std::string>& columns,
                               const std::string& where, std::string& sql);

} // namespace webgate
