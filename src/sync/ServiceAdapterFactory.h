// ServiceAdapterFactory: the registry of the adapter sets read from the
// adapter rule document "ServiceAdapter.xml":
//
//   <adapters>                      no attributes, no comments directly in it
//     <any name="SetName">          one adapter set
//       <tree name="rules" format="">   one tree adapter with its rule nodes
//
// Filled by init on the start-up thread before any synchronisation runs;
// afterwards only read, from any number of threads, without a lock.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <istream>
#include <map>
#include <memory>
#include <string>

#include "sync/ServiceAdapter.h"

class ServiceAdapterFactory {
 public:
  // Empty. The start-up makes the factory of the started process (the
  // wrapper object keeps it and hands it to the service objects); tests
  // make their own.
  ServiceAdapterFactory();
  virtual ~ServiceAdapterFactory();
  ServiceAdapterFactory(const ServiceAdapterFactory&) = delete;
  ServiceAdapterFactory& operator=(const ServiceAdapterFactory&) = delete;

  // Read the document (XML; comments kept, text not trimmed) and register
  // its sets; true. A stream or file that cannot be read and text that is
  // not well-formed throw the XML reader's error with the registry
  // unchanged, as does anything the guarded readers of core/XmlFile.h
  // refuse (deep nesting, a file that is not regular or is too large).
  bool init(std::istream& in);
  bool init(const std::string& xmlText);
  bool initFromFile(const std::string& path);

  // Registers one set per child of "adapters", in order, under its "name"
  // attribute, replacing a set of the same name; true. No "adapters", or a
  // child without "name" (a comment or the element's own attributes count
  // as children), throws the tree's bad-path error, leaving the sets
  // registered before it in place. Sets are never removed.
  bool init(const boost::property_tree::ptree& document);

  bool hasAdapter(const std::string& name) const;
  // The set of that name, or an empty handle. A handle stays usable when a
  // later init replaces the set.
  std::shared_ptr<ServiceAdapter> getAdapter(const std::string& name) const;

 private:
  std::map<std::string, std::shared_ptr<ServiceAdapter>> mAdapters;
};
