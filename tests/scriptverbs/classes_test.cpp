// Methods of data-model classes: lookup along the class chain, numbers, mouse events, super calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "session.h"

using namespace langtest;

namespace {
void info(DBObject* o, const char* name, const char* value) {
    DBaddInfo(o, name, value, static_cast<int>(std::strlen(value) + 1), 1);
}

// Basis (key 100) <- Sub (key 101); an object of Sub in a user segment.
struct Classes {
    DBObject* object = nullptr;
    Classes() {
        WorkFile* ctx = root();
        DBSegment* seg = DBaddSegment(ctx, 65100);
        DBPlan* plan = DBaddPlan(seg, "Klassen", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, 3, "", 0.01);
        int16_t kb = 100, ks = 101;
        DBObject* basis = DBaddObject(plan, &kb, 1);
        info(basis, "NAM", "Basis");
        info(basis, "F1", "Open");
        info(basis, "B1", "Declare ReturnValue\nValue ReturnValue basis-%ARG2%-%ClassName%");
        info(basis, "F2", "Zeige");
        info(basis, "B2", "Declare ReturnValue\nValue ReturnValue basis-zeige-%ARG1%");
        info(basis, "LKL", "Open");
        DBObject* sub = DBaddObject(plan, &ks, 1);
        info(sub, "NAM", "Sub");
        info(sub, "OKL", "Basis");
        info(sub, "F03", "Zeige");
        info(sub, "B03", "Declare ReturnValue sup\nExec RETURNADRESS/sup \"ClassSuperExec oben\"\nValue ReturnValue sub-%sup%");
        info(basis, "F4", "Oben");
        info(basis, "B4", "Declare ReturnValue sup\nExec RETURNADRESS/sup ClassSuperExec\nValue ReturnValue top-%sup%");
        info(basis, "F5", "Zaehle");
        info(basis, "B5", "Declare ReturnValue\nValue ReturnValue %ARGC%:%ARG0%:%ARG3%");
        info(basis, "F6", "Wort");
        info(basis, "B6", "Declare ReturnValue\nValue ReturnValue VALUE/%ARG2%");
        DBSegment* user = DBaddSegment(ctx, 1);
        DBPlan* up = DBaddPlan(user, "Plan", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 1, 0, 0, 3, "", 0.01);
        object = DBaddObject(up, &ks, 1);
        info(object, "Farbe", "rot");
    }
    std::string id() const {
        char ref[40];
        SYSformatObjectRef(object, ref);
        return std::string("ID/") + ref;
    }
};

TEST(Classes, MethodsAlongTheChain) {
    EXPECT_EQ(call("ClassExec Open"), "#1") << "no open object";
    Classes c;
    // Found only in the superclass, with the class it was found in.
    EXPECT_EQ(call("ClassExec Open " + c.id() + " x"), "basis-x-Basis");
    // The subclass's own method first; inside it the superclass's method of the same name, with new arguments.
    EXPECT_EQ(call("ClassExec Zeige " + c.id()), "sub-basis-zeige-oben");
    // By number: F03 whatever its name; the super call then looks for number 3 above and finds none.
    EXPECT_EQ(call("ClassExec 3 " + c.id()), "sub--1");
    // At the top of the hierarchy there is no superclass.
    EXPECT_EQ(call("ClassExec Oben " + c.id()), "top--1");
    // A mouse event runs the bound method.
    EXPECT_EQ(call("ClassExec LeftClick " + c.id() + " y"), "basis-y-Basis");
    // ARGC counts ARG1 (the object) and the arguments after it.
    EXPECT_EQ(call("ClassExec Zaehle " + c.id() + " a b"), "3:Zaehle:b");
    EXPECT_EQ(call("ClassExec Zaehle " + c.id()), "1:Zaehle:%ARG3%");
    EXPECT_EQ(call("ClassExec Fehlt " + c.id()), "#-1");
    // An argument that is a switch word arrives as it is; Value sets a text with a "/" only through VALUE/
    // (a plain word with a "/" counts as a switch), so the page of a method keeps its closing tags.
    EXPECT_EQ(call("ClassExec Wort " + c.id() + " /FULLHTML"), "/FULLHTML");
    EXPECT_EQ(call("ClassExec Wort " + c.id() + " \"<head>x</head>\""), "<head>x</head>");
    EXPECT_EQ(call("ClassExec Open " + c.id() + " /FULLHTML"), "") << "basis-/FULLHTML-Basis holds a \"/\"";
    EXPECT_EQ(call("ClassExec Open ID/123"), "#1");
    // No block outlives a call.
    EXPECT_EQ(DBgetInitial(root(), 1), DBgetInitial(root(), 2));
    std::string ref = call("db_ClassObjectByName Sub");
    EXPECT_EQ(ref.rfind("PTR_", 0), 0u) << ref;
    EXPECT_EQ(call("db_ClassObjectByKey 101"), ref);
    EXPECT_EQ(call("db_ClassObjectByName Keine"), "#0");
}
} // namespace
