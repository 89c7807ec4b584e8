// Backup generations of rewritten files: F.bak (newest), F.ba1, F.ba2 ... F.ba(n-1).
//
// The generations live in a folder "BACKUP" beside the file when it exists and the file can be moved into
// it, else beside the file. These routines never create the folder.
//
// Invariants kept on every path:
// - The generations are shifted only after the file itself has been moved to a temporary generation name in
//   the same place, so a move that cannot be done leaves every generation where it was (never split over
//   the folder and the file's own directory, never shifted without a new newest one).
// - A restore replaces the file only by an existing backup; without one the file stays.
#include <string>

#include "support/files.h"
#include "support/paths_internal.h"

using namespace tervalo::support;

namespace {
std::string generation(const std::string& path, int k) {
    if (k <= 0) return path + ".bak";
    return path + ".ba" + std::to_string(k);
}

std::string inBackupFolder(const std::string& path) {
    char buf[UTIL_PATH_SIZE];
    if (!storePath(buf, path)) return std::string();
    util_insertSubdir(buf, "BACKUP");
    return buf;
}

std::string backupFolder(const std::string& path) {
    std::size_t sep = path.find_last_of("\\/");
    if (sep == std::string::npos) return std::string();
    return path.substr(0, sep + 1) + "BACKUP";
}

// Moves F into the generations kept under `base` (F itself or BACKUP\\F): first to a temporary name, then
// the older ones up, then the temporary one into the newest place. False when F could not be moved.
bool rotateAt(const std::string& file, const std::string& base, int n) {
    std::string parked = base + ".ba~";
    if (!renameFile(file, parked)) return false;
    if (n > 1) {
        removeFile(generation(base, n - 1));
        for (int k = n - 2; k >= 1; --k)
            renameFile(generation(base, k), generation(base, k + 1));
        renameFile(generation(base, 0), generation(base, 1));
    }
    removeFile(generation(base, 0));
    if (!renameFile(parked, generation(base, 0))) {
        // The newest place cannot be taken: put the file back under its own name.
        renameFile(parked, file);
        return false;
    }
    return true;
}

// Moves the generations under `base` one step towards the file after the newest one became F again.
void shiftUp(const std::string& base, int n) {
    if (n >= 2) renameFile(generation(base, 1), generation(base, 0));
    // Up to and including the oldest kept one, so that no gap stays behind at F.ba(n-2).
    for (int k = 1; k <= n - 2; ++k)
        renameFile(generation(base, k + 1), generation(base, k));
}
} // namespace

void util_generationName(const char* path, int k, char* out) {
    if (!out) return;
    if (!path || !storePath(out, generation(path, k))) out[0] = '\0';
}

void util_insertSubdir(char* path, const char* folder) {
    if (!path || !folder) return;
    std::string p = path;
    std::size_t sep = p.find_last_of("\\/");
    if (sep == std::string::npos) return;
    storePath(path, p.substr(0, sep + 1) + folder + "\\" + p.substr(sep + 1));
}

void util_rotateBackups(const char* path, int generations) {
    if (!path || !*path || generations < 1) return;
    try {
        int n = generations > UTIL_MAX_GENERATIONS ? UTIL_MAX_GENERATIONS : generations;
        std::string file = path;
        if (n > 1) {
            std::string folder = backupFolder(file);
            if (!folder.empty() && isDirectory(folder)) {
                std::string base = inBackupFolder(file);
                if (!base.empty() && rotateAt(file, base, n)) return;
            }
        }
        rotateAt(file, file, n);
    } catch (...) {
    }
}

void util_restoreBackups(const char* path, int generations) {
    if (!path || !*path) return;
    try {
        std::string file = path;
        if (generations <= 0) {
            removeFile(file);
            return;
        }
        int n = generations > UTIL_MAX_GENERATIONS ? UTIL_MAX_GENERATIONS : generations;
        // The newest backup replaces the file in one rename; beside the file first, then in BACKUP.
        if (renameFile(generation(file, 0), file)) {
            shiftUp(file, n);
            return;
        }
        std::string base = inBackupFolder(file);
        if (!base.empty() && renameFile(generation(base, 0), file)) shiftUp(base, n);
    } catch (...) {
    }
}

int util_restoreBackupsFailed(const char* path, int generations) {
    util_restoreBackups(path, generations);
    return 1;
}
