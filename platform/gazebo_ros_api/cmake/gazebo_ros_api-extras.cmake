# The system plugin's path, for tests that load it into a host: in this
# prefix's lib (devel or install space alike).
get_filename_component(gazebo_ros_api_PLUGIN "${gazebo_ros_api_DIR}/../../../lib/libgazebo_ros_api_plugin.so" ABSOLUTE)
