// nba2tvl: turns a NAS file into the TAVEX file that the NAS converter loads. It stands in for the outside
// conversion tool and takes the same eight values in the same order:
//
//   nba2tvl <base directory> <schema> <federal state> <NAS file> <base name> <coordinate system>
//           <working directory> [/WAIT]
//
// The result is <working directory>/TAVEX_DataOut/xyz/Nas/alkis/<federal state>/Tervalo/<base name>.tvqok.
// It is written under a temporary name and renamed when complete, so that a reader waiting for it never sees
// half a file. When the conversion fails, nothing is left under that name; <base name>.tvqerr beside it
// holds the reason, and the exit code is 1 (2 for wrong arguments).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "nas_tavex.h"

namespace {

bool makeDirectories(const std::string& path) {
    std::string part;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) part += path[i];
    }
    return true;
}

int fail(const std::string& errorFile, const std::string& why) {
    std::fprintf(stderr, "nba2tvl: %s\n", why.c_str());
    if (std::FILE* e = std::fopen(errorFile.c_str(), "w")) {
        std::fprintf(e, "%s\n", why.c_str());
        std::fclose(e);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 8 || argc > 9 || (argc == 9 && std::strcmp(argv[8], "/WAIT") != 0)) {
        std::fprintf(stderr,
                     "nba2tvl <base directory> <schema> <federal state> <NAS file> <base name> <coordinate system> "
                     "<working directory> [/WAIT]\n");
        return 2;
    }
    std::string state = argv[3], nas = argv[4], base = argv[5], work = argv[7];
    for (const std::string* v : {&state, &base})
        if (v->empty() || v->find('/') != std::string::npos || *v == "." || *v == "..") {
            std::fprintf(stderr, "nba2tvl: invalid name %s\n", v->c_str());
            return 2;
        }
    std::string folder = work + "/TAVEX_DataOut/xyz/Nas/alkis/" + state + "/Tervalo";
    std::string marker = folder + "/" + base + ".tvqok", errorFile = folder + "/" + base + ".tvqerr";
    if (!makeDirectories(folder)) {
        std::fprintf(stderr, "nba2tvl: cannot create %s: %s\n", folder.c_str(), std::strerror(errno));
        return 1;
    }
    std::remove(errorFile.c_str());
    std::FILE* in = std::fopen(nas.c_str(), "r");
    if (!in) return fail(errorFile, "NAS-Datei " + nas + " kann nicht geöffnet werden");
    std::string temporary = marker + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out) {
        std::fclose(in);
        return fail(errorFile, "TAVEX-Datei " + temporary + " kann nicht angelegt werden");
    }
    tervalo::converters::nasconv::NasTavexResult r = tervalo::converters::nasconv::nas_convertToTavex(in, out);
    std::fclose(in);
    bool written = std::fflush(out) == 0 && fsync(fileno(out)) == 0;
    written = std::fclose(out) == 0 && written;
    if (!r.report.empty()) std::fputs(r.report.c_str(), stderr);
    if (!r.ok || !written) {
        std::remove(temporary.c_str());
        return fail(errorFile, r.ok ? "TAVEX-Datei kann nicht geschrieben werden" : r.error);
    }
    if (std::rename(temporary.c_str(), marker.c_str()) != 0) {
        std::remove(temporary.c_str());
        return fail(errorFile, "TAVEX-Datei " + marker + " kann nicht angelegt werden");
    }
    std::fprintf(stderr, "nba2tvl: %ld Objekte nach %s\n", r.features, marker.c_str());
    return 0;
}
