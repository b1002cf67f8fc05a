/*
 * Keeps a time as whole seconds plus nanoseconds, with the nanoseconds in 0 to 999999999 for
 * negative times too. The constructors from numbers and the sums and differences go through Set(),
 * which carries and saturates; the comparisons rely on that single form of each time.
 */
#include <gazebo/common/Time.hh>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace gazebo
{
namespace common
{

namespace
{
const int64_t kNanosPerSecond = 1000000000LL;
}

Time::Time() : sec(0), nsec(0) {}

Time::Time(int32_t seconds, int32_t nanoseconds) { Set(seconds, nanoseconds); }

Time::Time(double seconds)
{
  // Beyond the range of sec the time saturates; NaN counts as 0.
  if (std::isnan(seconds))
    seconds = 0.0;
  seconds = std::max(seconds, static_cast<double>(std::numeric_limits<int32_t>::min()));
  // The extra second keeps fractions of the last one, such as 2147483647.5; Set() saturates
  // 2147483648 itself. Clamping comes before the cast, which is undefined for a double outside the
  // integer's range.
  seconds = std::min(seconds, static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0);
  const double whole = std::floor(seconds);
  // Floor keeps the fraction non-negative: -0.25 becomes -1 s and 750000000 ns. Rounding may give
  // a full 1000000000 ns, which Set() carries into the seconds.
  Set(static_cast<int64_t>(whole), std::llround((seconds - whole) * 1e9));
}

Time Time::GetWallTime()
{
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return Time(static_cast<int32_t>(ns / kNanosPerSecond), static_cast<int32_t>(ns % kNanosPerSecond));
}

void Time::Set(int64_t seconds, int64_t nanoseconds)
{
  int64_t s = seconds + nanoseconds / kNanosPerSecond;
  int64_t ns = nanoseconds % kNanosPerSecond;
  // The remainder takes the sign of the nanoseconds, so a second is borrowed: 0 s and -1 ns become
  // -1 s and 999999999 ns.
  if (ns < 0)
  {
    ns += kNanosPerSecond;
    --s;
  }
  if (s > std::numeric_limits<int32_t>::max())
  {
    s = std::numeric_limits<int32_t>::max();
    ns = kNanosPerSecond - 1;
  }
  else if (s < std::numeric_limits<int32_t>::min())
  {
    s = std::numeric_limits<int32_t>::min();
    ns = 0;
  }
  sec = static_cast<int32_t>(s);
  nsec = static_cast<int32_t>(ns);
}

double Time::Double() const { return sec + nsec * 1e-9; }
float Time::Float() const { return static_cast<float>(Double()); }

Time& Time::operator+=(const Time& other)
{
  // Widened to 64 bits so that the sum cannot overflow before Set() saturates it.
  Set(static_cast<int64_t>(sec) + other.sec, static_cast<int64_t>(nsec) + other.nsec);
  return *this;
}

Time& Time::operator-=(const Time& other)
{
  Set(static_cast<int64_t>(sec) - other.sec, static_cast<int64_t>(nsec) - other.nsec);
  return *this;
}

Time Time::operator+(const Time& other) const { return Time(*this) += other; }
Time Time::operator-(const Time& other) const { return Time(*this) -= other; }
// Goes through a double, so large times lose nanoseconds: from 2^23 s (about 97 days) on,
// neighbouring doubles lie more than 1 ns apart.
Time Time::operator*(double factor) const { return Time(Double() * factor); }

bool Time::operator==(const Time& other) const { return sec == other.sec && nsec == other.nsec; }
bool Time::operator!=(const Time& other) const { return !(*this == other); }
bool Time::operator<(const Time& other) const
{
  return sec < other.sec || (sec == other.sec && nsec < other.nsec);
}
bool Time::operator>(const Time& other) const { return other < *this; }
bool Time::operator<=(const Time& other) const { return !(other < *this); }
bool Time::operator>=(const Time& other) const { return !(*this < other); }

std::ostream& operator<<(std::ostream& out, const Time& time)
{
  // Two integers, not a decimal fraction: 1 s and 5 ns print as "1 5".
  return out << time.sec << " " << time.nsec;
}

}  // namespace common
}  // namespace gazebo
