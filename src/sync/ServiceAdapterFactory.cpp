// The adapter registry, filled from the adapter rule document.
#include "sync/ServiceAdapterFactory.h"

#include <boost/property_tree/xml_parser.hpp>
#include <fstream>
#include <sstream>

namespace pt = boost::property_tree;

ServiceAdapterFactory::ServiceAdapterFactory() = default;
ServiceAdapterFactory::~ServiceAdapterFactory() = default;

bool ServiceAdapterFactory::init(std::istream& in) {
  pt::ptree document;
  pt::read_xml(in, document);
  return init(document);
}

bool ServiceAdapterFactory::init(const std::string& xmlText) {
  std::istringstream in(xmlText);
  return init(in);
}

bool ServiceAdapterFactory::initFromFile(const std::string& path) {
  std::ifstream in(path);
  return init(in);  // a file that did not open fails in the reader
}

bool ServiceAdapterFactory::init(const pt::ptree& document) {
  for (const auto& set : document.get_child("adapters")) {
    const std::string name = set.second.get_child("<xmlattr>").get<std::string>("name");
    mAdapters[name] = std::make_shared<ServiceAdapter>(name, set.second);
  }
  return true;
}

bool ServiceAdapterFactory::hasAdapter(const std::string& name) const {
  return mAdapters.find(name) != mAdapters.end();
}

std::shared_ptr<ServiceAdapter> ServiceAdapterFactory::getAdapter(const std::string& name) const {
  const auto it = mAdapters.find(name);
  return it == mAdapters.end() ? nullptr : it->second;
}
