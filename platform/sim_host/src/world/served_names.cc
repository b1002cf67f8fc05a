#include "served_names.h"

#include <sim_host/served_names.h>

namespace sim_host
{
namespace detail
{

void ServedNames::Claim::release()
{
  const std::shared_ptr<Table> table = table_.lock();
  table_.reset();
  if (!table)
    return;
  std::lock_guard<std::mutex> lock(table->mutex);
  for (auto owner = table->owners.begin(); owner != table->owners.end();)
    owner = owner->second.claim == id_ ? table->owners.erase(owner) : std::next(owner);
}

ServedNames::Claim& ServedNames::Claim::operator=(Claim&& other)
{
  if (this != &other)
  {
    release();
    table_ = std::move(other.table_);
    id_ = other.id_;
    other.table_.reset();
  }
  return *this;
}

bool ServedNames::claim(const std::string& model, const std::string& plugin, const std::vector<std::string>& names,
                        Claim& claim, std::string& error)
{
  std::lock_guard<std::mutex> lock(table_->mutex);
  for (const std::string& name : names)
  {
    const auto owner = table_->owners.find(name);
    if (owner != table_->owners.end() && owner->second.claim != claim.id_)
    {
      error = "model " + model + ": plugin '" + plugin + "' would serve " + name + ", which model " +
              owner->second.model + " (plugin '" + owner->second.plugin + "') serves; one name has one owner";
      return false;
    }
  }
  if (names.empty())
    return true;
  if (claim.table_.expired())
  {
    claim.table_ = table_;
    claim.id_ = table_->nextClaim++;
  }
  for (const std::string& name : names)
    table_->owners.emplace(name, Owner{claim.id_, model, plugin});
  return true;
}

std::vector<std::string> ServedNames::servedBy(const gazebo::ModelPlugin& plugin, const std::string& model,
                                               const sdf::ElementPtr& element)
{
  const auto* source = dynamic_cast<const ServedNamesSource*>(&plugin);
  return source ? source->ServedNames(model, element) : std::vector<std::string>();
}

}  // namespace detail
}  // namespace sim_host
