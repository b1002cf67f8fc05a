# The folder of the world plugins libSimItemCatalog.so and libSimGridMapper.so,
# for tests that load them: this prefix's lib (devel or install space alike).
get_filename_component(sim_world_reporters_PLUGIN_DIR "${sim_world_reporters_DIR}/../../../lib" ABSOLUTE)
