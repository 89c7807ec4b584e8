// Text functions of the script language: joins and number conversions. Each answers a new text.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core.h"
#include "lang/common.h"

// All arguments joined without a separator; the empty text without arguments.
TERVALO_EXPORT CommandResult s_concat(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    std::string joined;
    for (int i = 0; i < argc; ++i)
        joined += argv[i] ? argv[i] : "";
    return lang::textResult(joined);
}

// The decimal integer written "%lx"; "0" without argument.
TERVALO_EXPORT CommandResult s_dez2hex(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    long value = argc >= 1 && argv[0] ? std::atol(argv[0]) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
    return lang::textResult(text);
}
