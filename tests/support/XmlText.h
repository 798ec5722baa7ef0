// A property tree read from XML text written in a test.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <string>

namespace TestSupport {

// Throws the parser's error for text that is no XML.
inline boost::property_tree::ptree xmlTree(const std::string& text) {
  boost::property_tree::ptree tree;
  std::istringstream in(text);
  boost::property_tree::read_xml(in, tree);
  return tree;
}

}  // namespace TestSupport
