/*
 * Checks simulation settings against fixed bounds and says in words what is wrong. Each check
 * returns an empty string for an acceptable value, otherwise a message with the setting and the
 * value received. Several checks share checkRange for their bounds, while checkOdeSettings goes
 * through a whole settings struct and reports only the first fault it meets. Nothing here keeps
 * state or changes its input.
 */
#include <sim_host/limits.h>

#include <cmath>
#include <iomanip>
#include <sstream>

namespace sim_host
{
namespace limits
{

std::string numberText(double value)
{
  std::ostringstream out;
  // Twelve significant digits keep a value just past a bound distinguishable from it: 1.0000001
  // prints in full, where the stream's default of six digits would show 1.
  out << std::setprecision(12) << value;
  return out.str();
}

std::string checkRange(const std::string& what, double value, double lowest, double highest)
{
  // NaN compares false with everything, so without this test it would pass the range test below.
  // Both ends of the range are accepted.
  if (!std::isfinite(value))
    return what + " must be a finite number, got " + numberText(value);
  if (value < lowest || value > highest)
    return what + " must lie in [" + numberText(lowest) + ", " + numberText(highest) + "], got " + numberText(value);
  return std::string();
}

std::string checkStepSize(double stepSize)
{
  return checkRange("the time step (s)", stepSize, kMinStepSize, kMaxStepSize);
}

std::string checkUpdateRate(double rate)
{
  // Zero is valid but the gap between it and kMinUpdateRate is not, which a single checkRange call
  // could not express.
  if (!std::isfinite(rate) || rate < 0.0 || (rate > 0.0 && rate < kMinUpdateRate))
    return "the real-time update rate (Hz) must be 0 (unpaced) or a finite number of at least " +
           numberText(kMinUpdateRate) + ", got " + numberText(rate);
  return std::string();
}

std::string checkGravity(const ignition::math::Vector3d& gravity)
{
  const char* const axes[] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i)
  {
    const std::string error =
        checkRange(std::string("gravity ") + axes[i] + " (m/s^2)", gravity[i], -kMaxGravity, kMaxGravity);
    if (!error.empty())
      return error;
  }
  return std::string();
}

std::string checkSolverIterations(double iterations)
{
  // NaN differs from its own floor and is refused here; infinity equals its floor and is left for
  // checkRange to refuse. 2.5 fails because its floor is 2.
  if (iterations != std::floor(iterations))
    return "solver iterations must be a whole number, got " + numberText(iterations);
  return checkRange("solver iterations", iterations, 1, kMaxSolverIterations);
}

std::string checkMaxContacts(double contacts)
{
  if (contacts != std::floor(contacts))
    return "contacts per colliding pair must be a whole number, got " + numberText(contacts);
  return checkRange("contacts per colliding pair", contacts, 1, kMaxContacts);
}

std::string checkOdeSettings(const gazebo::physics::OdeSettings& s)
{
  if (s.solverType != "quick" && s.solverType != "world")
    return "the solver type must be \"quick\" or \"world\", not \"" + s.solverType + "\"";
  std::string error = checkSolverIterations(s.iterations);
  if (error.empty())
    error = checkMaxContacts(s.maxContacts);
  if (!error.empty())
    return error;
  // Both ends are excluded, unlike in checkRange.
  if (!std::isfinite(s.sor) || s.sor <= 0.0 || s.sor >= kMaxSor)
    return "the SOR factor must lie in (0, " + numberText(kMaxSor) + "), got " + numberText(s.sor);
  if (!std::isfinite(s.erp) || s.erp < 0.0 || s.erp > 1.0)
    return "ERP must lie in [0, 1], got " + numberText(s.erp);
  if (!std::isfinite(s.cfm) || s.cfm < 0.0)
    return "CFM must not be negative, got " + numberText(s.cfm);
  if (!std::isfinite(s.contactSurfaceLayer) || s.contactSurfaceLayer < 0.0)
    return "the contact surface layer must not be negative, got " + numberText(s.contactSurfaceLayer);
  if (!std::isfinite(s.contactMaxCorrectingVel) || s.contactMaxCorrectingVel < 0.0)
    return "the maximum correcting velocity must not be negative, got " +
           numberText(s.contactMaxCorrectingVel);
  return std::string();
}

}  // namespace limits
}  // namespace sim_host
