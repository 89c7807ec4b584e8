// The progress box without a learning connection: the expected count grows with each step, and the box shows it.
#include <gtest/gtest.h>

#include "session.h"

using namespace langtest;

namespace {
TEST(Progress, StepsWithoutALearningConnection) {
    EXPECT_EQ(call("Progress START Aufgabe"), "#0");
    EXPECT_NE(captured().find("Schritt 0 von 0, Restzeit 0:00:00"), std::string::npos) << captured();
    EXPECT_EQ(call("Progress eins"), "#0");
    EXPECT_NE(captured().find("Schritt 1 von 1, Restzeit 0:00:00"), std::string::npos) << captured();
    EXPECT_EQ(call("Progress zwei 1 \"Zeile eins\""), "#0");
    EXPECT_NE(captured().find("Schritt 2 von 2"), std::string::npos) << captured();
    EXPECT_NE(captured().find("Zeile eins"), std::string::npos) << captured();
    EXPECT_EQ(call("Progress STOP"), "#0");
    // Without a learning table a start knows the steps of the last run still held by the library.
    EXPECT_EQ(call("Progress RESTART"), "#0");
    EXPECT_NE(captured().find("Schritt 0 von 2"), std::string::npos) << captured();
    EXPECT_EQ(call("Progress INTERRUPT"), "#0");
}
} // namespace
