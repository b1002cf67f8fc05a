/*
 * Turns an error into a limited command from proportional, integral and derivative terms, keeping
 * the last error and the integral between updates.
 */
#include <gazebo/common/PID.hh>

#include <cmath>

namespace gazebo
{
namespace common
{

PID::PID(double p, double i, double d, double iMax, double iMin, double cmdMax, double cmdMin)
{
  Init(p, i, d, iMax, iMin, cmdMax, cmdMin);
}

void PID::Init(double p, double i, double d, double iMax, double iMin, double cmdMax,
               double cmdMin)
{
  pGain_ = p;
  iGain_ = i;
  dGain_ = d;
  iMax_ = iMax;
  iMin_ = iMin;
  cmdMax_ = cmdMax;
  cmdMin_ = cmdMin;
  Reset();
}

void PID::Reset()
{
  pErrLast_ = 0.0;
  pErr_ = 0.0;
  iErr_ = 0.0;
  dErr_ = 0.0;
  cmd_ = 0.0;
}

double PID::Update(double error, common::Time dt)
{
  const double seconds = dt.Double();
  // A zero step would divide by zero below and a NaN would stay in the integral; the stored state
  // is left untouched.
  if (seconds <= 0.0 || !std::isfinite(error))
    return 0.0;

  pErr_ = error;
  // The gain is already included, so iMax and iMin bound the integral's share of the command; iMax
  // below iMin means no bound.
  iErr_ += iGain_ * seconds * error;
  if (iMax_ >= iMin_)
    iErr_ = std::min(std::max(iErr_, iMin_), iMax_);
  dErr_ = (pErr_ - pErrLast_) / seconds;
  pErrLast_ = pErr_;

  // The command opposes the error: from reset, gains 2, 1, 0 and an error of 0.5 over 0.1 s give
  // -(1 + 0.05) = -1.05. A command limit of 0 means none.
  double cmd = -(pGain_ * pErr_ + iErr_ + dGain_ * dErr_);
  if (cmdMax_ != 0.0 && cmd > cmdMax_)
    cmd = cmdMax_;
  if (cmdMin_ != 0.0 && cmd < cmdMin_)
    cmd = cmdMin_;
  cmd_ = cmd;
  return cmd;
}

void PID::GetErrors(double& pError, double& iError, double& dError) const
{
  pError = pErr_;
  iError = iErr_;
  dError = dErr_;
}

}  // namespace common
}  // namespace gazebo
