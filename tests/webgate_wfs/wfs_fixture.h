// The demo's three shapefiles in a session with a data model of three classes (keys 1 to 3 as the import
// numbers the plans) whose components the WFS describes and writes.
#pragma once

#include <string>

#include "session.h"
#include "wfs_common.h"

namespace wfs_test {

using namespace plans_session;

// Gives each WFS test its own copy of the demo's shapefiles, loaded into a session with classes,
// attributes and service settings, plus small helpers to build requests and judge answers. WfsDemo
// copies and loads the files, creates the classes and only then adds their attributes; TearDown
// takes down the class segment and the settings that would reach the next test. Tests pass the
// result of get to the service, use count on the text that comes back and hand whole documents to
// xmllint, which runs the external program of that name.
inline void copyDemo(const std::filesystem::path& to, const char* name) {
    std::filesystem::create_directories(to);
    // All five parts are required: copy_file throws when one is missing, and the test then fails
    // here instead of at the load.
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
        std::filesystem::copy_file(std::string(DEMO_DIR) + "/" + name + ext, to / (std::string(name) + ext),
                                   std::filesystem::copy_options::overwrite_existing);
}

class WfsDemo : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        for (const char* n : {"flurstuecke", "gebaeude", "grenzpunkte"})
            copyDemo(plans / "demo", n);
        // The order matters: the load numbers the plans 1 to 3, which the classes take as keys,
        // and AddAttribut finds its class by name. If a command fails, the assertion ends the
        // set-up and GoogleTest skips the test body.
        ASSERT_EQ(run("InitializeParameter PLM$DEMO " + (plans / "demo").string() + "\n"
                      "InitializeParameter PLM$TABLES_CLASSES " + plans.string() + "/\n"
                      "Load FORMAT/SHP NAME/flurstuecke;gebaeude;grenzpunkte VARIABLE/PLM$DEMO SILENT\n"
                      "ClassInitStructures Kataster KEYS \"Musterdorf\"\n"
                      "ClassCreate \"Flurstueck\" \"1\" \"\"\n"
                      "ClassCreate \"Gebaeude\" \"2\" \"\"\n"
                      "ClassCreate \"Grenzpunkt\" \"3\" \"\"\n"
                      "AddAttribut ELN.AFLSTNR FLSTNR ID/db_ClassObjectByName(Flurstueck)\n"
                      "AddAttribut ELN.ANUTZUNG NUTZUNG ID/db_ClassObjectByName(Flurstueck)\n"
                      "AddAttribut ELN.AFLAECHE FLAECHE ID/db_ClassObjectByName(Flurstueck)\n"
                      "AddAttribut ELN.P Grenze ID/db_ClassObjectByName(Flurstueck)\n"
                      "AddAttribut ELN.AFUNKTION FUNKTION ID/db_ClassObjectByName(Gebaeude)\n"
                      "AddAttribut ELN.AADRESSE ADRESSE ID/db_ClassObjectByName(Gebaeude)\n"
                      "AddAttribut ELN.P Umring ID/db_ClassObjectByName(Gebaeude)\n"
                      "AddAttribut ELN.APUNKTNR PUNKTNR ID/db_ClassObjectByName(Grenzpunkt)\n"
                      "AddAttribut ELN.AABMARKUNG ABMARKUNG ID/db_ClassObjectByName(Grenzpunkt)\n"
                      "AddAttribut ELN.S1 Punkt ID/db_ClassObjectByName(Grenzpunkt)\n"
                      "InitializeParameter WMS.SRS VALUE/EPSG:25832\n"
                      "InitializeParameter WMS.xLow VALUE/477300\nInitializeParameter WMS.yLow VALUE/5578398\n"
                      "InitializeParameter WMS.xHigh VALUE/477564\nInitializeParameter WMS.yHigh VALUE/5578628\n"
                      "InitializeParameter WMS.Adress VALUE/http://wfs.example:8080/ogc_wms?\n"),
                  0)
            << Output::take();
        // Drops what the commands printed, so that a test that reads the output finds only its own
        // messages.
        Output::take();
    }
    void TearDown() override {
        DBdeselectAll(ctx);
        DBsetOpenObject(ctx, nullptr);
        // The segment may be gone already, as one test deletes it itself.
        if (DBSegment* s = DBsegmentFromID(ctx, 65100))
            DBdeleteSegment(s);
        for (const char* v : {"WMS.SRS", "WMS.Adress", "Auskunft.Planart"})
            DBsetVariableText(ctx, v, "", 8);
        SessionTest::TearDown();
    }
    static webgate::ogc::WfsRequest get(std::initializer_list<std::pair<std::string, std::string>> pairs) {
        webgate::ogc::WfsRequest r;
        r.query.assign(pairs.begin(), pairs.end());
        return r;
    }
    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        // Steps on by one character after each hit, so overlapping hits count too.
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

// xmllint's verdict on a text: "ok" when it is well-formed (and, with a schema, valid), else its messages.
inline std::string xmllint(const std::string& text, const std::string& schema = {}) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char dir[] = "/tmp/tervalo-wfs-XXXXXX";
    std::string d = mkdtemp(dir);
    writeFile(d + "/doc.xml", text);
    std::string cmd = "xmllint --noout --nonet " + (schema.empty() ? std::string() : "--schema '" + schema + "' ") + "'" + d +
                      "/doc.xml' 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    // Reads to the end before pclose, so that xmllint can write all its messages and finish.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    int rc = pclose(p);
    // Only after pclose, since xmllint reads the document until then.
    std::filesystem::remove_all(d);
    return rc == 0 ? "ok" : out;
}

} // namespace wfs_test
