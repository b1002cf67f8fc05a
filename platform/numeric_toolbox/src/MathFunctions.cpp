#include "numeric_toolbox/MathFunctions.h"

#include <cmath>

namespace numeric_toolbox
{
namespace
{
const double kTwoPi = 2.0 * M_PI;

// Distance of x from the interval [lower, upper]; 0 inside it.
double distanceToRange(double x, double lower, double upper)
{
  if (x < lower)
    return lower - x;
  if (x > upper)
    return x - upper;
  return 0.0;
}
}  // namespace

double MathFunctions::capToPI(double angle)
{
  // remainder() rounds the quotient to the nearest integer: result in [-PI, PI].
  return std::remainder(angle, kTwoPi);
}

double MathFunctions::angleDistance(double from, double to)
{
  return capToPI(to - from);
}

double MathFunctions::limitsToTwoPI(double angle, double lower, double upper)
{
  if (!std::isfinite(angle) || !std::isfinite(lower) || !std::isfinite(upper))
    return angle;
  if (angle >= lower && angle <= upper)
    return angle;
  // The shift that puts the angle at or just above the lower limit fits
  // whenever any shift does; otherwise compare it with the one below it.
  const double above = angle + std::ceil((lower - angle) / kTwoPi) * kTwoPi;
  if (above <= upper)
    return above;
  const double below = above - kTwoPi;
  return distanceToRange(below, lower, upper) < distanceToRange(above, lower, upper) ? below : above;
}

Eigen::Quaterniond MathFunctions::getRotationFromTo(const Eigen::Quaterniond& from, const Eigen::Quaterniond& to)
{
  return (to * from.inverse()).normalized();
}

}  // namespace numeric_toolbox
