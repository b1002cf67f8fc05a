# The build whose singleton is a std::shared_ptr. Its users compile with
# its definition, so that Log.h declares the pointer type it holds:
#
#   target_compile_definitions(my_target PRIVATE ${trace_relay_std_DEFINITIONS})
#   target_link_libraries(my_target ${trace_relay_std_LIBRARIES})
#
# ${trace_relay_LIBRARIES} (and so ${catkin_LIBRARIES}) is the Boost build,
# which needs no definition.
set(trace_relay_std_DEFINITIONS TRACE_RELAY_STD_SHARED_PTR)
if(TARGET trace_relay_std)
  set(trace_relay_std_LIBRARIES trace_relay_std)
else()
  find_library(trace_relay_std_LIBRARY trace_relay_std PATHS "${trace_relay_DIR}/../../../lib" NO_DEFAULT_PATH)
  set(trace_relay_std_LIBRARIES ${trace_relay_std_LIBRARY})
endif()
