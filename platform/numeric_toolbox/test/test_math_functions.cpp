/*
 * Checks MathFunctions against angles worked out by hand. Three of the tests walk a table of small
 * case structs, pass the inputs to one static function and compare the result within a tolerance.
 * The tests share no state beyond the constant kPi, so they can run in any order. Many expected
 * values are written in terms of kPi, which keeps the whole turns that a case adds or removes
 * visible.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric_toolbox/MathFunctions.h"

using numeric_toolbox::MathFunctions;

namespace
{
const double kPi = M_PI;

struct CapCase
{
  double angle;
  double capped;
};

struct DistanceCase
{
  double from;
  double to;
  double distance;
};

struct LimitCase
{
  double angle;
  double lower;
  double upper;
  double expected;
};
}  // namespace

TEST(CapToPI, RemovesWholeTurns)
{
  // 7 * kPi / 2 is 1.75 turns; the nearest whole number is 2, so two turns come off and -kPi / 2
  // is left.
  const CapCase cases[] = {
    { 0.0, 0.0 },           { 1.0, 1.0 },           { -1.0, -1.0 },
    { 2 * kPi + 0.5, 0.5 }, { -2 * kPi - 0.5, -0.5 }, { 7 * kPi / 2, -kPi / 2 },
    { 3 * kPi / 2, -kPi / 2 }, { 100 * kPi + 0.25, 0.25 },
  };
  for (const CapCase& c : cases)
  {
    const double capped = MathFunctions::capToPI(c.angle);
    EXPECT_NEAR(c.capped, capped, 1e-9) << "angle " << c.angle;
    EXPECT_LE(std::fabs(capped), kPi);
  }
  // Half a turn lies on the seam, where PI and -PI are the same angle, so fabs() accepts either
  // end.
  EXPECT_NEAR(kPi, std::fabs(MathFunctions::capToPI(kPi)), 1e-12);
}

TEST(CapToPI, DifferenceOfCappedAnglesIsTheSignedShortestDifference)
{
  // Across the +-PI seam: 3.1 to -3.1 is a short step forward, not 6.2 back.
  EXPECT_NEAR(2 * kPi - 6.2, MathFunctions::capToPI(MathFunctions::capToPI(-3.1) - MathFunctions::capToPI(3.1)),
              1e-9);
  EXPECT_NEAR(-0.3, MathFunctions::capToPI(MathFunctions::capToPI(0.2 + 4 * kPi) - MathFunctions::capToPI(0.5)),
              1e-9);
}

TEST(CapToPI, VectorTemplateCapsEveryElementInPlace)
{
  // The float nearest to 2 * kPi + 1 can be off by about 2.4e-7, hence 1e-6 here instead of the
  // 1e-9 used for doubles.
  std::vector<float> angles = { 0.5f, static_cast<float>(2 * kPi + 1.0), static_cast<float>(-3 * kPi / 2) };
  MathFunctions::capToPI(angles);
  ASSERT_EQ(3u, angles.size());
  EXPECT_NEAR(0.5, angles[0], 1e-6);
  EXPECT_NEAR(1.0, angles[1], 1e-6);
  EXPECT_NEAR(kPi / 2, angles[2], 1e-6);

  std::vector<float> empty;
  MathFunctions::capToPI(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(AngleDistance, SignedShortestTurn)
{
  const DistanceCase cases[] = {
    { 0.0, 1.0, 1.0 },          { 1.0, 0.0, -1.0 },        { 3.0, -3.0, 2 * kPi - 6.0 },
    { -3.0, 3.0, 6.0 - 2 * kPi }, { 0.0, 2 * kPi, 0.0 },     { 0.1, 0.1 + 6 * kPi + 0.2, 0.2 },
  };
  for (const DistanceCase& c : cases)
    EXPECT_NEAR(c.distance, MathFunctions::angleDistance(c.from, c.to), 1e-9) << c.from << " -> " << c.to;
}

TEST(LimitsToTwoPI, ShiftsByWholeTurnsIntoTheRange)
{
  // For -3.0 in [-1, 1] the shift up gives 3.28, which is 2.28 outside, while -3.0 is 2.0 outside
  // and wins.
  const LimitCase cases[] = {
    { 0.5, -kPi, kPi, 0.5 },                // already inside
    { 0.5 + 4 * kPi, -kPi, kPi, 0.5 },      // two turns down
    { -0.5, 0.0, 2 * kPi, 2 * kPi - 0.5 },  // range above zero
    { 1.0, 2.0, 8.0, 1.0 + 2 * kPi },       // one turn up
    { 0.0, -10.0, 10.0, 0.0 },              // wide range: angle kept
    { 3.0, -1.0, 1.0, 3.0 },               // no shift fits: the nearer one (3.0 is 2.0 off, -3.28 is 2.28)
    { -3.0, -1.0, 1.0, -3.0 },             // and below the range
  };
  for (const LimitCase& c : cases)
    EXPECT_NEAR(c.expected, MathFunctions::limitsToTwoPI(c.angle, c.lower, c.upper), 1e-9)
        << c.angle << " in [" << c.lower << ", " << c.upper << "]";
}

TEST(GetRotationFromTo, TurnsTheFirstOrientationIntoTheSecond)
{
  const Eigen::Quaterniond from(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()));
  // The extra turn about X is applied on the left, so to * from.inverse() cancels the Z part and
  // leaves 1 radian about X.
  const Eigen::Quaterniond to(Eigen::AngleAxisd(1.0, Eigen::Vector3d::UnitX()) *
                              Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()));
  const Eigen::Quaterniond rotation = MathFunctions::getRotationFromTo(from, to);
  EXPECT_NEAR(1.0, rotation.norm(), 1e-12);
  EXPECT_TRUE((rotation * from).isApprox(to, 1e-12));
  EXPECT_NEAR(1.0, Eigen::AngleAxisd(rotation).angle(), 1e-12);
  EXPECT_NEAR(0.0, Eigen::AngleAxisd(MathFunctions::getRotationFromTo(to, to)).angle(), 1e-12);
}
