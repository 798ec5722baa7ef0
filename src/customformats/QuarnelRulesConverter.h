// QuarnelRulesConverter: packs the rules of the first GPS watch family's
// rule engine (each delivered as its compiled bytes) into the rule store
// image, and hands the image to the watch when asked.
//
// Image (S bytes, the store size of the device's options; little-endian):
//   0  rule count n (16 bits)       2  checksum of bytes 0 and 1
//   3  n + 1 offsets (32 bits): where rule k begins; the last is the end L
//   4n + 7  each rule's bytes followed by its checksum byte
//   L .. S-1 stay 0xFF (not written)
// A rule tree holds one child per rule, whatever its key, each with a child
// "binarydata" whose children's texts are the rule's bytes (0 to 255).
//
// The converter lives on its owner's stack for one save, holding only the
// device (not owned) whose options give the store's size and place. Runs
// on the caller's thread.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>

class EndDevice;

namespace Tessarine::Quarnel {

class QuarnelRulesConverter {
 public:
  using ptree = boost::property_tree::ptree;

  explicit QuarnelRulesConverter(EndDevice* device);
  virtual ~QuarnelRulesConverter();

  // The options "custommodeconfig.rulestoresize" and
  // "custommodeconfig.rulestorelocation" as unsigned 32-bit numbers; 0
  // when absent or not such a number.
  std::uint32_t getRuleStoreSize() const;
  std::uint32_t getRuleStoreLocation() const;

  // Builds the image into buffer (at least getRuleStoreSize() bytes). With
  // write clear: length receives L, true. With write set: writes the first
  // L bytes to the watch and answers whether that succeeded (length left
  // alone). False, with an ERROR line and nothing written, when the size
  // or place is unknown, there are more than 65,535 rules, a rule has no
  // "binarydata" or a byte that is not an integer from 0 to 255, or any
  // byte of the image would fall outside the store
  // ("saveRules: Out of rule FLASH area").
  bool saveRuleTreeToDevice(const ptree& rules, std::uint8_t* buffer, std::uint32_t& length,
                            bool write);
  // The same into a buffer of the store's size, with write set.
  bool saveRuleTreeToDevice(const ptree& rules);

  // 0 for no bytes; else the low 8 bits of the count XOR every byte.
  std::uint8_t lrcChkSize32Sum(const std::uint8_t* bytes, std::uint32_t count) const;

 protected:
  // Writes the finished image into the watch's persistent memory at the
  // store's address and commits it; answers whether both succeeded (with
  // an ERROR line when not). Called on the caller's thread and may block
  // on the device. This converter has no write path to a watch of its
  // own: it answers false.
  virtual bool writeImage(std::uint32_t address, const std::uint8_t* image, std::uint32_t length);

 private:
  EndDevice* mpDevice;
};

}  // namespace Tessarine::Quarnel
