/*
 * Prepares SDF text and parser settings, and turns SDFormat's error lists into one message.
 * parseModel wraps a bare model in a root element, loads it with the caller's configuration and
 * hands back a pointer into the caller's root.
 */
#include "sdf_parsing.h"

#include <cstdlib>
#include <sstream>

namespace sim_host
{
namespace scene
{

namespace
{
/// SDFormat wants an <sdf> root; a bare <model> gets one.
std::string wrapInSdf(const std::string& text)
{
  if (text.find("<sdf") != std::string::npos)
    return text;
  std::string body = text;
  // An XML declaration may only stand at the very start of a document, so it has to go before the
  // new root is put in front.
  const size_t declaration = body.find("<?xml");
  if (declaration != std::string::npos)
    body.erase(declaration, body.find("?>", declaration) + 2 - declaration);
  return "<sdf version='1.7'>" + body + "</sdf>";
}
}  // namespace

std::vector<std::string> modelDirectories(const std::vector<std::string>& modelPaths)
{
  std::vector<std::string> dirs = modelPaths;
  if (const char* env = std::getenv("GAZEBO_MODEL_PATH"))
  {
    std::stringstream parts(env);
    std::string dir;
    // Empty entries are dropped: "/a::/b" gives "/a" and "/b".
    while (std::getline(parts, dir, ':'))
      if (!dir.empty())
        dirs.push_back(dir);
  }
  return dirs;
}

sdf::ParserConfig parserConfig(const std::vector<std::string>& modelPaths)
{
  sdf::ParserConfig config;
  for (const auto& dir : modelDirectories(modelPaths))
    config.AddURIPath("model://", dir);
  // Nothing beyond the URI paths: a file that is not there is an error, not a search.
  config.SetFindCallback([](const std::string&) { return std::string(); });
  return config;
}

std::string describe(const sdf::Errors& errors)
{
  std::ostringstream out;
  for (size_t i = 0; i < errors.size(); ++i)
    out << (i ? "\n" : "") << errors[i].Message();
  return out.str();
}

const sdf::Model* parseModel(const std::string& sdfText, const sdf::ParserConfig& config, sdf::Root& root,
                             std::string& error)
{
  const sdf::Errors errors = root.LoadSdfString(wrapInSdf(sdfText), config);
  // Any reported error refuses the text, even if a model could be read from it.
  if (!errors.empty())
  {
    error = "invalid SDF: " + describe(errors);
    return nullptr;
  }
  // The pointer refers into root, so the caller must keep root alive for as long as it uses the
  // model.
  const sdf::Model* model = root.Model();
  if (!model)
    error = "the SDF text holds no model";
  return model;
}

}  // namespace scene
}  // namespace sim_host
