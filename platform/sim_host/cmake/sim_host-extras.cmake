# The host's public headers use SDFormat 12 (and through it Ignition Math 6).
find_package(sdformat12 REQUIRED)
list(APPEND sim_host_LIBRARIES sdformat12::sdformat12)

# The server program, for tests and tools that run it: beside the host's
# library, in this prefix's lib/sim_host (devel or install space alike).
get_filename_component(sim_host_PROGRAM "${sim_host_DIR}/../../../lib/sim_host/sim_host" ABSOLUTE)
