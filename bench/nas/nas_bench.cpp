// Imports a NAS file of 100,000 features (parcels with segment rings, buildings with linear rings, boundary
// points with their points, text presentations) through NASparse, and through the NAS converter (the
// conversion tool and the TAVEX loads) when it is installed, then lets ogr2ogr convert the same file to
// GeoPackage, and prints the times. The input is made at run time.
//
//   nas_bench [features] [work folder]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core.h"

using Clock = std::chrono::steady_clock;

namespace {

// Takes the earlier time point first, so a swapped pair gives a negative value. A span of 1500 ms
// comes out as 1.5.
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Writes the input from the feature index alone, without random values, so the same count gives
// the same bytes in each run. Returns false if the file cannot be opened or closed.
bool writeNas(const std::string& path, int features) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AX_Bestandsdatenauszug "
               "xmlns=\"http://www.adv-online.de/namespaces/adv/gid/6.0\" xmlns:gml=\"http://www.opengis.net/gml/3.2\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:wfs=\"http://www.adv-online.de/namespaces/adv/gid/wfs\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"http://www.adv-online.de/"
               "namespaces/adv/gid/6.0 NAS-Operationen.xsd\">\n<enthaelt>\n<wfs:FeatureCollection gml:id=\"fc\">\n",
               f);
    for (int i = 0; i < features; ++i) {
        // Places the features row by row on a grid of 500 columns, 30 apart. Feature 1234 is in
        // column 234 and row 2, which gives x = 357020 and y = 5600060. No shape is wider than 25,
        // so neighbours never touch.
        double x = 350000 + (i % 500) * 30.0, y = 5600000 + (i / 500) * 30.0;
        std::fputs("<gml:featureMember>\n", f);
        // The four kinds take turns and come out in equal shares. As 500 is a multiple of 4, a
        // grid column holds one kind only.
        switch (i % 4) {
        case 0:
            // The ring is split into two segments of three points: the second starts where the
            // first ends and closes at (x, y). The stated area is made up from the index, not
            // computed from the 25 x 25 square. The parcel number repeats after 100,000 features,
            // whereas the gml:id keeps eight digits of the index.
            std::fprintf(f,
                         "<AX_Flurstueck gml:id=\"DENW36AL%08dFs\"><lebenszeitintervall><AA_Lebenszeitintervall>"
                         "<beginnt>2019-01-01T12:00:00Z</beginnt></AA_Lebenszeitintervall></lebenszeitintervall>"
                         "<position><gml:Surface><gml:patches><gml:PolygonPatch><gml:exterior><gml:Ring><gml:curveMember>"
                         "<gml:Curve><gml:segments><gml:LineStringSegment><gml:posList>%.3f %.3f %.3f %.3f %.3f %.3f"
                         "</gml:posList></gml:LineStringSegment><gml:LineStringSegment><gml:posList>%.3f %.3f %.3f %.3f "
                         "%.3f %.3f</gml:posList></gml:LineStringSegment></gml:segments></gml:Curve></gml:curveMember>"
                         "</gml:Ring></gml:exterior></gml:PolygonPatch></gml:patches></gml:Surface></position>"
                         "<amtlicheFlaeche uom=\"m2\">%d.5</amtlicheFlaeche><flurstueckskennzeichen>051234001%05d____"
                         "</flurstueckskennzeichen><istGebucht xlink:href=\"urn:adv:oid:DENW36AL%08dBs\"/></AX_Flurstueck>\n",
                         i, x, y, x + 25, y, x + 25, y + 25, x + 25, y + 25, x, y + 25, x, y, 600 + i % 50, i % 100000, i);
            break;
        case 1:
            // Here the ring is one list of five points, the first repeated at the end to close it.
            std::fprintf(f,
                         "<AX_Gebaeude gml:id=\"DENW36AL%08dGb\"><position><gml:Polygon><gml:exterior><gml:LinearRing>"
                         "<gml:posList>%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f</gml:posList></gml:LinearRing>"
                         "</gml:exterior></gml:Polygon></position><gebaeudefunktion>2000</gebaeudefunktion>"
                         "<name>Haus %d</name></AX_Gebaeude>\n",
                         i, x + 5, y + 5, x + 15, y + 5, x + 15, y + 15, x + 5, y + 15, x + 5, y + 5, i);
            break;
        case 2:
            std::fprintf(f,
                         "<AX_PunktortAU gml:id=\"DENW36AL%08dPo\"><position><gml:Point><gml:pos>%.3f %.3f</gml:pos>"
                         "</gml:Point></position><genauigkeitsstufe>2100</genauigkeitsstufe></AX_PunktortAU>\n",
                         i, x, y);
            break;
        default:
            // The text and its angle vary with the index: feature 1235 gets "176/3" at 155
            // degrees.
            std::fprintf(f,
                         "<AP_PTO gml:id=\"DENW36AL%08dPt\"><position><gml:Point><gml:pos>%.3f %.3f</gml:pos></gml:Point>"
                         "</position><art>ZAE_NEN</art><schriftinhalt>%d/%d</schriftinhalt><drehwinkel "
                         "uom=\"urn:adv:uom:grad\">%d</drehwinkel></AP_PTO>\n",
                         i, x + 12, y + 12, i / 7, i % 7, i % 360);
        }
        std::fputs("</gml:featureMember>\n", f);
    }
    std::fputs("</wfs:FeatureCollection>\n</enthaelt>\n</AX_Bestandsdatenauszug>\n", f);
    // Closing writes out what is still buffered, so a failure at that point also counts as a
    // failed file.
    return std::fclose(f) == 0;
}

// Walks the whole object list, so it is called only after the clock has stopped. Both callers test
// the plan for null first.
long objectsOf(DBPlan* plan) {
    long n = 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) ++n;
    return n;
}

} // namespace

int main(int argc, char** argv) {
    int features = argc > 1 ? std::atoi(argv[1]) : 100000;
    // The process id keeps parallel runs apart. The folder is deleted with all its contents at the
    // end, even when it was given as an argument.
    std::string dir = argc > 2 ? argv[2] : "/tmp/tervalo-nas-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string nas = dir + "/bestand.xml";
    if (!writeNas(nas, features)) {
        std::fprintf(stderr, "cannot write %s\n", nas.c_str());
        return 1;
    }
    std::printf("NAS file: %d features, %.1f MB\n", features, std::filesystem::file_size(nas) / 1e6);
    // Flushed so that this line comes before what the child process prints when the output goes to
    // a pipe or file.
    std::fflush(stdout);
    (void)std::system("uptime");

    SessionRecord* session = PelmarPC_Init((dir + "/bench.wfl").c_str(), nullptr, 3, 0);
    if (!session) return 1;
    WorkFile* ctx = session->root;
    // Discards the session's messages, so that printing them does not count in the measured time.
    IOsetOutputHook([](void*, int, const char*, std::size_t) {}, nullptr);
    auto a = Clock::now();
    CR_free(SYSdispatchBefehl(ctx, ("NASparse " + nas).c_str()));
    auto b = Clock::now();
    IOsetOutputHook(nullptr, nullptr);
    // The imported plan is looked up in segment 150 under the path of the file. If there is none,
    // the line below reports 0 objects.
    DBPlan* plan = DBplanOfSegmentByName(DBsegmentFromID(ctx, 150), nas.c_str());
    std::printf("NASparse:             %7.2f s  (%ld objects)\n", seconds(a, b), plan ? objectsOf(plan) : 0L);

    // The NAS converter: the tool writes the TAVEX file, the TVQ converter loads it twice.
    double converter = -1;
    // Without the converter this block is skipped, and the negative start value suppresses its
    // ratio at the end.
    if (const ConverterDescriptor* nasConverter = DBgetConvertProcedures(ctx, "NAS")) {
        // The run gets a parameter folder of its own holding just this table. The copy throws if
        // the source is absent or the target already exists.
        std::filesystem::create_directories(dir + "/parameter");
        std::filesystem::copy_file(std::string(SYSdataDirectory()) + "/parameter/TAVEX_ALKIS.log",
                                   dir + "/parameter/TAVEX_ALKIS.log");
        DBsetVariableText(ctx, "PLM$PARAMETER", (dir + "/parameter").c_str(), 2);
        setenv("TEMP", dir.c_str(), 1);
        std::string a1 = "Schema/AdV_6.0", a2 = "Bundesland/05", a3 = "KoordSys/ETRS89_UTM32";
        // The strings are named variables because the array needs writable characters that live
        // until the call returns. The count of 3 passed below leaves out the closing null.
        char* args[] = {a1.data(), a2.data(), a3.data(), nullptr};
        // A different segment from the one searched for the NASparse plan, which keeps the two
        // results apart.
        DBSegment* segment = DBaddSegment(ctx, 151);
        IOsetOutputHook([](void*, int, const char*, std::size_t) {}, nullptr);
        auto e = Clock::now();
        auto r = nasConverter->conv_read(3, args, nasConverter, nullptr, nullptr, 0, ctx, nas.c_str(), segment, 0, 0, 0, 0);
        auto g = Clock::now();
        IOsetOutputHook(nullptr, nullptr);
        converter = seconds(e, g);
        std::printf("NAS converter:        %7.2f s  (%ld objects)\n", converter,
                    r ? objectsOf(reinterpret_cast<DBPlan*>(r)) : 0L);
    }

    std::string gpkg = dir + "/bestand.gpkg";
    // ogr2ogr refuses to create a GeoPackage that already exists; removing an absent file is no
    // error.
    std::filesystem::remove(gpkg);
    auto c = Clock::now();
    // The measured time includes starting the shell and the program, while NASparse runs inside
    // the session already started.
    int rc = std::system(("ogr2ogr -f GPKG '" + gpkg + "' '" + nas + "' 2>/dev/null").c_str());
    auto d = Clock::now();
    std::printf("ogr2ogr -f GPKG:      %7.2f s  (exit %d)\n", seconds(c, d), rc);
    // Above 1 means NASparse was slower: 3 s against 2 s prints 1.50.
    std::printf("ratio NASparse / ogr2ogr: %.2f\n", seconds(a, b) / seconds(c, d));
    if (converter >= 0) std::printf("ratio NAS converter / ogr2ogr: %.2f\n", converter / seconds(c, d));
    std::fflush(stdout);
    (void)std::system("uptime");
    // The session ends before the folder goes, as its work file lies in there.
    PelmarPC_Exit(session, 0);
    std::filesystem::remove_all(dir);
    return 0;
}
