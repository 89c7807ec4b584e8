// raba numbers, angles and the tolerance rule.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "support/raba/raba.h"

namespace {
constexpr double kPi = 3.141592653589793;
// Exactly twice kPi as a double; both constants are also compared without a tolerance below.
constexpr double kTwoPi = 6.283185307179586;
} // namespace

TEST(RabaTolerance, StartsAtOneHundredThousandthAndComparesStrictly) {
    // Puts the earlier tolerance back when the test ends, so that a raised value does not leak
    // into later tests on the same thread.
    raba::ToleranceScope scope;
    EXPECT_EQ(raba_tolerance(), 1e-05);
    EXPECT_TRUE(raba_equalTol(1.0, 1.000009));
    EXPECT_FALSE(raba_equalTol(1.0, 1.00001));
    // A square window: the corner point lies further than the tolerance and still counts as equal.
    double t = raba_tolerance();
    EXPECT_TRUE(raba_pointsEqual(0, 0, 0.9 * t, 0.9 * t));
    EXPECT_GT(std::hypot(0.9 * t, 0.9 * t), t);
    // A difference of exactly the tolerance is not equal, since the comparison is strict.
    EXPECT_FALSE(raba_pointsEqual(0, 0, t, 0));
}

TEST(RabaTolerance, OnlyRisesAndAScopeBringsTheEarlierValueBack) {
    {
        raba::ToleranceScope scope;
        // With false the resolution beside it is not used: the tolerance becomes 0.001, not 0.
        EXPECT_EQ(raba_takeToleranceFromResolution(false, 0.0), 1);
        EXPECT_EQ(raba_tolerance(), 0.001);
        raba_takeToleranceFromResolution(true, 0.0001);
        EXPECT_EQ(raba_tolerance(), 0.001) << "a finer plan never lowers it";
        raba_takeToleranceFromResolution(true, 0.01);
        EXPECT_EQ(raba_tolerance(), 0.01);
        // A direct raise below the current value is ignored too: 0.005 leaves 0.01.
        raba_raiseTolerance(0.005);
        EXPECT_EQ(raba_tolerance(), 0.01);
        {
            // An inner scope returns to the value found on entry, 0.01, and not to the starting
            // 1e-05.
            raba::ToleranceScope inner;
            raba_raiseTolerance(0.5);
            EXPECT_EQ(raba_tolerance(), 0.5);
        }
        EXPECT_EQ(raba_tolerance(), 0.01);
    }
    // After the command's scope the next command compares at the fine value again.
    EXPECT_EQ(raba_tolerance(), 1e-05);
    EXPECT_TRUE(raba_equalTol(2.0, 2.000009));
    EXPECT_FALSE(raba_equalTol(2.0, 2.0001));
}

TEST(RabaTolerance, IsKeptPerThread) {
    raba::ToleranceScope scope;
    raba_raiseTolerance(0.25);
    double seen = 0.0;
    // The new thread sees the starting value although this one has raised its own to 0.25. Joining
    // first makes it sound to read the result.
    std::thread([&] { seen = raba_tolerance(); }).join();
    EXPECT_EQ(seen, 1e-05);
    EXPECT_EQ(raba_tolerance(), 0.25);
}

// Ties go towards minus infinity, not towards zero: 2.5 becomes 2 and -2.5 becomes -3. A negative
// number of places gives 0, so 123.456 to -1 is not 120.
TEST(RabaNumbers, RoundingHalfDown) {
    struct Case {
        double x;
        int n;
        double expected;
    } cases[] = {
        {2.5, 0, 2.0},    {-2.5, 0, -3.0},  {-2.4, 0, -2.0},    {2.6, 0, 3.0},   {1.005, 2, 1.0},
        {0.125, 2, 0.12}, {0.126, 2, 0.13}, {123.456, -1, 0.0}, {-0.5, 0, -1.0}, {7.0, 3, 7.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raba_roundDecimals(c.x, c.n), c.expected) << c.x << " to " << c.n;
}

TEST(RabaNumbers, SmallHelpers) {
    EXPECT_EQ(raba_pow10(0), 1.0);
    EXPECT_EQ(raba_pow10(3), 1000.0);
    EXPECT_EQ(raba_pow10(-2), 1.0 / 100.0);
    EXPECT_EQ(raba_square(-3.0), 9.0);
    EXPECT_EQ(raba_sign(2.0), 1.0);
    EXPECT_EQ(raba_sign(-0.1), -1.0);
    EXPECT_EQ(raba_sign(0.0), 0.0);
    EXPECT_EQ(raba_sign(-0.0), 0.0);
    double a = 3, b = 1;
    raba_sortPair(&a, &b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(raba_vectorLength(3, 4), 5.0);

    // Normalising depends on the tolerance, which decides when a vector is too short to have a
    // direction.
    raba::ToleranceScope scope;
    double dx = 3, dy = 4;
    EXPECT_TRUE(raba_normalizeVector(&dx, &dy));
    EXPECT_DOUBLE_EQ(dx, 0.6);
    EXPECT_DOUBLE_EQ(dy, 0.8);
    dx = 5e-6, dy = 5e-6; // length 7.07e-6, below 1e-05
    EXPECT_FALSE(raba_normalizeVector(&dx, &dy));
    // A refused vector keeps its components, so callers can go on using it.
    EXPECT_EQ(dx, 5e-6);
    EXPECT_EQ(dy, 5e-6);
}

// Floating-point products depend on the order of the factors. The expected values spell out that
// order and are compared exactly, so an algebraically equal rewrite can fail here.
TEST(RabaAngles, ConversionsMultiplyInTheGivenOrder) {
    struct Case {
        double (*f)(double);
        double x;
        double expected;
    } cases[] = {
        {raba_degToRad, 180.0, 180.0 * kPi * (1.0 / 180.0)},
        {raba_degToRad, 45.0, 45.0 * kPi * (1.0 / 180.0)},
        {raba_radToDeg, kPi, kPi * 180.0 * (1.0 / kPi)},
        {raba_gonToRad, 100.0, 100.0 * kPi * 0.005},
        {raba_radToGon, 1.0, 1.0 * 200.0 * (1.0 / kPi)},
        {raba_gonToDeg, 100.0, 90.0},
        {raba_degToGon, 90.0, 90.0 * 10.0 * (1.0 / 9.0)},
        {raba_turnsToRadians, 0.5, kPi},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.f(c.x), c.expected) << c.x;
    // The rows above repeat the formulas; these two check them against the true angles.
    EXPECT_NEAR(raba_degToRad(90.0), kPi / 2, 1e-15);
    EXPECT_NEAR(raba_radToGon(kPi), 200.0, 1e-12);
}

TEST(RabaAngles, BearingsAngleBetweenAndNormalisation) {
    struct Bearing {
        double ax, ay, bx, by, expected;
    } bearings[] = {
        {0, 0, 1, 0, 0.0},          {0, 0, 0, 1, kPi / 2}, {0, 0, -1, 0, kPi},
        {0, 0, 0, -1, 3 * kPi / 2}, {1, 1, 2, 2, kPi / 4}, {0, 0, 1, -1e-300, 0.0},
    };
    for (const auto& b : bearings) {
        double v = raba_bearing(b.ax, b.ay, b.bx, b.by);
        EXPECT_NEAR(v, b.expected, 1e-15) << b.bx << "," << b.by;
        EXPECT_GE(v, 0.0);
        // A full turn is excluded, which is why the direction just below the x axis must give 0.
        EXPECT_LT(v, kTwoPi);
    }
    // Here the range excludes 0 and includes the full turn, the reverse of a bearing.
    EXPECT_EQ(raba_angleBetween(0, 0, 1, 0, 5, 5, 6, 5), kTwoPi) << "equal directions give a full turn";
    EXPECT_NEAR(raba_angleBetween(0, 0, 1, 0, 0, 0, 0, 1), kPi / 2, 1e-15);
    // The angle runs counter-clockwise from the first direction to the second, so swapping them
    // turns a quarter into three quarters.
    EXPECT_NEAR(raba_angleBetween(0, 0, 0, 1, 0, 0, 1, 0), 3 * kPi / 2, 1e-15);

    EXPECT_NEAR(raba_normalizeAngle(-0.5), kTwoPi - 0.5, 1e-15);
    // A full turn stays as it is and is not folded to 0, so both ends of the range can occur.
    EXPECT_EQ(raba_normalizeAngle(kTwoPi), kTwoPi);
    EXPECT_NEAR(raba_normalizeAngle(4 * kPi + 0.1), 0.1, 1e-14);
    EXPECT_EQ(raba_normalizeAngle(0.0), 0.0);
    // Near 1e300 neighbouring doubles lie far more than a turn apart, so only the range can be
    // checked. Subtracting single turns would never change the value.
    double huge = raba_normalizeAngle(1e300);
    EXPECT_GE(huge, 0.0);
    EXPECT_LE(huge, kTwoPi);
    EXPECT_TRUE(std::isnan(raba_normalizeAngle(NAN)));
}
