// Work-file parameters: numbered 32-bit values of the work file, addressed by an index and a table (or kind).
//
// Indexes below 512 are the display parameters of the signature tables 0-9 (layer + offset); from 512 on they
// are flags and fixed values whose table is a kind chosen by the caller (1 PFLAG, 2 ROOT FLAG, k XFLAG). The
// values live in the model and are saved with the work file (storage.cpp), except the session state: the
// input state 527 and the marker switches 168-170 of table 2, which start at 0 in every session.
#include <mutex>

#include "database.h"
#include "database/model.h"

using namespace tervalo::core::db;

namespace tervalo::core::db {

bool parameterAddressValid(int index, int table) {
    if (index < 0) return false;
    if (index < 512) return table >= 0 && table <= 9;
    return true;
}

bool sessionParameter(int index, int table) {
    return table == 2 && (index == 527 || (index >= 168 && index <= 170));
}

} // namespace tervalo::core::db

int32_t DBgetParameterValueLong(WorkFile* ctx, int index, int table) noexcept {
    Model* m = modelOf(ctx);
    if (!m || !parameterAddressValid(index, table)) return 0;
    std::lock_guard lock(m->parameterLock);
    auto it = m->parameters.find({table, index});
    return it == m->parameters.end() ? 0 : it->second;
}

int DBsetParameterValueLong(WorkFile* ctx, int index, int32_t value, int table) noexcept {
    Model* m = modelOf(ctx);
    if (!m) return ERR_NO_WORKFILE;
    if (!parameterAddressValid(index, table)) return ERR_ARGUMENTS;
    try {
        std::lock_guard lock(m->parameterLock);
        if (value == 0)
            m->parameters.erase({table, index}); // reads the same as never set, and keeps the file small
        else
            m->parameters[{table, index}] = value;
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}
