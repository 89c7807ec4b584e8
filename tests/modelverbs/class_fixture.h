// A model "Netz" with the root class, "Generic" and "Kabel" (keys 5 and 6) below it, for the class tests.
#pragma once

#include <string>

#include "session.h"

namespace plans_session {

// The value of an information element as text (its terminator dropped); "<none>" when there is none.
inline std::string classInfoText(DBObject* o, const char* name) {
    DBInfo* info = DBinfoElementOfObjectByName(o, name);
    if (!info) return "<none>";
    InfoSettings is{};
    DBreturnInfoSettings(info, &is, 2);
    std::string s(static_cast<const char*>(is.value), is.valueLength);
    Free(is.name);
    Free(is.value);
    if (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

class KabelModel : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        DBsetVariableText(ctx, "PLM$TABLES_CLASSES", (plans.string() + "/").c_str(), 8);
        ASSERT_EQ(run("ClassInitStructures Netz KEYS \"Stromnetz\"\nClassCreate \"\" \"0\" \"\"\n"
                      "ClassCreate \"Generic\" \"0\" \"\"\nClassCreate \"Kabel\" \"5,6\" \"Generic\"\n"),
                  0)
            << Output::take();
        Output::take();
    }
    void TearDown() override {
        if (DBSegment* s = DBsegmentFromID(ctx, 65100)) DBdeleteSegment(s);
        SessionTest::TearDown();
    }
    std::string ref(const char* name) {
        char buffer[32];
        SYSformatObjectRef(DBclassClassobjectByName(ctx, name), buffer);
        return buffer;
    }
};

} // namespace plans_session
