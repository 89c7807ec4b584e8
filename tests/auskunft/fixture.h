// A session with a plan register whose layer 150 keeps RUZ plans and layer 151 SHP plans, and helpers that
// write plan files and read back what the enquiry commands left in the work file.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "session.h"

namespace auskunft_test {

using namespace plans_session;

// A RUZ plan of one object: a line from corner to corner of its extent.
inline std::string ruzPlan(const std::string& name, double x0, double y0, double x1, double y1) {
    char b[1024];
    std::snprintf(
        b, sizeof b,
        "Begin Plan\n Resolution=0.001\n Xlow=%f\n Ylow=%f\n Xhigh=%f\n Yhigh=%f\n Textscale=1000.0\n"
        " ID=0\n Typ=150\n Segment=150\n Version=1\n Name=\"%s\"\nBegin Object\nKeys=( 12)\n"
        "Begin String\nDKY=1\nDKA=0\nPosition=(%.3f,%.3f)\nPosition=(%.3f,%.3f,LINK=L)\nEnd String\n"
        "End Object\nEnd Plan\n",
        x0, y0, x1, y1, name.c_str(), x0, y0, x1, y1);
    return b;
}

class EnquirySession : public SessionTest {
  protected:
    std::filesystem::path ruzLayer, shpLayer;

    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_NE(DBgetConvertProcedures(ctx, "PV"), nullptr);
        ASSERT_NE(DBgetConvertProcedures(ctx, "SHP"), nullptr);
        ASSERT_EQ(run("Planverwaltung CREATE Register\nPlanverwaltung OPEN Register\n"
                      "Planverwaltung LAYER 150 1000 0.001 150 1 R 0 0 W 0 RUZ\n"
                      "Planverwaltung LAYER 151 1000 0.001 151 1 R 0 0 W 0 SHP\n"),
                  0);
        ruzLayer = plans / "150";
        shpLayer = plans / "151";
        DBclearDisplayObjects(ctx);
        Free(DBdisplayLogText(ctx, 1));
        Output::take();
    }
    void TearDown() override {
        for (const char* v :
             {"Auskunft.Planart", "Auskunft.Planarten.Strom.Layerliste",
              "Auskunft.Planarten.Strom.Layer.Kabel.Verzeichnis",
              "Auskunft.Planarten.Strom.Layer.Kabel.Datenformat", "Auskunft.Planarten.Strom.Layer.Kabel.Ein"})
            DBsetVariableText(ctx, v, "", 8);
        SessionTest::TearDown();
    }
    // A plan file as an earlier session left it: the reader waits for files that may still be written.
    void ruzFile(const std::string& name, const std::string& text) {
        std::filesystem::path f = ruzLayer / (name + ".RUZ");
        writeFile(f, text);
        std::filesystem::last_write_time(f, std::filesystem::last_write_time(f) - std::chrono::minutes(10));
    }
    // RUZ files of layer 150, entered into the register.
    void ruzPlans(const std::vector<std::tuple<std::string, double, double, double, double>>& list) {
        for (const auto& [name, x0, y0, x1, y1] : list)
            ruzFile(name, ruzPlan(name, x0, y0, x1, y1));
        ASSERT_EQ(run("Planverwaltung ADDPLANS 150 LOADER/RUZ\n"), 0) << Output::take();
    }
    // A shapefile of layer 151 with one line, and its register row.
    void shpPlan(const std::string& name, double x0, double y0, double x1, double y1) {
        const ConverterDescriptor* shp = DBgetConvertProcedures(ctx, "SHP");
        DBSegment* seg = DBaddSegment(ctx, 64002);
        DBPlan* p =
            DBaddPlan(seg, name.c_str(), 1, x0, y0, 1000, x1, y1, shpLayer.c_str(), 1, 0, 0, 3, "SHP", 0.001);
        int16_t key = 7;
        DBObject* o = DBaddObject(p, &key, 1);
        DBString* s = DBaddString(o, 0, 1, 0);
        double a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
        DBaddPointExisting(s, a, 3, 0, 0, 0);
        DBaddPointExisting(s, b, 1, 0, 0, 0);
        std::filesystem::create_directories(shpLayer);
        ASSERT_EQ(shp->conv_write(0, nullptr, shp, p, ctx, name.c_str(), shpLayer.c_str(), 0, 0), 0);
        DBdeleteSegment(seg);
        char line[300];
        std::snprintf(line, sizeof line, "Planverwaltung PLAN %s %f %f %f %f 151\n", name.c_str(), x0, y0, x1,
                      y1);
        ASSERT_EQ(run(line), 0) << Output::take();
    }
    // The names of the segment's plans, sorted.
    std::string loaded(int segment) {
        std::vector<std::string> names;
        DBSegment* s = DBsegmentFromID(ctx, segment);
        for (DBPlan* p = s ? DBfirstPlanOfSegment(s) : nullptr; p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            DBreturnPlanSettings(p, &ps, 1);
            names.push_back(ps.name);
        }
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string& n : names)
            out += (out.empty() ? "" : " ") + n;
        return out;
    }
    std::string extentRecord(int segment) {
        DBSegment* s = DBsegmentFromID(ctx, segment);
        DBInfoRecord* r = s ? DBfindInformationRecord(s, "EXTENT") : nullptr;
        if (!r) return "-";
        char name[64], value[400] = {};
        int nl = sizeof name, vl = sizeof value - 1;
        DBreturnInformationRecord(r, name, &nl, value, &vl);
        return value;
    }
    // The display transformations logged since the last call.
    std::string transformations() {
        char* log = DBdisplayLogText(ctx, 1);
        std::istringstream in(log ? log : "");
        Free(log);
        std::string line, out;
        while (std::getline(in, line))
            if (line.rfind("transformation", 0) == 0) out += line + "\n";
        return out;
    }
};

} // namespace auskunft_test
