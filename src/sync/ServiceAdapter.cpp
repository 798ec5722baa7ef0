// One adapter set of the adapter rule document and its tree adapters.
#include "sync/ServiceAdapter.h"

namespace pt = boost::property_tree;

// Builds a set's tree adapters in document order, each from its own copy of the rule element, and
// finds them by linear search.
ServiceAdapter::ServiceAdapter(std::string name, const pt::ptree& element)
    : mName(std::move(name)) {
  loadAdapters(element);
}

void ServiceAdapter::loadAdapters(const pt::ptree& element) {
  for (const auto& child : element) {
    if (child.first != "tree") continue;
    const pt::ptree& attributes = child.second.get_child("<xmlattr>");
    std::string name = attributes.get<std::string>("name");
    // An absent format selects the plain-value rules, as an empty one does.
    std::string format = attributes.get<std::string>("format", "");
    // Heap-allocated so that pointers from getAdapter survive growth of the vector.
    mAdapters.push_back(
        std::make_unique<TreeAdapter>(std::move(name), child.second, std::move(format)));
  }
}

const TreeAdapter* ServiceAdapter::getAdapter(const std::string& name) const {
  for (const auto& adapter : mAdapters)
    if (adapter->getName() == name) return adapter.get();
  return nullptr;
}
