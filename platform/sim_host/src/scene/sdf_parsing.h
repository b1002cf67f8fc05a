#ifndef SIM_HOST_SCENE_SDF_PARSING_H
#define SIM_HOST_SCENE_SDF_PARSING_H

#include <string>
#include <vector>

#include <sdf/sdf.hh>

namespace sim_host
{
namespace scene
{

/// Where model:// URIs resolve, in order: modelPaths, then the directories of GAZEBO_MODEL_PATH.
std::vector<std::string> modelDirectories(const std::vector<std::string>& modelPaths);

/// The parser settings of world files and inserted models: model:// URIs
/// resolve in modelDirectories(modelPaths), and nowhere else.
sdf::ParserConfig parserConfig(const std::vector<std::string>& modelPaths);

/// One line per SDFormat error.
std::string describe(const sdf::Errors& errors);

/// The model in SDF text (a <model>, or an <sdf> holding one), kept by root; null with why.
const sdf::Model* parseModel(const std::string& sdfText, const sdf::ParserConfig& config, sdf::Root& root,
                             std::string& error);

}  // namespace scene
}  // namespace sim_host

#endif  // SIM_HOST_SCENE_SDF_PARSING_H
