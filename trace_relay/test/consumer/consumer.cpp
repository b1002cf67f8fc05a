// Compiles only when Log.h declares the pointer type of the build it links.
#include <trace_relay/Log.h>

#include <type_traits>

#ifdef EXPECT_STD_POINTER
#include <memory>
static_assert(std::is_same<trace_relay::LogPtr, std::shared_ptr<trace_relay::Log>>::value,
              "the standard build's users declare a std::shared_ptr");
#else
#include <boost/shared_ptr.hpp>
static_assert(std::is_same<trace_relay::LogPtr, boost::shared_ptr<trace_relay::Log>>::value,
              "the Boost build's users declare a boost::shared_ptr");
#endif

int main()
{
  return !trace_relay::Log::Singleton && getFilenameFromPath("/a/b.txt") == "b.txt" ? 0 : 1;
}
