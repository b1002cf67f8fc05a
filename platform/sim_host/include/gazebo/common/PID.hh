#ifndef GAZEBO_COMMON_PID_HH
#define GAZEBO_COMMON_PID_HH

#include <gazebo/common/Time.hh>

namespace gazebo
{
namespace common
{

/**
 * A PID controller. Update(error, dt) returns the command
 * -(p * e + integral + d * de/dt), where the integral grows by i * dt * e and
 * is clamped to [iMin, iMax] whenever iMax >= iMin (iMax = iMin = 0 switches
 * it off), and the command is clamped to cmdMax and cmdMin, each bound only
 * when it is not 0. The error is current minus target.
 */
class PID
{
public:
  PID(double p = 0.0, double i = 0.0, double d = 0.0, double iMax = 0.0, double iMin = 0.0,
      double cmdMax = 0.0, double cmdMin = 0.0);

  /// Sets all gains and bounds and clears the state.
  void Init(double p = 0.0, double i = 0.0, double d = 0.0, double iMax = 0.0, double iMin = 0.0,
            double cmdMax = 0.0, double cmdMin = 0.0);

  /**
   * One step. A dt of zero or less, or a non-finite error, returns 0 and
   * leaves the state unchanged.
   */
  double Update(double error, common::Time dt);

  /// Clears the integral, the last error and the command.
  void Reset();

  double GetPGain() const { return pGain_; }
  double GetIGain() const { return iGain_; }
  double GetDGain() const { return dGain_; }
  double GetIMax() const { return iMax_; }
  double GetIMin() const { return iMin_; }
  double GetCmdMax() const { return cmdMax_; }
  double GetCmdMin() const { return cmdMin_; }

  /// The command of the last successful Update.
  double GetCmd() const { return cmd_; }
  void SetCmd(double cmd) { cmd_ = cmd; }

  /// Proportional, integral (already scaled by i) and derivative errors of the last step.
  void GetErrors(double& pError, double& iError, double& dError) const;

private:
  double pGain_;
  double iGain_;
  double dGain_;
  double iMax_;
  double iMin_;
  double cmdMax_;
  double cmdMin_;
  double pErrLast_;
  double pErr_;
  double iErr_;
  double dErr_;
  double cmd_;
};

}  // namespace common
}  // namespace gazebo

#endif  // GAZEBO_COMMON_PID_HH
