// The connection record behind an ExtdbConnection handle.
#pragma once

#include <string>

#include "types.h"

struct ExtdbConnection {
    std::string driver;
    void* driverData = nullptr;
    // Closes the driver's side of the connection; the record itself is freed by extdb.
    void (*disconnect)(IOPipes* out, ExtdbConnection* self) = nullptr;
};

// Makes a connection record for a driver connection.
TERVALO_CORE ExtdbConnection* EXTDBmakeConnection(const char* driver, void* driverData,
                                                  void (*disconnect)(IOPipes*, ExtdbConnection*)) noexcept;
