// TreeAdapter: one named rule set of the adapter rule document, the copy of
// one "tree" element with its rule nodes, which converts a tree between the
// device's and the web service's shapes. Read-only once built, so several
// threads may convert with it at once.
//
// Rule authors, note: a value that the source lacks and a node's "default"
// replaces runs through the value steps twice when converting forward (the
// default is prepared once, then converted like a read value): a "unit" is
// applied twice, "complement" cancels out and "invert" turns a non-zero
// default into 1. Give defaults in the unit of the device side's value
// accordingly.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <exception>
#include <memory>
#include <string>

#include "common/Json.h"

// A required value is missing: a source value without a usable default, or
// a mapped value entry without its "source" or "target". The conversion
// handles it per node; it leaves convert only from inside the value rule
// of a list of lists.
class NotFoundException : public std::exception {};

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

  // Converts source into target by every "node" rule in document order:
  // forward (reverse false) each rule reads its "key" in the source and
  // writes its "target", reverse the other way round. Values of target that
  // no rule writes stay. tag (the user or log tag) heads the log lines,
  // which name rule keys and types, never values. Any thread; only the
  // target is changed, and it may be the source itself (the source is then
  // read from a copy); it must not be a part of the source otherwise.
  //
  // Failures are standard exceptions and end the conversion, with the
  // nodes before the failing one written: a node without "<xmlattr>" or
  // "target" (the tree's bad-path error), an unparsable "default", "min" or
  // "max", a unit pair without conversion, and the others the rules name.
  // Missing values, bad dates and bad list items only end their node.
  void convert(boost::property_tree::ptree& target, const boost::property_tree::ptree& source,
               bool reverse, const std::string& tag) const;

  // The JSON object of source converted forward: what convert into an
  // empty tree followed by Ombrel::JSONAdapter::convert of that tree by
  // getRuleTree() (no output object) gives, with the same failures. Full
  // rules whose nodes all write plain values to distinct plain paths go
  // straight to JSON, without the tree in between. Any thread.
  Util::Json::Object convertToJson(const boost::property_tree::ptree& source, bool includeNulls,
                                   const std::string& tag) const;

  // The rules as prepared when they load: what each node's attributes
  // say, read once. Internal to the adapter.
  struct Compiled;

 private:
  std::string mName;
  std::string mFormat;
  boost::property_tree::ptree mRuleTree;
  // Made from mRuleTree when the adapter is built; holds no pointer into
  // it, so copies of the adapter share it.
  std::shared_ptr<const Compiled> mCompiled;
};
