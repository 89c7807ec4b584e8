// The automatic reloading: while it is on, a change of the first view's range makes the enquiry reload its
// layers for the new range. The reload is the enquiry's own command; without it nothing is loaded.
#include <mutex>

#include "database.h"
#include "database/model.h"
#include "specific.h"
#include "system.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {

constexpr const char* kReloadCommand = "AuskunftWorkproc";

// The first view's centre and half sizes; false without a view.
bool firstViewRange(WorkFile* ctx, double out[4]) {
    int views[1];
    if (DBlistViews(ctx, views, 1) < 1) return false;
    return DBgetViewParameter(ctx, views[0], 1, &out[0], &out[1], nullptr, 0) == 0 &&
           DBgetViewParameter(ctx, views[0], 3, &out[2], &out[3], nullptr, 0) == 0;
}

// A reload runs commands that read plans, and reads ask for due reloads again.
thread_local bool reloading = false;

} // namespace

int DBautoLoad(WorkFile* ctx, int mode) noexcept {
    Model* m = modelOf(ctx);
    if (!m) return 0;
    try {
        {
            std::lock_guard lock(m->parameterLock);
            if (mode == 0) m->autoLoad = false;
            if (mode == 1 && !m->autoLoad) {
                m->autoLoad = true;
                m->autoLoadViewKnown = false;
            }
            if (mode != 1 && mode != 3) return m->autoLoad ? 1 : 0;
            if (!m->autoLoad) return 0;
        }
        if (reloading) return mode == 1 ? 1 : 0;
        double view[4];
        bool due = false;
        if (firstViewRange(ctx, view)) {
            std::lock_guard lock(m->parameterLock);
            due = !m->autoLoadViewKnown;
            for (int i = 0; i < 4 && !due; ++i)
                due = view[i] != m->autoLoadView[i];
            if (due) {
                m->autoLoadViewKnown = true;
                for (int i = 0; i < 4; ++i)
                    m->autoLoadView[i] = view[i];
            }
        }
        if (due && SYSfindCommand(kReloadCommand)) {
            reloading = true;
            SYSdispatchBefehl(ctx, "AuskunftWorkproc RELOAD");
            reloading = false;
        }
        return mode == 1 ? 1 : 0;
    } catch (...) {
        reloading = false;
        return 0;
    }
}
