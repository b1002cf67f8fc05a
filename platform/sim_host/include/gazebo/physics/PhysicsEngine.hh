#ifndef GAZEBO_PHYSICS_PHYSICSENGINE_HH
#define GAZEBO_PHYSICS_PHYSICSENGINE_HH

#include <memory>
#include <string>

#include <boost/thread/recursive_mutex.hpp>

#include <gazebo/physics/PhysicsTypes.hh>

namespace gazebo
{
namespace physics
{

/// The ODE solver settings of a world, each mapped onto ODE's own setting.
struct OdeSettings
{
  /// "quick": the iterative solver (dWorldQuickStep), as good as its iterations and
  /// SOR factor allow; "world": the exact solver (dWorldStep), slower per step.
  std::string solverType = "quick";
  int iterations = 50;                   ///< quick-step iterations
  double sor = 1.3;                      ///< successive over-relaxation factor
  double erp = 0.2;                      ///< error reduction parameter
  double cfm = 0.0;                      ///< constraint force mixing
  double contactSurfaceLayer = 0.001;    ///< depth contacts may sink in without correction (m)
  double contactMaxCorrectingVel = 100;  ///< fastest contact correction (m/s)
  unsigned int maxContacts = 20;         ///< contact points per colliding pair
};

/**
 * The physics engine of one world (ODE). Setters may be called from any
 * thread; a change takes effect from the next step.
 */
class PhysicsEngine
{
public:
  /// Made by the world it belongs to.
  explicit PhysicsEngine(std::weak_ptr<sim_host::detail::WorldState> world);
  ~PhysicsEngine();

  PhysicsEngine(const PhysicsEngine&) = delete;
  PhysicsEngine& operator=(const PhysicsEngine&) = delete;

  std::string GetType() const { return "ode"; }

  /// Prepares ODE for collision queries from the calling thread.
  virtual void InitForThread();

  /**
   * Makes a shape that is not part of any model. Only "ray" is supported
   * (a RayShape); other types log an error and give an empty pointer.
   */
  virtual ShapePtr CreateShape(const std::string& shapeType, const CollisionPtr& collision);

  /**
   * The mutex held for the whole integration of each step. Hold it to make
   * several calls see one state between steps; every accessor of the host
   * takes it itself, and it is recursive. Never wait for another lock
   * while holding it.
   */
  boost::recursive_mutex* GetPhysicsUpdateMutex() const { return &physicsMutex_; }

  /// Time step (s). SetMaxStepSize rejects (false) a value outside sim_host/limits.h's range.
  double GetMaxStepSize() const;
  bool SetMaxStepSize(double stepSize);

  /// Steps per second of wall time the host aims at; 0 runs as fast as it can.
  double GetRealTimeUpdateRate() const;
  bool SetRealTimeUpdateRate(double rate);

  /// The solver settings; SetOdeSettings rejects (false, with a reason) values outside
  /// sim_host/limits.h's ranges.
  OdeSettings GetOdeSettings() const;
  bool SetOdeSettings(const OdeSettings& settings, std::string& error);

  /**
   * Whether bodies at rest are put to sleep (on by default): those of models
   * without joints whose SDF allows it (allow_auto_disable, true by default).
   * A sleeping body wakes when something awake touches it, when it is moved
   * or pushed through the API, or when gravity changes; turning this off
   * wakes every body.
   */
  void SetAutoDisable(bool enabled);
  bool GetAutoDisable() const;

private:
  std::weak_ptr<sim_host::detail::WorldState> world_;
  mutable boost::recursive_mutex physicsMutex_;
  double stepSize_ = 0.001;
  double updateRate_ = 1000.0;
  OdeSettings ode_;
  bool autoDisable_ = true;
};

}  // namespace physics
}  // namespace gazebo

#endif  // GAZEBO_PHYSICS_PHYSICSENGINE_HH
