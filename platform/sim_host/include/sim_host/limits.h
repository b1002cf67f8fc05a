#ifndef SIM_HOST_LIMITS_H
#define SIM_HOST_LIMITS_H

// The ranges the host accepts for physics settings and model descriptions,
// whoever gives them (a world file, an inserted model, a ROS service).
// Values outside them make ODE abort the process, stop the clock or take
// the memory of the machine.

#include <string>

#include <ignition/math/Vector3.hh>

#include <gazebo/physics/physics.hh>

namespace sim_host
{
namespace limits
{

/// The simulated clock counts whole nanoseconds: a shorter step would not advance it.
constexpr double kMinStepSize = 1e-9;
/// A hundred times the 1 ms step of Gazebo's default worlds: beyond it bodies
/// pass through each other between steps, and far beyond (1e6 s) ODE's
/// collision aborts on coordinates it cannot hold.
constexpr double kMaxStepSize = 0.1;
/// Quick-step work grows with iterations per step: at 1000 a step of the arm
/// demo world takes about 5 ms here, a fifth of real time at a 1 ms step;
/// at 2^31 - 1 the clock all but stops.
constexpr int kMaxSolverIterations = 1000;
/// Successive over-relaxation converges only for factors below 2; at 100
/// the contact solver diverges and ODE aborts within a few steps.
constexpr double kMaxSor = 2.0;
/// Paced steps per second of wall time, besides 0 (unpaced). The paced
/// thread sleeps a period between steps: at 1e-6 Hz that is 11.6 days, in
/// which the clock stands still to every peer; at one step a second a
/// peer's wait on simulated time still sees its clock move.
constexpr double kMinUpdateRate = 1.0;
/// Contact points per colliding pair: ODE's primitive colliders make at most
/// 8, and the host keeps a buffer of this size per thread (2^32 - 1 asked it
/// for a terabyte).
constexpr unsigned int kMaxContacts = 1000;
/// Gravity per axis (m/s^2), about 100 g; far beyond it one step moves a body
/// further than the world reaches.
constexpr double kMaxGravity = 1000.0;

/// Coordinates (m) of poses and half the extent of shapes. ODE's hash space
/// turns coordinates into int cells of 1/8 m and more, which overflow near
/// 2.6e8 m; a million metres leaves room for bodies that move on from there.
constexpr double kMaxCoordinate = 1e6;
/// Mass (kg) and principal moments of inertia (kg m^2) of a link. At 1e308
/// ODE's quaternion normalisation overflows and aborts; at these bounds, also
/// a 1e-9 kg box under a 1e9 kg one, ODE steps on.
constexpr double kMaxMass = 1e9;
constexpr double kMinMass = 1e-9;
constexpr double kMaxInertia = 1e9;
constexpr double kMinInertia = 1e-15;

/// Speeds no body of a sane world reaches: a body past them after a step is
/// frozen as a runaway. Beyond them ODE's explicit gyroscopic term, with
/// more than a turn per step, squares the rate of a body of unequal moments
/// every step, to infinity within a few steps, and its normalisation aborts.
constexpr double kMaxLinearSpeed = 1e5;
constexpr double kMaxAngularSpeed = 1e5;

/// A number as the checks below print it (whole numbers in full).
std::string numberText(double value);

/// An empty string when the value may be used, else why not (naming the setting).
std::string checkRange(const std::string& what, double value, double lowest, double highest);
std::string checkStepSize(double stepSize);
std::string checkUpdateRate(double rate);
std::string checkGravity(const ignition::math::Vector3d& gravity);
/// Whole-number settings, taken as doubles so that no value is cast before it is checked.
std::string checkSolverIterations(double iterations);
std::string checkMaxContacts(double contacts);
std::string checkOdeSettings(const gazebo::physics::OdeSettings& settings);

}  // namespace limits
}  // namespace sim_host

#endif  // SIM_HOST_LIMITS_H
