# The host's public headers use SDFormat 12 (and through it Ignition Math 6).
find_package(sdformat12 REQUIRED)
list(APPEND sim_host_LIBRARIES sdformat12::sdformat12)
