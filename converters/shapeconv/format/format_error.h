// Failures of the shapefile format code: what went wrong, in which file, at which record.
//
// The format code never prints and never calls the core; it hands a FormatError back and the
// converter glue shows it through the message store: section "ShpFormat", number = code, arguments
// file name and detail text; a record number >= 0 follows as "ShpFormat" 100.
#pragma once

#include <string>

namespace tervalo::converters::shapeconv::format {

enum class ErrorCode : int {
    None = 0,
    OpenFailed = 1,        // file cannot be opened
    CreateFailed = 2,      // file cannot be created
    Truncated = 3,         // file shorter than its header says
    BadHeader = 4,         // header values impossible (file code, lengths, sizes)
    BadRecord = 5,         // record content does not fit its stored length or counts
    IndexMismatch = 6,     // index entry disagrees with the main file
    UnknownShapeType = 7,  // shape type no reader knows
    UnknownCodePage = 8,   // language driver / .cpg names no code page we know
    ConversionFailed = 9,  // text cannot be converted to or from the code page
    WriteFailed = 10,      // write or seek failed (disk full ...)
    RecordOutOfRange = 11, // record number outside the file
    FieldRefused = 12,     // field cannot be added (records exist, bad kind/decimals)
    ValueTooWide = 13,     // number does not fit its field
    UnknownField = 14,     // no field of that name or number
    BadGeometry = 15,      // geometry not valid for the file's shape type
    NotRegular = 16,       // a FIFO, device or folder lies under the name of a file of the set
    SourceChanged = 17,    // the files a write-back patches are not those the plan was read from
};

struct FormatError {
    ErrorCode code = ErrorCode::None;
    std::string file;
    long record = -1;
    std::string detail;

    explicit operator bool() const { return code != ErrorCode::None; }
    // A one-line English text for logs and tests; users see the message store's text.
    std::string text() const;
};

inline FormatError makeError(ErrorCode code, std::string file, long record, std::string detail) {
    return FormatError{code, std::move(file), record, std::move(detail)};
}

} // namespace tervalo::converters::shapeconv::format
