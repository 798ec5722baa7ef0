// Factories of the log container model: new empty containers and arrays of
// either kind, and containers made from device records by structure maps.
#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "devlogs/LogContainer.h"

namespace Holvine {

namespace {

// The structure-map converter writes nlohmann values; the log model keeps
// the library's own JSON values.
Util::Json::Value fromNlohmann(const nlohmann::json& json) {
  // The tag stored in the nlohmann value picks the branch. Objects and arrays convert their
  // members through this same function, so the recursion goes as deep as the input is nested.
  switch (json.type()) {
    case nlohmann::json::value_t::object: {
      Util::Json::Object object;
      object.reserve(json.size());
      for (const auto& [key, member] : json.items()) object.emplace(key, fromNlohmann(member));
      return Util::Json::Value(std::move(object));
    }
    case nlohmann::json::value_t::array: {
      Util::Json::Array array;
      array.reserve(json.size());
      for (const auto& element : json) array.push_back(fromNlohmann(element));
      return Util::Json::Value(std::move(array));
    }
    case nlohmann::json::value_t::string:
      return Util::Json::Value(json.get<std::string>());
    case nlohmann::json::value_t::boolean:
      return Util::Json::Value(json.get<bool>());
    // Signed and unsigned integers keep separate branches so that neither range is cut:
    // 18446744073709551615 fits only the unsigned one, -5 only the signed one.
    case nlohmann::json::value_t::number_integer:
      return Util::Json::Value(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return Util::Json::Value(json.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return Util::Json::Value(json.get<double>());
    // Null lands here, as do the binary and discarded kinds of nlohmann; all of them become a
    // default-constructed value.
    default:
      return Util::Json::Value();
  }
}

}  // namespace

std::shared_ptr<LogContainer> LogContainerFactory::create(LogContainer::ContainerType type) {
  switch (type) {
    case LogContainer::CONTAINER_JSON:
      return std::make_shared<LogContainerJsonImpl>();
    case LogContainer::CONTAINER_PTREE:
      return std::make_shared<LogContainerPtreeImpl>();
  }
  // Reached only when type holds something other than the two handled kinds; the caller then gets
  // a null pointer.
  return nullptr;
}

std::shared_ptr<LogContainer> LogContainerFactory::create(
    const Tessarine::Serialization::StructMap* map, const void* record,
    LogContainer::ContainerType type) {
  switch (type) {
    case LogContainer::CONTAINER_JSON: {
      // The unique_ptr owns the value until the container exists, so an exception from make_shared
      // does not leak it. It is released only afterwards, when the container's destructor has
      // taken over the deletion.
      auto value = std::make_unique<Util::Json::Value>(
          fromNlohmann(Tessarine::Serialization::StructToJson(map, record)));
      auto container = std::make_shared<LogContainerJsonImpl>(value.get(), true);
      value.release();
      return container;
    }
    case LogContainer::CONTAINER_PTREE: {
      auto tree = std::make_unique<boost::property_tree::ptree>(
          Tessarine::Serialization::StructToTree(map, record));
      auto container = std::make_shared<LogContainerPtreeImpl>(tree.get(), true);
      tree.release();
      return container;
    }
  }
  return nullptr;
}

std::shared_ptr<LogArray> LogArrayFactory::create(LogContainer::ContainerType type) {
  switch (type) {
    case LogContainer::CONTAINER_JSON:
      return std::make_shared<LogArrayJsonImpl>();
    case LogContainer::CONTAINER_PTREE:
      return std::make_shared<LogArrayPtreeImpl>();
  }
  return nullptr;
}

// Moves the content of container to the end of array and leaves container empty but usable. Both
// must be of the same kind, otherwise invalid_argument is thrown before either is changed.
void appendMoved(LogArray& array, LogContainer& container, const std::string& name) {
  if (auto* tree = dynamic_cast<LogArrayPtreeImpl*>(&array)) {
    auto* source = dynamic_cast<LogContainerPtreeImpl*>(&container);
    if (!source) throw std::invalid_argument("appendMoved: containers of different kinds");
    // The tree's push_back treats the name as a path, so "a.b" puts a child b below a. Appending
    // directly would create one child literally named "a.b", so such names take the copying route.
    if (name.empty() || name.find('.') != std::string::npos) {
      array.push_back(&container, name);
      container.clear();
      return;
    }
    // An empty node is cheapest to copy in; the content is swapped in after.
    static const boost::property_tree::ptree kEmpty;
    const auto placed =
        tree->tree().push_back(boost::property_tree::ptree::value_type(name, kEmpty));
    // The swap hands over the whole subtree and leaves the source with the empty node just placed.
    placed->second.swap(source->tree());
    return;
  }
  if (auto* json = dynamic_cast<LogArrayJsonImpl*>(&array)) {
    auto* source = dynamic_cast<LogContainerJsonImpl*>(&container);
    if (!source) throw std::invalid_argument("appendMoved: containers of different kinds");
    json->array().push_back(std::move(source->value()));
    // A moved-from value has no dependable content, so the source is reset to an empty object,
    // which its other methods expect.
    source->value() = Util::Json::Value(Util::Json::Object());
    return;
  }
  throw std::invalid_argument("appendMoved: unknown array kind");
}

}  // namespace Holvine
