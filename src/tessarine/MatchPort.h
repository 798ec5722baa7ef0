// Port rules of the device catalogue and the comparison of a rule tree
// with a port's (or a device's) description tree.
//
// A rule tree holds one child per key with the expected text and an
// optional "op" attribute ("eq" when absent; "ne", "lt", "lte", "gt",
// "gte"). A description satisfies the rules when every key is present and
// every rule holds; "Any" on either side always holds. The keys
// "swVersion" and "hwVersion" are compared as versions through the
// version test the comparison is given (the NSP version order unless the
// caller names another); with a null test such a rule fails.
//
// Rules are built when the catalogue is loaded and only read afterwards;
// nothing here takes a lock.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>

#include "tessarine/NspVersion.h"
#include "tessarine/PortInfo.h"

namespace Tessarine {

class MatchPort {
 public:
  using Ptr = std::shared_ptr<MatchPort>;

  MatchPort(PortType type, std::string driver, boost::property_tree::ptree rules);

  // compareMatchTree(mRules, description).
  bool match(const boost::property_tree::ptree& description) const;
  // The port-level test: the port's type must be this rule's type (a
  // PROXY port passes for every rule), then its description is compared.
  // An exception on the way is logged and gives false.
  bool match(const PortInfo& port) const;

  std::string mDriver;  // the USB driver the row names ("not_valid" when none)
  PortType mPortType;
  boost::property_tree::ptree mRules;
};

// The version form of doesntMatch: true when the comparison fails; throws
// when a text is not a version.
using VersionMismatchTest = bool (*)(const std::string& op, const std::string& actual,
                                     const std::string& reference);

// The version test for NSP versions ("major.minor.patch"): both texts are
// read with NspVersion::fromString (a text that is no version, "Any"
// among them, throws boost::bad_lexical_cast), then compared.
bool nspVersionMismatch(const std::string& op, const std::string& actual,
                        const std::string& reference);

// True when description satisfies every rule of rules (see above), the
// version keys compared with versions. An exception of the version test
// passes to the caller.
bool compareMatchTree(const boost::property_tree::ptree& rules,
                      const boost::property_tree::ptree& description,
                      VersionMismatchTest versions = &nspVersionMismatch);

// True when the comparison op of actual with reference fails. Texts are
// ordered byte by byte, a shorter text before a longer one it begins. An
// unknown operator is logged and the rule holds (false).
bool doesntMatch(const std::string& op, const std::string& actual, const std::string& reference);

// The comparison of doesntMatch in a version order: true when the relation
// op of actual to reference fails. An unknown operator is logged and the
// rule holds (false).
template <class Version>
bool doesntMatch(const std::string& op, const Version& actual, const Version& reference);
template <>
bool doesntMatch<NspVersion>(const std::string& op, const NspVersion& actual,
                             const NspVersion& reference);

}  // namespace Tessarine
