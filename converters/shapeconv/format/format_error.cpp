/*
 * Builds the one-line text of a FormatError from its code, file, record and detail.
 */
#include "format_error.h"

namespace tervalo::converters::shapeconv::format {

std::string FormatError::text() const {
    // Indexed by the numeric value of ErrorCode, so the entries must stay in the order of the
    // enum, and a new code needs its text at the same position.
    static const char* const names[] = {"no error",
                                        "cannot open file",
                                        "cannot create file",
                                        "file is truncated",
                                        "impossible header",
                                        "bad record",
                                        "index disagrees with main file",
                                        "unknown shape type",
                                        "unknown code page",
                                        "text conversion failed",
                                        "write failed",
                                        "record number out of range",
                                        "field refused",
                                        "value too wide for field",
                                        "unknown field",
                                        "bad geometry",
                                        "not a regular file",
                                        "source changed since it was read"};
    int c = static_cast<int>(code);
    // A code outside the table becomes "error" instead of reading past the array. BadRecord (5) in
    // a.shp at record 4 gives "bad record: a.shp (record 4)".
    std::string out = (c >= 0 && c < static_cast<int>(sizeof names / sizeof *names)) ? names[c] : "error";
    out += ": ";
    out += file;
    // Record 0 is a real record and is shown; the default -1 stands for none.
    if (record >= 0) out += " (record " + std::to_string(record) + ")";
    if (!detail.empty()) out += ": " + detail;
    return out;
}

} // namespace tervalo::converters::shapeconv::format
