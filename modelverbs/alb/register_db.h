// The register database of the ALB and ALKIS-ALB imports: one named external connection, statements with
// bound values, table and column names checked against the database's catalogue, and one transaction per
// import in which a failing statement undoes only itself.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core.h"

namespace alb {

// A bound value: text, or a number handed over as its decimal text.
struct Param {
    std::string text;
    bool number = false;
    bool null = false;
};
inline Param textParam(std::string t) {
    return Param{std::move(t), false, false};
}
inline Param numberParam(std::string t) {
    return Param{std::move(t), true, false};
}

// The connection named by the switch "ODBC"; messages 8 (no switch), 7 (empty) and 18 (unknown name) of
// section "ALBimport" otherwise, and none.
ExtdbConnection* registerConnection(WorkFile* ctx, int argc, char** argv);

class RegisterDb {
  public:
    RegisterDb(WorkFile* ctx, ExtdbConnection* connection);
    ~RegisterDb();
    RegisterDb(const RegisterDb&) = delete;
    RegisterDb& operator=(const RegisterDb&) = delete;

    WorkFile* ctx() const { return ctx_; }
    IOPipes* out() const { return out_; }
    // Statements are printed before they run (echo bit 0x10, or the command's debug switch).
    void setTrace(bool on) { trace_ = on; }
    bool trace() const { return trace_; }

    // Runs a statement; 0 on success. With `rows` the result rows are handed over (free with
    // EXTDBfreeResults). Errors of the driver are printed when `report` is set.
    int run(const std::string& statement, const std::vector<Param>& params, bool report, char**** rows = nullptr,
            int* rowCount = nullptr, int* columnCount = nullptr);
    // The first column of the first row when there is one and it is not null.
    bool first(const std::string& statement, const std::vector<Param>& params, std::string& value,
               bool report = true);
    // The first column of every row (null values left out).
    std::vector<std::string> column(const std::string& statement, const std::vector<Param>& params);

    // The columns of a table as the catalogue lists them (lower case); empty when the table does not exist.
    const std::set<std::string>& columnsOf(const std::string& table);
    // True when the table exists and has every column; else prints what is missing.
    bool check(const std::string& table, const std::vector<std::string>& columns);

    // One transaction around an import: begin, then commit or roll back.
    bool begin();
    bool commit();
    void rollback();

  private:
    WorkFile* ctx_;
    ExtdbConnection* c_;
    IOPipes* out_;
    bool trace_ = false;
    bool open_ = false;
    std::map<std::string, std::set<std::string>> catalogue_;
};

} // namespace alb
