#ifndef SIM_HOST_SERVED_NAMES_H
#define SIM_HOST_SERVED_NAMES_H

#include <string>
#include <vector>

#include <sdf/Element.hh>

namespace sim_host
{

/**
 * A model plugin that serves names for its model (topics it publishes or
 * takes, services, actions) derives from this beside its plugin class. One
 * name has one owner: the host asks each plugin of a model, once created
 * and before any is loaded, and inserts no model whose plugins would serve
 * a name that another model's plugins serve. A model's names are its own
 * until its plugins are destroyed.
 */
class ServedNamesSource
{
public:
  virtual ~ServedNamesSource() = default;

  /// The names, fully resolved, that the plugin would serve once loaded on the model `modelName` with `element`.
  virtual std::vector<std::string> ServedNames(const std::string& modelName, const sdf::ElementPtr& element) const = 0;
};

}  // namespace sim_host

#endif  // SIM_HOST_SERVED_NAMES_H
