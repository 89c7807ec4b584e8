// The progress box: step count, percentage and time left of a long task, learned from earlier runs of the same
// task in the table PROGRESSTIMES of the work file's external connection "Workfile".
//
// State and lifecycle: idle until the first start; START and RESTART reset the step count and load the learned
// times (`progress_load`); each step advances the count (`progress_step`); STOP and INTERRUPT write the times
// back and close the box (`progress_store`). The state outlives the end, so a later start without a task name
// reuses the last one. On a terminal the refresh also draws one live line on standard error; with the error
// output elsewhere it draws nothing there. Task names and comments reach the database only as bound parameters.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"
#include "lang/common.h"

namespace {
struct Step {
    uint32_t seconds = 0;
    std::string comment;
};

struct ProgressState {
    std::string task = "DEFAULT";
    int current = 0;
    int expected = 0;
    long start = 0;
    long expectedTotal = 0;
    int line = 3;
    bool running = false;
    std::vector<Step> steps;
} g_progress;
std::mutex g_progressLock;

long elapsedSeconds() { return (lang::clockTicks() - g_progress.start) / 1000; }

// The task's learned rows as they stand in the table: (IDX, ZEIT) in the order of IDX.
std::vector<std::pair<long, std::string>> learnedRows(ExtdbConnection* c, IOPipes* out) {
    std::vector<std::pair<long, std::string>> rows;
    char*** result = nullptr;
    int count = 0, columns = 0;
    const char* params[] = {g_progress.task.c_str()};
    if (EXTDBexternQueryString(out, c, "SELECT IDX, ZEIT FROM PROGRESSTIMES WHERE NAME = ? ORDER BY IDX", params, 1,
                               &result, &count, &columns) != 0)
        return rows;
    for (int i = 0; i < count && columns >= 2; ++i)
        rows.emplace_back(result[i][0] ? std::atol(result[i][0]) : 0, result[i][1] ? result[i][1] : "");
    EXTDBfreeResults(result, count, columns);
    return rows;
}

int exec(ExtdbConnection* c, IOPipes* out, const char* statement, std::vector<std::string> values) {
    std::vector<const char*> params;
    for (auto& v : values) params.push_back(v.c_str());
    char*** rows = nullptr;
    int count = 0, columns = 0;
    int r = EXTDBexternQueryString(out, c, statement, params.data(), static_cast<int>(params.size()), &rows, &count,
                                   &columns);
    if (rows) EXTDBfreeResults(rows, count, columns);
    return r;
}

void progress_load(WorkFile* ctx, bool restart) {
    IOPipes* out = DBgetIOpipes(ctx);
    ExtdbConnection* c = EXTDBgetConnection("Workfile");
    if (!c) return;
    char*** probe = nullptr;
    int n = 0, cols = 0;
    if (EXTDBexternQueryString(out, c, "Select * from PROGRESSTIMES WHERE 1=0", 0, 0, &probe, &n, &cols) != 0) {
        EXTDBexternDbExec(out, c,
                          "CREATE TABLE PROGRESSTIMES (NAME VARCHAR(20), IDX NUMERIC(6,0), ZEIT NUMERIC(10,0), "
                          "KOMMENTAR VARCHAR(20))");
        EXTDBexternDbExec(out, c, "CREATE UNIQUE INDEX PROGRESSTIMES_IDX ON PROGRESSTIMES (NAME,IDX)");
    } else if (probe) {
        EXTDBfreeResults(probe, n, cols);
    }
    auto rows = learnedRows(c, out);
    // Only a marker row (IDX 999999) tells where an interrupted run stopped; after a completed run a RESTART
    // starts from the beginning instead of taking the last step's seconds for a step number.
    bool marked = !rows.empty() && rows.back().first == 999999;
    int resumeAt = 0;
    if (marked) {
        resumeAt = std::atoi(rows.back().second.c_str());
        rows.pop_back();
    }
    g_progress.steps.clear();
    uint32_t previous = 0;
    for (const auto& r : rows) {
        Step s;
        s.seconds = r.second.empty() ? previous : static_cast<uint32_t>(std::strtoul(r.second.c_str(), nullptr, 10));
        previous = s.seconds;
        g_progress.steps.push_back(s);
    }
    g_progress.expected = static_cast<int>(g_progress.steps.size());
    if (restart && marked) g_progress.current = resumeAt;
}

void ui_showProgressStep(WorkFile* ctx) {
    long elapsed = elapsedSeconds();
    if (elapsed > g_progress.expectedTotal) g_progress.expectedTotal = elapsed;
    long left = g_progress.expectedTotal - elapsed;
    char text[200];
    std::snprintf(text, sizeof text, "Schritt %d von %d, Restzeit %ld:%02ld:%02ld", g_progress.current,
                  g_progress.expected, left / 3600, left / 60 % 60, left % 60);
    SYSinformationBoxShow(ctx, 1);
    SYSinformationBoxLine(ctx, g_progress.line - 1, text);
    long percent = 0;
    if (g_progress.current > 0 && g_progress.expectedTotal > 0 &&
        static_cast<std::size_t>(g_progress.current) <= g_progress.steps.size())
        percent = static_cast<long>(g_progress.steps[static_cast<std::size_t>(g_progress.current) - 1].seconds) *
                  100 / g_progress.expectedTotal;
    char pct[32];
    std::snprintf(pct, sizeof pct, "%ld", percent);
    IOchangeDialogEntry(DBgetIOpipes(ctx), 2, 4, pct, 0);
    if (isatty(2)) {
        std::fprintf(stderr, "\r%s (%ld %%)\033[K", text, percent);
        std::fflush(stderr);
    }
}

void progress_store(WorkFile* ctx, bool interrupt) {
    IOchangeDialogFieldStatus(DBgetIOpipes(ctx), 2, 4, 1);
    SYSinformationBoxShow(ctx, 0);
    if (isatty(2)) std::fprintf(stderr, "\r\033[K");
    g_progress.running = false;
    IOPipes* out = DBgetIOpipes(ctx);
    ExtdbConnection* c = EXTDBgetConnection("Workfile");
    if (!c) return;
    int last = interrupt ? g_progress.current : std::max(g_progress.expected, g_progress.current);
    EXTDBexternDbExec(out, c, "BEGIN TRANSACTION");
    for (int i = 1; i <= last && static_cast<std::size_t>(i) <= g_progress.steps.size(); ++i) {
        const Step& s = g_progress.steps[static_cast<std::size_t>(i) - 1];
        std::string idx = std::to_string(i), zeit = std::to_string(s.seconds);
        exec(c, out, "INSERT INTO PROGRESSTIMES (NAME, IDX, ZEIT, KOMMENTAR) VALUES (?, ?, ?, ?)",
             {g_progress.task, idx, zeit, s.comment});
        exec(c, out, "UPDATE PROGRESSTIMES SET ZEIT = ?, KOMMENTAR = ? WHERE NAME = ? AND IDX = ?",
             {zeit, s.comment, g_progress.task, idx});
    }
    std::string current = std::to_string(g_progress.current);
    if (interrupt) {
        exec(c, out, "DELETE FROM PROGRESSTIMES WHERE NAME = ? AND IDX = 999999", {g_progress.task});
        exec(c, out, "INSERT INTO PROGRESSTIMES (NAME, IDX, ZEIT) VALUES (?, 999999, ?)", {g_progress.task, current});
    } else {
        exec(c, out, "DELETE FROM PROGRESSTIMES WHERE NAME = ? AND IDX > ?", {g_progress.task, current});
    }
    EXTDBexternDbExec(out, c, "COMMIT TRANSACTION");
}
} // namespace

TERVALO_EXPORT CommandResult Progress(int argc, char** argv, WorkFile* ctx) {
    std::lock_guard<std::mutex> hold(g_progressLock);
    const char* first = argc >= 1 ? argv[0] : "";
    bool start = SYSstrcasecmp(first, "START") == 0, restart = SYSstrcasecmp(first, "RESTART") == 0;
    if (start || restart) {
        g_progress.current = 0;
        // The learned table keeps names of at most 20 characters.
        if (argc >= 2) g_progress.task = std::string(argv[1]).substr(0, 20);
        progress_load(ctx, restart);
        g_progress.expectedTotal = g_progress.steps.empty() ? 0 : g_progress.steps.back().seconds;
        if (argc >= 3) {
            int line = std::atoi(argv[2]);
            g_progress.line = line == 0 ? 3 : line;
        }
        g_progress.start = lang::clockTicks();
        SYSinformationBox(ctx, DBgetVariableLong(ctx, "SYSTEM.Infobox.lines", 3, 8),
                          DBgetVariableLong(ctx, "SYSTEM.Infobox.cols", 40, 8));
        IOchangeDialogFieldStatus(DBgetIOpipes(ctx), 2, 4, 2);
        IOchangeDialogFieldStatus(DBgetIOpipes(ctx), 2, 3, 1);
        g_progress.running = true;
        ui_showProgressStep(ctx);
        return 0;
    }
    if (SYSstrcasecmp(first, "STOP") == 0 || SYSstrcasecmp(first, "INTERRUPT") == 0) {
        progress_store(ctx, SYSstrcasecmp(first, "INTERRUPT") == 0);
        return 0;
    }
    ++g_progress.current;
    if (g_progress.current > g_progress.expected) {
        g_progress.expected = g_progress.current;
        g_progress.steps.resize(static_cast<std::size_t>(g_progress.current));
    }
    if (static_cast<std::size_t>(g_progress.current) > g_progress.steps.size())
        g_progress.steps.resize(static_cast<std::size_t>(g_progress.current));
    ui_showProgressStep(ctx);
    Step& step = g_progress.steps[static_cast<std::size_t>(g_progress.current) - 1];
    step.seconds = static_cast<uint32_t>(elapsedSeconds());
    if (argc >= 1) step.comment = std::string(argv[0]).substr(0, 19);
    for (int i = 1; i + 1 < argc; i += 2) SYSinformationBoxLine(ctx, std::atoi(argv[i]) - 1, argv[i + 1]);
    return 0;
}
