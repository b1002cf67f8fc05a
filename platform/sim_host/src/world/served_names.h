#ifndef SIM_HOST_WORLD_SERVED_NAMES_H
#define SIM_HOST_WORLD_SERVED_NAMES_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gazebo/common/Plugin.hh>

namespace sim_host
{
namespace detail
{

/**
 * The names the plugins of a world's models serve (sim_host/served_names.h),
 * each with the one model that owns it. A model claims the names of its
 * plugins before it is inserted, all of them or none, and holds them until
 * its claim is destroyed.
 */
class ServedNames
{
  struct Owner
  {
    std::uint64_t claim;
    std::string model;
    std::string plugin;
  };
  struct Table
  {
    std::mutex mutex;
    std::map<std::string, Owner> owners;
    std::uint64_t nextClaim = 1;
  };

public:
  /// One model's hold on its names; gives them back when destroyed or released.
  class Claim
  {
  public:
    Claim() = default;
    ~Claim() { release(); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    /// Takes over the other's names.
    Claim& operator=(Claim&& other);

    void release();

  private:
    friend class ServedNames;
    std::weak_ptr<Table> table_;
    std::uint64_t id_ = 0;
  };

  ServedNames() : table_(std::make_shared<Table>()) {}

  /**
   * Adds the names that `plugin` of `model` would serve to the model's
   * claim: all of them, or none and false with the first one another model
   * owns, and its owner, in error. Names the claim holds already are its own.
   */
  bool claim(const std::string& model, const std::string& plugin, const std::vector<std::string>& names, Claim& claim,
             std::string& error);

  /// The names the plugin would serve on the model, when it serves any (empty otherwise).
  static std::vector<std::string> servedBy(const gazebo::ModelPlugin& plugin, const std::string& model,
                                           const sdf::ElementPtr& element);

private:
  std::shared_ptr<Table> table_;
};

}  // namespace detail
}  // namespace sim_host

#endif  // SIM_HOST_WORLD_SERVED_NAMES_H
