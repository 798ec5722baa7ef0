// BXmlConverter: the codec of BXml, the tagged binary tree in which the
// first GPS watch family keeps its sport-mode configuration (the
// custom-mode image), and its "hardview" text form for developers.
//
// BXml (numbers little-endian): an element is its tag (16 bits), the
// length L of its content (16 bits) and L content bytes. A value element
// holds a 16-bit value id. Any other element holds its children's
// encodings in order; a DATA child contributes its raw field bytes without
// a header ("uint8" 1, "uint16" 2, "uint32" 4, "string"N exactly N bytes,
// zero-padded).
//
// Device trees: element keys are the tag names of BXmlTagMapping; an
// element's content is its own text when that is a value name of
// BXmlIdMapping, else its children. A DATA child holds "INDEX", "NAME",
// "TYPE" and "VALUE" in this order (the encoder reads TYPE and VALUE).
//
// The converter holds its two tables (not owned) and, made as the decoder
// meets their tags, the empty elements it copies into trees; it works on
// its arguments otherwise: one converter per conversion and thread.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "customformats/BXmlMapping.h"

namespace Tessarine::Quarnel {

class BXmlConverter {
 public:
  using ptree = boost::property_tree::ptree;

  // The kind of a field that the decoder reads.
  enum BinaryDataType : std::uint32_t {
    BXML_UINT8 = 0,
    BXML_UINT16 = 1,
    BXML_UINT32 = 2,
    BXML_STRING16 = 3,
    BXML_STRING24 = 4,
    BXML_STRING64 = 5,
  };

  // One field of a mode's settings block after its name.
  struct SettingsField {
    const char* name;
    BinaryDataType type;
  };
  using SettingsFields = std::span<const SettingsField>;

  // The full field list of the settings block after the name (37 fields:
  // "ACTIVITYID" ... "NAVIGATION_SELECTION", three interval groups); with
  // the name the block is 90 bytes (16-byte name) or 138 (64-byte name).
  static SettingsFields fullSettingsFields();

  BXmlConverter(const BXmlTagMapping& tags, const BXmlIdMapping& ids);

  // Encodes the children of tree into out (room bytes) and returns the
  // bytes written; a tree that needs the whole room or more gives exactly
  // room (length fields written so far stay as they are); so does an
  // element whose content would pass 65,535 bytes (logged). Unknown element
  // names are logged at ERROR and skipped with their subtree. Texts go out
  // as ISO 8859-1 unless utf8 is set; on a UTF-8 watch a string cut to its
  // field ends on a character boundary. A TYPE "string" followed by no
  // decimal number throws boost::bad_lexical_cast.
  std::uint32_t convertTreeToBinary(const ptree& tree, std::uint8_t* out, std::uint32_t room,
                                    bool utf8) const;

  // Decodes a custom-mode image of size bytes (the caller's buffer holds
  // them all), appending its root element to tree (children already there
  // stay and are not merged into), and returns the bytes consumed, or 0
  // for a malformed image: a header, value or field that would cross the
  // end, an unknown tag or value id, a length above size, or an element
  // where the layout has none. Nothing is read outside the
  // size bytes; the nodes added before a failure stay. The settings block
  // of a mode (tag 258 with a 16-byte name, 259 with a 64-byte name, in
  // either text mode) is read with the given fields after its name
  // (fullSettingsFields by default) as far as the block's length holds
  // them, and the decode goes on after the block. A display setting is
  // read the same way (TEMPLATE, TYPE). A root that ends after the
  // exercise modes has no sport modes.
  std::uint32_t convertBinaryToTree(const std::uint8_t* image, ptree& tree, std::uint32_t size,
                                    bool utf8) const;
  std::uint32_t convertBinaryToTree(const std::uint8_t* image, ptree& tree, std::uint32_t size,
                                    bool utf8, SettingsFields settingsFields) const;

  // Rewrites the tree in place: every element holding DATA children gets
  // them as one text line of tokens ("5; 1; 0;"); value elements stay.
  // Unknown element names are logged and left. Throws as the encoder for
  // a bad "string" length.
  void convertTreeToHardviewXml(ptree& tree, bool utf8) const;

  // --- Steps of the decode ---------------------------------------------
  // A position is a byte offset into the image; size bounds every read.

  // Tag and length at the position, not moving it; false when the 4 bytes
  // do not lie inside size.
  bool parseBinaryTag(const std::uint8_t* image, std::uint32_t position, std::uint16_t& tag,
                      std::uint16_t& length, std::uint32_t size) const;
  // Tag, length and the 16-bit value after them; false when the 6 bytes
  // do not lie inside size.
  bool parseBinaryNode(const std::uint8_t* image, std::uint32_t position, std::uint16_t& tag,
                       std::uint16_t& value, std::uint16_t& length, std::uint32_t size) const;
  // True, with the tag's name, when the tag is known and length <= size.
  bool checkBinaryTagValid(std::uint16_t tag, std::string& name, std::uint16_t length,
                           std::uint32_t size) const;
  // When valid: appends an empty child named after the tag, moves the
  // position past the header and answers the child; null otherwise.
  ptree* checkAddBinaryTag(ptree& tree, std::uint32_t& position, std::string& name,
                           std::uint16_t tag, std::uint16_t length, std::uint32_t size) const;
  // When valid and the value id is known: sets the child named after the
  // tag to the value name, moves the position past the 6 bytes, true.
  bool checkAddBinaryNode(ptree& tree, std::uint32_t& position, std::string& name,
                          std::uint16_t tag, std::uint16_t value, std::uint16_t length,
                          std::uint32_t size) const;
  static ptree& addBinaryTag(ptree& tree, const std::string& name);
  static void addBinaryNode(ptree& tree, const std::string& name, const std::string& text);
  // Reads one field of the kind at the position into a DATA element of
  // element and moves past it, counting index up; false (nothing added)
  // when the field would cross size. A kind above BXML_STRING64 adds
  // nothing and answers true.
  static bool addBinaryData(ptree& element, const std::uint8_t* image, std::uint32_t& position,
                            std::uint32_t size, const std::string& name, BinaryDataType kind,
                            int& index);

  // Section readers: each reads and opens its own element at the position
  // and answers false for a malformed section.
  bool convertExerciseModesBinaryToTree(ptree& parent, const std::uint8_t* image,
                                        std::uint32_t& position, std::uint32_t size, bool utf8,
                                        SettingsFields settingsFields) const;
  bool convertExerciseModesSettingBinaryToTree(ptree& mode, const std::uint8_t* image,
                                               std::uint32_t& position, std::uint32_t size,
                                               SettingsFields settingsFields) const;
  bool convertExerciseModesDisplaysBinaryToTree(ptree& mode, const std::uint8_t* image,
                                                std::uint32_t& position, std::uint32_t size) const;
  bool convertExerciseModesDisplayFieldBinaryToTree(ptree& display, const std::uint8_t* image,
                                                    std::uint32_t& position,
                                                    std::uint32_t size) const;
  bool convertExerciseModesDisplaySettingBinaryToTree(ptree& display, const std::uint8_t* image,
                                                      std::uint32_t& position,
                                                      std::uint32_t size) const;
  bool convertExerciseModesRulesBinaryToTree(ptree& mode, const std::uint8_t* image,
                                             std::uint32_t& position, std::uint32_t size) const;
  // One rule; length receives its element's length.
  bool convertExerciseModesRuleBinaryToTree(ptree& rules, const std::uint8_t* image,
                                            std::uint32_t& position, std::uint32_t size,
                                            std::uint16_t& length) const;
  // The sport-mode list (a list of length 0 holds nothing).
  bool convertSportModesBinaryToTree(ptree& parent, const std::uint8_t* image,
                                     std::uint32_t& position, std::uint32_t size) const;
  // The content (length bytes) of one opened sport mode.
  bool convertSportModeBinaryToTree(ptree& sportMode, const std::uint8_t* image,
                                    std::uint32_t& position, std::uint32_t length,
                                    std::uint32_t size) const;

 private:
  // Reads and opens the element at the position; null when that fails.
  ptree* openElement(ptree& tree, const std::uint8_t* image, std::uint32_t& position,
                     std::uint32_t size, std::uint16_t& tag, std::uint16_t& length) const;
  // Reads and opens the list element at the position, then calls
  // readItem(list, tag, itemLength) for its items until they and their
  // headers cover the list's length; false as soon as anything fails.
  template <typename ReadItem>
  bool readList(ptree& parent, const std::uint8_t* image, std::uint32_t& position,
                std::uint32_t size, ReadItem&& readItem) const;
  // Peeks at the header at the position: tag and length of a known tag.
  bool peekElement(const std::uint8_t* image, std::uint32_t position, std::uint32_t size,
                   std::uint16_t& tag, std::uint16_t& length) const;
  std::uint32_t encodeNode(const ptree& node, std::uint8_t* out, std::uint32_t room,
                           bool utf8) const;

  // An empty element named after the tag, to be copied in; null for an
  // unknown tag. Made on first use and kept.
  const ptree::value_type* emptyElement(std::uint16_t tag) const;

  const BXmlTagMapping& mTags;
  const BXmlIdMapping& mIds;
  mutable std::unordered_map<std::uint16_t, ptree::value_type> mEmptyElements;
};

}  // namespace Tessarine::Quarnel
