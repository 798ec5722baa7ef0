// ServiceAdapter: one adapter set of the adapter rule document (for
// example the web service's), holding its tree adapters in document order.
// Read-only once built.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>
#include <vector>

#include "sync/TreeAdapter.h"

class ServiceAdapter {
 public:
  // Stores the name and loads the tree adapters of the set's element.
  // Throws the tree's bad-path error for a "tree" element without "name".
  ServiceAdapter(std::string name, const boost::property_tree::ptree& element);

  const std::string& getName() const { return mName; }

  // Appends one tree adapter per "tree" child of the element, in order;
  // other children are skipped. A "tree" without a "name" attribute throws
  // the tree's bad-path error.
  void loadAdapters(const boost::property_tree::ptree& element);

  // The first tree adapter of that name (exact comparison), or null. Valid
  // as long as the set lives.
  const TreeAdapter* getAdapter(const std::string& name) const;

  std::size_t size() const { return mAdapters.size(); }

 private:
  std::string mName;
  std::vector<std::unique_ptr<TreeAdapter>> mAdapters;
};
