# add_ros_gtest(<target> <sources>... [TIMEOUT <seconds>])
#
# Builds a gtest binary whose main() starts a private rosmaster on a free
# port, points ROS_MASTER_URI at it, calls ros::init and stops the master
# when the binary ends, and registers it with CTest as <package>.<target>.
# Every test binary has its own master, so `ctest -j` runs them in parallel.
#
# add_plain_gtest(<target> <sources>... [TIMEOUT <seconds>])
#
# The same without ROS: gtest's own main. A test that needs a master
# without ros::init creates a ros_test_support::PrivateMaster itself.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

# The ROS main: this package's own target while it builds, else the library
# beside libros_test_support in the prefix this file was found in.
if(TARGET ros_test_support_main)
  set(ros_test_support_MAIN_LIBRARY ros_test_support_main)
else()
  find_library(ros_test_support_MAIN_LIBRARY ros_test_support_main
    PATHS ${ros_test_support_LIBRARY_DIRS} NO_DEFAULT_PATH)
  if(NOT ros_test_support_MAIN_LIBRARY)
    message(FATAL_ERROR "ros_test_support: libros_test_support_main not found in ${ros_test_support_LIBRARY_DIRS}")
  endif()
endif()

function(_ros_test_support_add_gtest target main_library)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} ${main_library} GTest::gtest Threads::Threads)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CATKIN_DEVEL_PREFIX}/lib/${PROJECT_NAME}/test)
  add_test(NAME ${PROJECT_NAME}.${target} COMMAND ${target})
  set_tests_properties(${PROJECT_NAME}.${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

function(add_ros_gtest target)
  _ros_test_support_add_gtest(${target} ${ros_test_support_MAIN_LIBRARY} ${ARGN})
  target_link_libraries(${target} ${ros_test_support_LIBRARIES} ${catkin_LIBRARIES})
endfunction()

function(add_plain_gtest target)
  _ros_test_support_add_gtest(${target} GTest::gtest_main ${ARGN})
  target_link_libraries(${target} ${ros_test_support_LIBRARIES} ${catkin_LIBRARIES})
endfunction()
