// The base of the message encoders (markup tree and JSON): the descriptor
// set, the builder that collects the message, the map of group membership
// and the map of array leaves from the '+' marks. An encoder is made for
// one message: encode starts with init and writes value chunks only (the
// receiving device already holds the descriptors).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vexa/BZmlBuilder.h"

namespace BZML {

class ZmlDescriptor;

class EncoderBase {
 public:
  explicit EncoderBase(std::weak_ptr<ZmlDescriptor> descriptor);
  virtual ~EncoderBase();
  EncoderBase(const EncoderBase&) = delete;
  EncoderBase& operator=(const EncoderBase&) = delete;

  // Encodes the input text; returns the message size.
  virtual std::uint64_t encode(const std::string& input, std::uint64_t limit) = 0;
  virtual std::uint64_t getDataSize() const { return mBuilder.size(); }
  virtual std::vector<std::uint8_t> getData() const { return mBuilder.data(); }
  // The path written for a tree path: the alias text of an alias opener
  // registered under it, else the path of the first definition registered
  // under it, else the path itself.
  virtual std::string pathFromDescriptor(const std::string& path) const;

  // Empties the message, sets the chunk limit (0: none) and writes the
  // header: version "0113" when the set's array model flags hold counted
  // arrays, else "0112" when they hold markers, else (and without a set)
  // "0102".
  void init(std::uint64_t limit);
  // Rebuilds both maps from the set.
  void handleDescriptors();

  const BZmlBuilder& builder() const { return mBuilder; }
  // Descriptor id -> ids of the groups that list it, each once.
  const std::map<std::uint16_t, std::vector<std::uint16_t>>& groupsOfMember() const {
    return mGroupsOfMember;
  }
  // Container path -> element name, from the '+' marks of definitions that
  // belong to no group and are no alias markers; the first one met wins.
  const std::map<std::string, std::string>& arrayLeaves() const { return mArrayLeaves; }

 protected:
  std::weak_ptr<ZmlDescriptor> mDescriptor;
  BZmlBuilder mBuilder;
  std::map<std::uint16_t, std::vector<std::uint16_t>> mGroupsOfMember;
  std::map<std::string, std::string> mArrayLeaves;
};

}  // namespace BZML
