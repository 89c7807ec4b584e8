// A content fingerprint of a file: its size and a 64-bit hash of its bytes. The write-back compares the
// files it patches with the fingerprint taken when the plan was read, so that it never copies records out of
// a file that is no longer the one the plan holds. Not a cryptographic hash: it tells an edit, not an attack.
#pragma once

#include <cstdint>
#include <string>

namespace tervalo::converters::shapeconv::format {

struct FileFingerprint {
    bool present = false; // the file was there (and regular)
    uint64_t size = 0;
    uint64_t hash = 0;
    bool operator==(const FileFingerprint& o) const {
        return present == o.present && size == o.size && hash == o.hash;
    }
};

// The fingerprint of the file at `path`; not present when it cannot be opened as a regular file.
FileFingerprint fileFingerprint(const std::string& path);

} // namespace tervalo::converters::shapeconv::format
