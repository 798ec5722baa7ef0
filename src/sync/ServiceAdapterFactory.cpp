// The adapter registry, filled from the adapter rule document.
#include "sync/ServiceAdapterFactory.h"

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>

#include "core/XmlFile.h"

namespace pt = boost::property_tree;

// Turns the rule document into named sets: the stream, text and file forms parse into a local tree
// first, then hand it to the tree form, which alone changes the registry.
ServiceAdapterFactory::ServiceAdapterFactory() = default;
ServiceAdapterFactory::~ServiceAdapterFactory() = default;

bool ServiceAdapterFactory::init(std::istream& in) {
  pt::ptree document;
  Holvine::readXmlStream(in, document, 0, "ServiceAdapter.xml");
  return init(document);
}

bool ServiceAdapterFactory::init(const std::string& xmlText) {
  std::istringstream in(xmlText);
  return init(in);
}

bool ServiceAdapterFactory::initFromFile(const std::string& path) {
  pt::ptree document;
  Holvine::readXmlFile(path, document);
  return init(document);
}

bool ServiceAdapterFactory::init(const pt::ptree& document) {
  for (const auto& set : document.get_child("adapters")) {
    const std::string name = set.second.get_child("<xmlattr>").get<std::string>("name");
    // The right side is evaluated first (C++17), so a set whose constructor throws leaves no empty
    // entry under its name.
    mAdapters[name] = std::make_shared<ServiceAdapter>(name, set.second);
  }
  return true;
}

bool ServiceAdapterFactory::hasAdapter(const std::string& name) const {
  return mAdapters.find(name) != mAdapters.end();
}

std::shared_ptr<ServiceAdapter> ServiceAdapterFactory::getAdapter(const std::string& name) const {
  // Unlike operator[], find adds no entry for an unknown name, so concurrent lookups write nothing
  // to the map.
  const auto it = mAdapters.find(name);
  return it == mAdapters.end() ? nullptr : it->second;
}
