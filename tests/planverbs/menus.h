// What the menu tests share: definitions run from command files, the stored entries of a menu read back, and
// the menus of the session's windows.
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "menuitems.h"
#include "session.h"

namespace testing_session {

using Elements = std::map<std::string, std::string>;

class MenuTest : public SessionTest {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        SessionTest::SetUp();
        dir = std::filesystem::temp_directory_path() /
              ("tervalo-menus-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (int number : {65511, 65521})
            if (DBSegment* s = DBsegmentFromID(ctx, number)) DBdeleteSegment(s);
        SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("DE"));
        setEcho(getEcho(ctx) & ~0x10u, ctx);
    }
    void TearDown() override {
        SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("DE"));
        std::filesystem::remove_all(dir);
    }
    IOPipes* pipes() { return DBgetIOpipes(ctx); }
    std::string file(const std::string& name) { return (dir / name).string(); }
    // Runs the lines as a command file, so that a command reads the lines behind it as its input.
    CommandResult runFile(const std::string& lines, const std::string& name = "input.cmd") {
        std::ofstream(file(name), std::ios::binary) << lines;
        return run("@\"" + file(name) + "\"\n");
    }
    DBPlan* menuPlan(const char* name) {
        DBSegment* s = DBsegmentFromID(ctx, 65511);
        if (!s) return nullptr;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            DBreturnPlanSettings(p, &ps, 1);
            if (std::string(ps.name) == name) return p;
        }
        return nullptr;
    }
    static Elements elementsOf(DBObject* o) {
        Elements out;
        for (DBInfo* e = DBfirstInfoElementOfObject(o); e; e = DBnextInfoElementOfObject(e)) {
            InfoSettings s{};
            if (DBreturnInfoSettings(e, &s, 2) != 0) continue;
            std::string value;
            if (s.kind == 4)
                value = "#" + std::to_string(DBinfoElementOfObjectByNameAsULONG(o, s.name, 0));
            else if (s.value)
                value.assign(static_cast<const char*>(s.value),
                             strnlen(static_cast<const char*>(s.value), s.valueLength));
            out[s.name] = value;
            Free(s.name);
            Free(s.value);
        }
        return out;
    }
    // The objects of a stored menu in their order: the header first when it is first.
    std::vector<Elements> objects(const char* menu) {
        std::vector<Elements> out;
        if (DBPlan* p = menuPlan(menu))
            for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                out.push_back(elementsOf(o));
        return out;
    }
    std::string menus(int kind, int window) {
        char* t = IOmenuText(pipes(), kind, window);
        std::string s = t ? t : "<none>";
        Free(t);
        return s;
    }
};

} // namespace testing_session
