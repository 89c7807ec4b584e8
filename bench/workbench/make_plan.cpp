// The large plan of the workbench benchmark: the rendering benchmark's 100,000 parcels, 50,000 buildings and
// 100,000 parcel numbers, saved as a work file, and the same as shapefiles for QGIS.
#include <cstdio>
#include <filesystem>

#include "../render/parcels.h"
#include "core.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "make_plan <folder>\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    SYSsetReplaceExpression("____USERINIT_____", "1");
    SessionRecord* s = PelmarPC_Init((dir / "bench.wfl").c_str(), nullptr, 3, 0);
    if (!s || !s->root) return 1;
    bench_parcels::buildPlan(s->root);
    if (DBsaveWorkfile(s->root) != 0) return 1;
    return bench_parcels::writeShapefiles(dir) ? 0 : 1;
}
