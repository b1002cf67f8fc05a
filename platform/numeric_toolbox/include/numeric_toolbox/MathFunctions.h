#ifndef NUMERIC_TOOLBOX_MATH_FUNCTIONS_H
#define NUMERIC_TOOLBOX_MATH_FUNCTIONS_H

#include <Eigen/Geometry>

#include <vector>

namespace numeric_toolbox
{

/// Stateless angle helpers. Angles are radians.
class MathFunctions
{
public:
  /// The same angle up to whole turns, within [-PI, PI].
  static double capToPI(double angle);

  /// Caps every element in place; Flt is narrowed back after capping as double.
  template <typename Flt>
  static void capToPI(std::vector<Flt>& angles)
  {
    for (Flt& angle : angles)
      angle = static_cast<Flt>(capToPI(static_cast<double>(angle)));
  }

  /// The signed shortest turn from `from` to `to`, within [-PI, PI].
  static double angleDistance(double from, double to);

  /**
   * `angle` shifted by whole turns into [lower, upper]. Where no whole-turn
   * shift fits (a range narrower than a turn that misses every shift), the
   * shift nearest to the range.
   */
  static double limitsToTwoPI(double angle, double lower, double upper);

  /// The unit rotation q with q * from = to.
  static Eigen::Quaterniond getRotationFromTo(const Eigen::Quaterniond& from, const Eigen::Quaterniond& to);
};

}  // namespace numeric_toolbox

#endif  // NUMERIC_TOOLBOX_MATH_FUNCTIONS_H
