// TreeAdapter: one named rule set of the adapter rule document, the copy of
// one "tree" element with its rule nodes, which converts a tree between the
// device's and the web service's shapes. Read-only once built, so several
// threads may read it at once.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

class TreeAdapter {
 public:
  // name and format are the element's "name" and "format" attributes
  // ("" when it has none); element is the whole "tree" element.
  TreeAdapter(std::string name, boost::property_tree::ptree element, std::string format);
  virtual ~TreeAdapter();

  const std::string& getName() const { return mName; }
  // "" selects the plain-value rules, "2" the full ones; any other text is
  // kept as it stands and makes the adapter convert nothing.
  const std::string& getFormat() const { return mFormat; }
  // The whole "tree" element: "<xmlattr>", the "node" children and
  // anything else it holds.
  const boost::property_tree::ptree& getRuleTree() const { return mRuleTree; }

 private:
  std::string mName;
  std::string mFormat;
  boost::property_tree::ptree mRuleTree;
};
