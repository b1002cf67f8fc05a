#ifndef SIM_HOST_SCENE_WORLD_SPLITTER_H
#define SIM_HOST_SCENE_WORLD_SPLITTER_H

#include <cstddef>
#include <string>
#include <vector>

namespace sim_host
{
namespace scene
{

/**
 * A world's SDF with its <model> elements taken out, a few at a time into
 * worlds of their own. SDFormat copies its element descriptions into every
 * element it reads (about 2.4 MiB for a box), so a world read whole holds
 * all its models' trees at once; read in parts, only one part's are held,
 * and a part costs SDFormat's set-up (some 40 ms) once for all its models.
 */
struct SplitWorld
{
  static const size_t kModelsPerPart = 64;

  std::string skeleton;            // the world without its models
  std::vector<std::string> parts;  // worlds of the models, in the order of the world file
};

/**
 * Takes the models out of `sdfText` when each can be read alone: no
 * element names another frame (relative_to, attached_to, world-level
 * frames and joints) and every include is a model:// or absolute URI.
 * False, with `split` untouched, when the world is to be read whole (also
 * when the text is no XML with one world, which SDFormat then reports).
 */
bool splitWorld(const std::string& sdfText, SplitWorld& split);

}  // namespace scene
}  // namespace sim_host

#endif  // SIM_HOST_SCENE_WORLD_SPLITTER_H
