#ifndef GAZEBO_COMMON_TIME_HH
#define GAZEBO_COMMON_TIME_HH

#include <cstdint>
#include <ostream>

namespace gazebo
{
namespace common
{

/// A simulation or wall-clock time: whole seconds plus nanoseconds, always
/// normalised so that 0 <= nsec < 1e9 (negative times have a negative sec).
/// Results beyond the range of sec saturate at its ends.
class Time
{
public:
  Time();
  Time(int32_t seconds, int32_t nanoseconds);
  Time(double seconds);  // NOLINT: implicit, as plugins compare and add plain seconds

  /// Seconds since the epoch on the system clock.
  static Time GetWallTime();

  double Double() const;
  float Float() const;

  Time& operator+=(const Time& other);
  Time& operator-=(const Time& other);
  Time operator+(const Time& other) const;
  Time operator-(const Time& other) const;
  Time operator*(double factor) const;

  bool operator==(const Time& other) const;
  bool operator!=(const Time& other) const;
  bool operator<(const Time& other) const;
  bool operator>(const Time& other) const;
  bool operator<=(const Time& other) const;
  bool operator>=(const Time& other) const;

  int32_t sec;
  int32_t nsec;

private:
  void Set(int64_t seconds, int64_t nanoseconds);
};

std::ostream& operator<<(std::ostream& out, const Time& time);

}  // namespace common
}  // namespace gazebo

#endif  // GAZEBO_COMMON_TIME_HH
