# The folder of the joint plugins (libsim_joint_driver_pid.so and the others),
# for tests that load them: this prefix's lib (devel or install space alike).
get_filename_component(sim_joint_driver_PLUGIN_DIR "${sim_joint_driver_DIR}/../../../lib" ABSOLUTE)
