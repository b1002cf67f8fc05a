/*
 * Represents time as whole seconds plus nanoseconds. The constructors with arguments and the
 * compound operators end in Normalize, which brings nsec into 0 to 999999999, and the comparisons
 * rely on that single form.
 */
#include <gazebo/common/Time.hh>

#include <chrono>
#include <cmath>

namespace gazebo
{
namespace common
{

namespace
{
const int64_t kNanosPerSecond = 1000000000LL;
}

Time::Time() : sec(0), nsec(0) {}

Time::Time(int32_t seconds, int32_t nanoseconds) : sec(seconds), nsec(nanoseconds)
{
  Normalize();
}

Time::Time(double seconds)
{
  // Rounding down keeps the remainder non-negative: -0.25 becomes -1 s and 750000000 ns.
  const double whole = std::floor(seconds);
  sec = static_cast<int32_t>(whole);
  // Rounding can yield a full 1000000000, as for 0.9999999999; Normalize then carries it into sec.
  nsec = static_cast<int32_t>(std::llround((seconds - whole) * 1e9));
  Normalize();
}

Time Time::GetWallTime()
{
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return Time(static_cast<int32_t>(ns / kNanosPerSecond), static_cast<int32_t>(ns % kNanosPerSecond));
}

void Time::Normalize()
{
  // Needs 64 bits, as three seconds in nanoseconds already exceed an int32_t.
  int64_t total = static_cast<int64_t>(sec) * kNanosPerSecond + nsec;
  int64_t s = total / kNanosPerSecond;
  int64_t ns = total % kNanosPerSecond;
  // Division truncates toward zero, so a negative total leaves a negative remainder. A total of -1
  // ns becomes -1 s and 999999999 ns.
  if (ns < 0)
  {
    ns += kNanosPerSecond;
    --s;
  }
  sec = static_cast<int32_t>(s);
  nsec = static_cast<int32_t>(ns);
}

double Time::Double() const { return sec + nsec * 1e-9; }
float Time::Float() const { return static_cast<float>(Double()); }

Time& Time::operator+=(const Time& other)
{
  sec += other.sec;
  // Two normalized values add up to at most 1999999998, which still fits an int32_t before the
  // carry.
  nsec += other.nsec;
  Normalize();
  return *this;
}

Time& Time::operator-=(const Time& other)
{
  sec -= other.sec;
  nsec -= other.nsec;
  Normalize();
  return *this;
}

Time Time::operator+(const Time& other) const { return Time(*this) += other; }
Time Time::operator-(const Time& other) const { return Time(*this) -= other; }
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
  return out << time.sec << " " << time.nsec;
}

}  // namespace common
}  // namespace gazebo
