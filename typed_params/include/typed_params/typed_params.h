#ifndef TYPED_PARAMS_TYPED_PARAMS_H
#define TYPED_PARAMS_TYPED_PARAMS_H

#include <ros/ros.h>

#include <string>

namespace typed_params
{

template <typename T>
struct TypeName;
template <>
struct TypeName<std::string>
{
  static const char* text() { return "a string"; }
};
template <>
struct TypeName<bool>
{
  static const char* text() { return "a bool (true or false)"; }
};
template <>
struct TypeName<int>
{
  static const char* text() { return "an integer"; }
};
template <>
struct TypeName<double>
{
  static const char* text() { return "a number"; }
};

/**
 * Reads `key` (resolved by `node`) into `value`; `fallback` when the key is
 * absent. A key that holds another type also gives `fallback`, but with a
 * WARN on the includer's log channel naming the key and the type expected:
 * roscpp's own `param` falls back silently, which hides a YAML typo.
 * Returns false in that case.
 */
template <typename T>
bool read(const ros::NodeHandle& node, const std::string& key, T& value, const T& fallback)
{
  if (!node.hasParam(key))
  {
    value = fallback;
    return true;
  }
  if (node.getParam(key, value))
    return true;
  ROS_WARN_STREAM("Parameter " << node.resolveName(key) << " should be " << TypeName<T>::text()
                               << "; using its default " << std::boolalpha << fallback);
  value = fallback;
  return false;
}

}  // namespace typed_params

#endif  // TYPED_PARAMS_TYPED_PARAMS_H
