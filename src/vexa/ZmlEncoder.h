// The encoder of markup documents (XML text or property trees) into binary
// messages, the inverse of ZmlDecoder. Text that stands among an element's
// children becomes explicit-tag nodes; a copy of the tree keeps what the
// descriptor set knows, with the leading member of each '+' element first;
// a walk over the copy writes one chunk per known leaf, alias and array
// marker chunks, and group chunks (through a GroupEncoder) for group
// members.
//
// An encoder serves one message on one thread: construct, encode, read
// getData.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "vexa/EncoderBase.h"
#include "vexa/GroupEncoder.h"

namespace BZML {

class ZmlEncoder : public EncoderBase {
 public:
  // A node text that reserves the first place for a leading member and is
  // not written, and one that stands for nil.
  static constexpr const char* PLACEHOLDER = BZmlBuilder::kPlaceholder;
  static constexpr const char* NILVALUE = BZmlBuilder::kNilValue;

  explicit ZmlEncoder(std::weak_ptr<ZmlDescriptor> descriptor);
  ~ZmlEncoder() override;

  // XML text; returns the message size, or 0 (logged, nothing written) for
  // text that is no XML.
  std::uint64_t encode(const std::string& xml, std::uint64_t limit) override;
  std::uint64_t encode(const std::string& xml, const std::string& path, std::uint64_t limit);
  // A tree, or with a non-empty path only the node at that path (nothing
  // but the header when the tree has none). Raises what the chunk writer
  // raises (time texts that are no time).
  std::uint64_t encode(const boost::property_tree::ptree& tree, const std::string& path,
                       std::uint64_t limit);

  // "" for a counted array's path (its elements are addressed from the
  // root), else the base's answer.
  std::string pathFromDescriptor(const std::string& path) const override;

  // Wraps text that stands before or after a child element in
  // explicit-tag elements; text that is no XML comes back unchanged.
  static std::string addExplicitTags(const std::string& xml);

 private:
  using Definitions = std::vector<const PathDescriptor*>;

  void copyTree(const boost::property_tree::ptree& source, boost::property_tree::ptree& copy,
                const std::string& path, unsigned depth);
  std::uint64_t walk(const boost::property_tree::ptree& node, const std::string& path, bool inArray,
                     unsigned depth);
  void flushGroup(bool forced);
  void addToGroup(const Definitions& definitions, const boost::property_tree::ptree& value);
  bool containedIn(std::uint16_t id, std::uint16_t group) const;
  void write(const PathDescriptor* descriptor, const boost::property_tree::ptree& value);
  void closeAliases(std::uint64_t count);
  Definitions definitionsOf(const std::string& path) const;

  GroupEncoder mGroupEncoder;
  // Held for the duration of encode.
  std::shared_ptr<ZmlDescriptor> mSet;
};

}  // namespace BZML
