// The BXml codec: encoding a device tree, decoding a custom-mode image
// section by section with every read kept inside the image, and the
// hardview text form.
//
// Sections: shared helpers; encoding; decoding (primitives, then the
// section readers in layout order); hardview.
#include "customformats/BXmlConverter.h"

#include <boost/lexical_cast.hpp>
#include <cstring>

#include "common/Iso8859.h"
#include "core/Log.h"
#include "customformats/FieldText.h"
#include "tessarine/LittleEndian.h"

namespace Tessarine::Quarnel {

namespace {

using ptree = boost::property_tree::ptree;

// Converts between a property tree and a nested binary image in which an element is a 16-bit tag,
// a 16-bit content length and the content, all little-endian. Encoding walks the tree recursively,
// writing DATA children as raw fields and other children as elements. Decoding moves one shared
// position through the image: openElement consumes a header and adds the tree node, addBinaryData
// consumes a field, and the section readers nest these calls in layout order. Names and numbers
// come from mTags and mIds in both directions. The hardview pass instead rewrites a tree in place,
// folding a node's DATA children into one line of text.
constexpr std::uint16_t kTagSetting16 = 258;
// Tags 258 and 259 both open a mode's settings block. They differ in the width of the exercise
// name at its start, 16 or 64 bytes.
constexpr std::uint16_t kTagSetting64 = 259;
// The decoder branches on these numbers but takes the element names from mTags, so the mapping has
// to use the same numbers for the same elements.
constexpr std::uint16_t kTagDisplays = 261;
constexpr std::uint16_t kTagDisplayField = 264;
constexpr std::uint16_t kTagFieldSetting = 265;
constexpr std::uint16_t kTagFieldShortcut = 266;
constexpr std::uint16_t kTagRules = 268;
constexpr std::uint16_t kTagSportModeName24 = 530;
constexpr std::uint16_t kTagSportModeActivity = 531;
constexpr std::uint16_t kTagSportModeExercise = 532;
constexpr std::uint16_t kTagSportModeName64 = 533;
// Two bytes of tag and two of length. The stored length counts the content alone, so an element
// occupies its length plus 4 bytes.
constexpr std::uint32_t kHeaderSize = 4;
// A header followed by a two-byte value id.
constexpr std::uint32_t kValueElementSize = 6;
constexpr std::uint32_t kMaxContentLength = 0xFFFF;

// The order and widths here are the layout of the settings block after the exercise name, so
// moving or resizing an entry shifts the fields behind it. The interval group takes 12 bytes and
// appears three times under the same names; in the tree the copies are told apart by INDEX. With
// the name at 0, ACTIVITYID is 1, the groups start at 17, 23 and 29, and BACKLIGHT_MODE is 35.
constexpr BXmlConverter::SettingsField kFullSettingsFields[] = {
    {"ACTIVITYID", BXmlConverter::BXML_UINT16},
    {"CMIDLOW", BXmlConverter::BXML_UINT16},
    {"CMIDHIGH", BXmlConverter::BXML_UINT16},
    {"USEHW", BXmlConverter::BXML_UINT16},
    {"ALTIBAROMODE", BXmlConverter::BXML_UINT16},
    {"GPSPOWERMODE", BXmlConverter::BXML_UINT16},
    {"RECORDINGINTERVAL", BXmlConverter::BXML_UINT16},
    {"AUTOLAP", BXmlConverter::BXML_UINT16},
    {"HRHIGH", BXmlConverter::BXML_UINT16},
    {"HRLOW", BXmlConverter::BXML_UINT16},
    {"HRLIMITSUSE", BXmlConverter::BXML_UINT16},
    {"AUTOSTART", BXmlConverter::BXML_UINT16},
    {"AUTOPAUSE", BXmlConverter::BXML_UINT16},
    {"AUTOSCROLLING", BXmlConverter::BXML_UINT16},
    {"INT_TIMER_FLAGS", BXmlConverter::BXML_UINT16},
    {"INT_TIMER_COUNT", BXmlConverter::BXML_UINT16},
#define HOLVINE_INTERVAL_GROUP                               \
  {"INT_TIMER_1_FLAGS", BXmlConverter::BXML_UINT8},          \
      {"INT_TIMER_1_TYPE", BXmlConverter::BXML_UINT8},       \
      {"INT_TIMER_1_MAXLIMIT", BXmlConverter::BXML_UINT16},  \
      {"INT_TIMER_1_MINLIMIT", BXmlConverter::BXML_UINT16},  \
      {"INT_TIMER_1_PADDING", BXmlConverter::BXML_UINT16}, { \
    "INT_TIMER_1_LEN", BXmlConverter::BXML_UINT32            \
  }
    HOLVINE_INTERVAL_GROUP,
    HOLVINE_INTERVAL_GROUP,
    HOLVINE_INTERVAL_GROUP,
#undef HOLVINE_INTERVAL_GROUP
    {"BACKLIGHT_MODE", BXmlConverter::BXML_UINT16},
    {"DISPLAY_INVERT", BXmlConverter::BXML_UINT16},
    {"NAVIGATION_SELECTION", BXmlConverter::BXML_UINT16},
};

// Reads the items of a list whose content is length bytes: readItem reads
// one (giving its content length) until the items and their headers cover
// the length; false as soon as one fails.
template <typename ReadItem>
bool readItems(std::uint64_t length, ReadItem&& readItem) {
  // Headers count towards the length: two items with 6 bytes of content cover a list of 20. An
  // empty item still adds 4, so the loop ends, and a length of 0 reads no item and succeeds.
  std::uint64_t consumed = 0;
  while (consumed < length) {
    std::uint16_t itemLength = 0;
    if (!readItem(itemLength)) return false;
    consumed += itemLength + kHeaderSize;
  }
  return true;
}

// Whether width bytes from position lie inside size (no overflow).
bool fits(std::uint64_t position, std::uint64_t width, std::uint32_t size) {
  // The sum is formed in 64 bits: position 0xFFFFFFFF plus 4 gives 0x100000003 instead of wrapping
  // to 3 and passing the test.
  return position + width <= size;
}

void writeLe32(std::uint8_t* bytes, std::uint32_t value) {
  Tessarine::writeLe16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
  Tessarine::writeLe16(bytes + 2, static_cast<std::uint16_t>(value >> 16));
}

// The text of the child key of a DATA element; empty when absent.
const std::string& childText(const ptree& data, const char* key) {
  // Static because the function returns a reference, which must stay valid when the key is absent.
  static const std::string kEmpty;
  const auto it = data.find(key);
  return it == data.not_found() ? kEmpty : it->second.data();
}

// "VALUE" as an integer of 32 bits, signed for the narrow fields and
// either way for "uint32" (whose negative values wrap); 0 when absent or
// not such an integer.
std::int64_t integerValue(const ptree& data, bool unsigned32 = false) {
  const auto value = Detail::signedDecimal(childText(data, "VALUE"));
  // The narrow fields share the signed 32-bit range and are cut to their width by the encoder.
  // With unsigned32, 4294967295 is accepted, and -1 becomes the same four FF bytes when cast;
  // without it 4294967295 is out of range and gives 0.
  if (!value || *value < INT32_MIN || *value > (unsigned32 ? std::int64_t{UINT32_MAX} : INT32_MAX))
    return 0;
  return *value;
}

// N of a TYPE "string"N: the text after "string" as a decimal number.
std::uint64_t stringWidth(const std::string& type) {
  // Callers check isStringType first, which guarantees at least one character after the six of
  // "string". A suffix that is no number, as in "stringy", throws out of the whole conversion.
  const auto width = Detail::plainDecimal(std::string_view(type).substr(6), UINT32_MAX);
  if (!width) throw boost::bad_lexical_cast();
  return *width;
}

bool isStringType(const std::string& type) {
  return type.size() > 6 && type.compare(0, 6, "string") == 0;
}

// The encoder recognises these texts in a TYPE child, the string ones by their prefix and number,
// so a decoded tree can be encoded again. Change them together with encodeNode.
const char* typeText(BXmlConverter::BinaryDataType kind) {
  switch (kind) {
    case BXmlConverter::BXML_UINT8:
      return "uint8";
    case BXmlConverter::BXML_UINT16:
      return "uint16";
    case BXmlConverter::BXML_UINT32:
      return "uint32";
    case BXmlConverter::BXML_STRING16:
      return "string16";
    case BXmlConverter::BXML_STRING24:
      return "string24";
    case BXmlConverter::BXML_STRING64:
      return "string64";
  }
  return "";
}

// Bytes a field takes in the image. The 0 for a value outside the list makes addBinaryData skip
// the field.
std::uint32_t widthOf(BXmlConverter::BinaryDataType kind) {
  switch (kind) {
    case BXmlConverter::BXML_UINT8:
      return 1;
    case BXmlConverter::BXML_UINT16:
      return 2;
    case BXmlConverter::BXML_UINT32:
      return 4;
    case BXmlConverter::BXML_STRING16:
      return 16;
    case BXmlConverter::BXML_STRING24:
      return 24;
    case BXmlConverter::BXML_STRING64:
      return 64;
  }
  return 0;
}

}  // namespace

BXmlConverter::SettingsFields BXmlConverter::fullSettingsFields() { return kFullSettingsFields; }

BXmlConverter::BXmlConverter(const BXmlTagMapping& tags, const BXmlIdMapping& ids)
    : mTags(tags), mIds(ids) {}

// --- Encoding ---------------------------------------------------------------

std::uint32_t BXmlConverter::convertTreeToBinary(const ptree& tree, std::uint8_t* out,
                                                 std::uint32_t room, bool utf8) const {
  // The result is the number of bytes written. A result equal to room means the tree filled the
  // buffer exactly or did not fit; a caller that must tell them apart needs a buffer larger than
  // the largest image it expects.
  return encodeNode(tree, out, room, utf8);
}

std::uint32_t BXmlConverter::encodeNode(const ptree& node, std::uint8_t* out, std::uint32_t room,
                                        bool utf8) const {
  // A node whose own text is a known id name is a value: it becomes the two-byte id, and its
  // children are not looked at.
  int id = 0;
  if (!node.data().empty() && mIds.findId(node.data(), id)) {
    if (room < 2) return room;
    Tessarine::writeLe16(out, static_cast<std::uint16_t>(id));
    return 2;
  }
  // No branch lets written pass room, so the unsigned differences room - written below cannot
  // wrap. Keep the space check ahead of the write in any new branch.
  std::uint32_t written = 0;
  for (const auto& [key, child] : node) {
    // DATA is the one key that adds bytes without a header of its own. A DATA child whose TYPE
    // matches none of the branches adds nothing.
    if (key == "DATA") {
      const std::string& type = childText(child, "TYPE");
      if (type == "uint8") {
        if (written == room) return room;
        out[written] = static_cast<std::uint8_t>(integerValue(child) & 0xFF);
        written += 1;
      } else if (type == "uint16") {
        if (room - written < 2) return room;
        Tessarine::writeLe16(out + written, static_cast<std::uint16_t>(integerValue(child)));
        written += 2;
      } else if (type == "uint32") {
        if (room - written < 4) return room;
        // The signed result is cast to 32 bits, so a negative value is stored in two's complement.
        writeLe32(out + written, static_cast<std::uint32_t>(integerValue(child, true)));
        written += 4;
      } else if (isStringType(type)) {
        const std::uint64_t width = stringWidth(type);
        if (room - written < width) return room;
        const std::string& value = childText(child, "VALUE");
        const std::string text = utf8 ? value : Util::ConvertToISO8859(value);
        // kept must not exceed width, since the zero padding below takes the rest. "RUN" as
        // string16 gives 3 bytes of text and 13 zeros. A text that fills the width has no
        // terminator, which the decoder allows for.
        const std::size_t kept =
            utf8 ? Detail::utf8Cut(text, width) : std::min<std::size_t>(text.size(), width);
        std::memcpy(out + written, text.data(), kept);
        std::memset(out + written + kept, 0, width - kept);
        written += static_cast<std::uint32_t>(width);
      }
      continue;
    }
    int tag = 0;
    // An unknown key is logged and dropped with its whole subtree, and encoding goes on with the
    // next sibling.
    if (!mTags.findId(key, tag)) {
      HLOG_ERROR("Unknown node <%s> in bxml conversion tree", key.c_str());
      continue;
    }
    if (room - written < kHeaderSize) return room;
    const std::uint32_t inner = room - written - kHeaderSize;
    // The content is written first, 4 bytes ahead, because its length is known only afterwards;
    // the header then goes into the gap. A child that runs out of space returns inner, which
    // brings written up to room here, so the shortage reaches the outermost call without a
    // separate error code.
    const std::uint32_t length = encodeNode(child, out + written + kHeaderSize, inner, utf8);
    if (length > kMaxContentLength) {
      // The length field has 16 bits: such an element cannot be stored.
      HLOG_ERROR("Node <%s> too long for bxml (%u bytes)", key.c_str(), length);
      return room;
    }
    Tessarine::writeLe16(out + written, static_cast<std::uint16_t>(tag));
    Tessarine::writeLe16(out + written + 2, static_cast<std::uint16_t>(length));
    written += kHeaderSize + length;
  }
  return written;
}

// --- Decoding: primitives -----------------------------------------------------

bool BXmlConverter::parseBinaryTag(const std::uint8_t* image, std::uint32_t position,
                                   std::uint16_t& tag, std::uint16_t& length,
                                   std::uint32_t size) const {
  // Covers the header alone; whether the content lies inside the image is left to the caller. On
  // failure tag and length keep their old values.
  if (!fits(position, kHeaderSize, size)) return false;
  tag = Tessarine::readLe16(image + position);
  length = Tessarine::readLe16(image + position + 2);
  return true;
}

bool BXmlConverter::parseBinaryNode(const std::uint8_t* image, std::uint32_t position,
                                    std::uint16_t& tag, std::uint16_t& value, std::uint16_t& length,
                                    std::uint32_t size) const {
  if (!fits(position, kValueElementSize, size)) return false;
  // The image order is tag, length, value, while the parameters put value before length. Mind this
  // when calling, as all three have the same type.
  tag = Tessarine::readLe16(image + position);
  length = Tessarine::readLe16(image + position + 2);
  value = Tessarine::readLe16(image + position + 4);
  return true;
}

bool BXmlConverter::checkBinaryTagValid(std::uint16_t tag, std::string& name, std::uint16_t length,
                                        std::uint32_t size) const {
  return length <= size && mTags.findName(tag, name);
}

BXmlConverter::ptree* BXmlConverter::checkAddBinaryTag(ptree& tree, std::uint32_t& position,
                                                       std::string& name, std::uint16_t tag,
                                                       std::uint16_t length,
                                                       std::uint32_t size) const {
  // On failure neither the tree nor the position changes; on success the position stands at the
  // first content byte.
  if (!checkBinaryTagValid(tag, name, length, size)) return nullptr;
  ptree& child = addBinaryTag(tree, name);
  position += kHeaderSize;
  return &child;
}

bool BXmlConverter::checkAddBinaryNode(ptree& tree, std::uint32_t& position, std::string& name,
                                       std::uint16_t tag, std::uint16_t value, std::uint16_t length,
                                       std::uint32_t size) const {
  std::string valueName;
  // Both numbers need a name: the tag becomes the key of the new node and the value id its text.
  // This mirrors encodeNode, which turns such a text back into the two-byte id.
  if (!checkBinaryTagValid(tag, name, length, size) || !mIds.findName(value, valueName))
    return false;
  addBinaryNode(tree, name, valueName);
  position += kValueElementSize;
  return true;
}

BXmlConverter::ptree& BXmlConverter::addBinaryTag(ptree& tree, const std::string& name) {
  static const ptree kEmpty;
  // Appends without looking for an equal key, so repeated elements stay separate siblings in image
  // order.
  return tree.push_back(ptree::value_type(name, kEmpty))->second;
}

void BXmlConverter::addBinaryNode(ptree& tree, const std::string& name, const std::string& text) {
  // A value element is unique under its parent: an existing child of that name is replaced, along
  // with anything below it.
  const auto it = tree.find(name);
  if (it == tree.not_found())
    tree.push_back(ptree::value_type(name, ptree(text)));
  else
    it->second = ptree(text);
}

bool BXmlConverter::addBinaryData(ptree& element, const std::uint8_t* image,
                                  std::uint32_t& position, std::uint32_t size,
                                  const std::string& name, BinaryDataType kind, int& index) {
  const std::uint32_t width = widthOf(kind);
  if (width == 0) return true;
  // Checked before anything is added, so a field that does not fit leaves element, position and
  // index as they were. Callers pass the end of a block as size to keep a read inside that block.
  if (!fits(position, width, size)) return false;
  const std::uint8_t* field = image + position;
  std::string value;
  switch (kind) {
    case BXML_UINT8:
      value = std::to_string(field[0]);
      break;
    case BXML_UINT16:
      value = std::to_string(Tessarine::readLe16(field));
      break;
    case BXML_UINT32:
      value = std::to_string(Tessarine::readLe32(field));
      break;
    case BXML_STRING16:
    case BXML_STRING24:
    case BXML_STRING64: {
      // The text ends at the first zero byte or, without one, at the full width, so a field filled
      // to its last byte is read without running past it.
      const void* zero = std::memchr(field, 0, width);
      const std::size_t length =
          zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - field) : width;
      value.assign(reinterpret_cast<const char*>(field), length);
      // The 64-byte form is taken over byte for byte, while the 16- and 24-byte forms hold ISO
      // 8859 text and are converted for the tree.
      if (kind != BXML_STRING64) value = Util::ConvertFromISO8859(value);
      break;
    }
  }
  // Property trees are copied, never moved: each node is copied once from
  // an empty one and filled in place.
  static const ptree::value_type kData("DATA", ptree());
  static const ptree::value_type kIndex("INDEX", ptree());
  static const ptree::value_type kName("NAME", ptree());
  static const ptree::value_type kType("TYPE", ptree());
  static const ptree::value_type kValue("VALUE", ptree());
  // One field becomes one DATA node with INDEX, NAME, TYPE and VALUE. The encoder reads TYPE and
  // VALUE alone; the order of the DATA nodes, not INDEX, decides where the bytes go.
  ptree& data = element.push_back(kData)->second;
  data.push_back(kIndex)->second.data() = std::to_string(index);
  data.push_back(kName)->second.data() = name;
  data.push_back(kType)->second.data() = typeText(kind);
  data.push_back(kValue)->second.data() = std::move(value);
  position += width;
  // The caller owns index and passes the same variable for each field of an element, which numbers
  // them from 0.
  ++index;
  return true;
}

BXmlConverter::ptree* BXmlConverter::openElement(ptree& tree, const std::uint8_t* image,
                                                 std::uint32_t& position, std::uint32_t size,
                                                 std::uint16_t& tag, std::uint16_t& length) const {
  // A null result leaves the tree and the position untouched, though tag and length may already
  // hold what was read.
  if (!parseBinaryTag(image, position, tag, length, size)) return nullptr;
  // The length is held against the whole image, not against what is left after position. The field
  // reads therefore check their own bytes with fits.
  if (length > size) return nullptr;
  const ptree::value_type* empty = emptyElement(tag);
  if (!empty) return nullptr;
  position += kHeaderSize;
  // The returned pointer stays valid while siblings are appended, because property tree nodes do
  // not move. The section readers rely on this when they hold a parent across many items.
  return &tree.push_back(*empty)->second;
}

const BXmlConverter::ptree::value_type* BXmlConverter::emptyElement(std::uint16_t tag) const {
  // The cache keeps a named empty node per tag, so the name lookup runs once for a tag and later
  // elements are copied from the stored node. Decoding is const and still adds entries here, a
  // state shared by all decodes through one converter.
  auto found = mEmptyElements.find(tag);
  if (found == mEmptyElements.end()) {
    std::string name;
    if (!mTags.findName(tag, name)) return nullptr;
    static const ptree kEmpty;
    found = mEmptyElements.try_emplace(tag, name, kEmpty).first;
  }
  return &found->second;
}

bool BXmlConverter::peekElement(const std::uint8_t* image, std::uint32_t position,
                                std::uint32_t size, std::uint16_t& tag,
                                std::uint16_t& length) const {
  // Looks at the next header without consuming it, so a reader can choose a branch or find an
  // optional section absent. The chosen reader then opens the same element again.
  return parseBinaryTag(image, position, tag, length, size) && length <= size &&
         mTags.hasId(tag);
}

template <typename ReadItem>
bool BXmlConverter::readList(ptree& parent, const std::uint8_t* image, std::uint32_t& position,
                             std::uint32_t size, ReadItem&& readItem) const {
  // The callbacks receive this same tag variable and overwrite it with the tags of the items. The
  // list's own tag is gone after the first item, while its length is passed on before any item is
  // read.
  std::uint16_t tag = 0;
  std::uint16_t length = 0;
  ptree* list = openElement(parent, image, position, size, tag, length);
  if (!list) return false;
  return readItems(length,
                   [&](std::uint16_t& itemLength) { return readItem(*list, tag, itemLength); });
}

// --- Decoding: the image and its sections -------------------------------------

std::uint32_t BXmlConverter::convertBinaryToTree(const std::uint8_t* image, ptree& tree,
                                                 std::uint32_t size, bool utf8) const {
  return convertBinaryToTree(image, tree, size, utf8, fullSettingsFields());
}

std::uint32_t BXmlConverter::convertBinaryToTree(const std::uint8_t* image, ptree& tree,
                                                 std::uint32_t size, bool utf8,
                                                 SettingsFields settingsFields) const {
  std::uint32_t position = 0;
  std::uint16_t tag = 0;
  std::uint16_t length = 0;
  ptree* root = openElement(tree, image, position, size, tag, length);
  // 0 means the image could not be read; otherwise the result is the number of bytes consumed.
  // Nodes added before a failure stay in the tree, so a caller should drop the tree when it gets
  // 0.
  if (!root) return 0;
  // The root begins at position 0, so its end is its length plus the header: a length of 100 ends
  // at 104.
  const std::uint32_t end = kHeaderSize + length;
  if (!convertExerciseModesBinaryToTree(*root, image, position, size, utf8, settingsFields))
    return 0;
  // An image of a configuration without sport modes ends with the modes.
  if (position >= end) return position;
  if (!convertSportModesBinaryToTree(*root, image, position, size)) return 0;
  return position;
}

bool BXmlConverter::convertExerciseModesBinaryToTree(ptree& parent, const std::uint8_t* image,
                                                     std::uint32_t& position, std::uint32_t size,
                                                     bool utf8,
                                                     SettingsFields settingsFields) const {
  std::uint16_t tag = 0;
  std::uint16_t listLength = 0;
  ptree* list = openElement(parent, image, position, size, tag, listLength);
  if (!list) return false;

  std::uint16_t valueTag = 0;
  std::uint16_t value = 0;
  std::uint16_t valueLength = 0;
  std::string name;
  // The list opens with a value element, ahead of the modes. It has to be consumed here, or the
  // loop below would take it for a mode.
  if (!parseBinaryNode(image, position, valueTag, value, valueLength, size) ||
      !checkAddBinaryNode(*list, position, name, valueTag, value, valueLength, size))
    return false;
  // The list's length covers the value element and the modes after it.
  if (listLength < kHeaderSize + valueLength) return false;
  // What is left for the modes: a list length of 250 with a value length of 2 leaves 244 bytes.
  const std::uint64_t remaining = listLength - kHeaderSize - valueLength;

  // Both text forms are read (the name width follows the tag), so an image
  // written before a change of the watch's text form still reads.
  (void)utf8;
  std::uint64_t consumed = 0;
  while (consumed < remaining) {
    std::uint16_t modeLength = 0;
    ptree* mode = openElement(*list, image, position, size, tag, modeLength);
    if (!mode) return false;

    // The items are looked for inside the mode's own length only, so a
    // mode that ends the image (or one without some items) reads as well.
    const std::uint64_t modeEnd = std::uint64_t{position} + modeLength;
    std::uint16_t itemLength = 0;
    // Reads the current position through its reference, so each call looks at the element behind
    // the last one consumed. The second tag serves the settings, which have two; the other
    // sections pass the same tag twice.
    const auto next = [&](std::uint16_t wanted, std::uint16_t wantedToo) {
      return position < modeEnd && peekElement(image, position, size, tag, itemLength) &&
             (tag == wanted || tag == wantedToo);
    };
    // Settings, displays and rules are each optional and appear at most once, in this order. A
    // mode with displays ahead of its settings has the displays read and then fails the end check,
    // because the settings are not looked for again.
    if (next(kTagSetting16, kTagSetting64)) {
      if (!convertExerciseModesSettingBinaryToTree(*mode, image, position, size, settingsFields))
        return false;
    }
    if (next(kTagDisplays, kTagDisplays)) {
      if (!convertExerciseModesDisplaysBinaryToTree(*mode, image, position, size)) return false;
    }
    if (next(kTagRules, kTagRules)) {
      if (!convertExerciseModesRulesBinaryToTree(*mode, image, position, size)) return false;
    }
    // Anything else inside a mode, or items reaching past it, is no image
    // of the layout.
    if (position != modeEnd) return false;
    consumed += kHeaderSize + modeLength;
  }
  return true;
}

bool BXmlConverter::convertExerciseModesSettingBinaryToTree(ptree& mode, const std::uint8_t* image,
                                                            std::uint32_t& position,
                                                            std::uint32_t size,
                                                            SettingsFields settingsFields) const {
  // Kept because openElement moves position, and the end of the block is counted from its header.
  const std::uint32_t start = position;
  std::uint16_t tag = 0;
  std::uint16_t length = 0;
  ptree* block = openElement(mode, image, position, size, tag, length);
  if (!block) return false;
  // Once the whole block is known to lie in the image, blockEnd can stand in for the image size in
  // the reads below.
  if (!fits(start + std::uint64_t{kHeaderSize}, length, size)) return false;
  int index = 0;
  const BinaryDataType nameType = tag == kTagSetting64 ? BXML_STRING64 : BXML_STRING16;
  // The fields are read as far as the block holds them: a block shorter
  // than the list ends the record, it never reaches into the next element.
  const std::uint32_t blockEnd = start + kHeaderSize + length;
  if (!fits(position, widthOf(nameType), blockEnd)) return true;
  addBinaryData(*block, image, position, blockEnd, "EXERCISENAME", nameType, index);
  for (const SettingsField& field : settingsFields) {
    // Stops at the first field that does not fit, even if a later one is narrower, since skipping
    // one would misplace the rest. A block of 22 bytes under tag 258 holds the 16-byte name,
    // ACTIVITYID, CMIDLOW and CMIDHIGH, and ends before USEHW.
    if (!fits(position, widthOf(field.type), blockEnd)) break;
    addBinaryData(*block, image, position, blockEnd, field.name, field.type, index);
  }
  // The next element starts where the block says it ends, whatever the
  // field list covered.
  position = start + kHeaderSize + length;
  return true;
}

bool BXmlConverter::convertExerciseModesDisplaysBinaryToTree(ptree& mode, const std::uint8_t* image,
                                                             std::uint32_t& position,
                                                             std::uint32_t size) const {
  // Two list levels: the outer one yields displays, the inner one the items of a display.
  return readList(
      mode, image, position, size,
      [&](ptree& displays, std::uint16_t& tag, std::uint16_t& displayLength) {
        ptree* display = openElement(displays, image, position, size, tag, displayLength);
        if (!display) return false;
        return readItems(displayLength, [&](std::uint16_t& itemLength) {
          // The peek supplies the item length that readItems counts, as the two readers below do
          // not return it. An unknown tag fails here instead of ending the list.
          if (!peekElement(image, position, size, tag, itemLength)) return false;
          // A known tag other than the field tag is read as a display setting.
          return tag == kTagDisplayField
                     ? convertExerciseModesDisplayFieldBinaryToTree(*display, image, position, size)
                     : convertExerciseModesDisplaySettingBinaryToTree(*display, image, position,
                                                                      size);
        });
      });
}

bool BXmlConverter::convertExerciseModesDisplaySettingBinaryToTree(ptree& display,
                                                                   const std::uint8_t* image,
                                                                   std::uint32_t& position,
                                                                   std::uint32_t size) const {
  std::uint16_t tag = 0;
  std::uint16_t length = 0;
  const std::uint32_t start = position;
  ptree* setting = openElement(display, image, position, size, tag, length);
  if (!setting) return false;
  // As far as the element holds them: a setting in the legacy form holds
  // the template's value id alone, one without a known name nothing.
  const std::uint64_t end = std::uint64_t{start} + kHeaderSize + length;
  // From here on end fits in 32 bits, which the casts below depend on.
  if (end > size) return false;
  int index = 0;
  for (const char* name : {"TEMPLATE", "TYPE"}) {
    // A content length of 2 gives TEMPLATE alone, and a length of 4 gives TEMPLATE and TYPE.
    if (!fits(position, 2, static_cast<std::uint32_t>(end))) break;
    addBinaryData(*setting, image, position, static_cast<std::uint32_t>(end), name, BXML_UINT16,
                  index);
  }
  // Moves to the declared end, so content beyond the two values is passed over and the next item
  // starts in the right place.
  position = static_cast<std::uint32_t>(end);
  return true;
}

bool BXmlConverter::convertExerciseModesDisplayFieldBinaryToTree(ptree& display,
                                                                 const std::uint8_t* image,
                                                                 std::uint32_t& position,
                                                                 std::uint32_t size) const {
  // A field is a list of settings and shortcuts. A setting takes 8 bytes with its header and a
  // shortcut 6, so one setting and two shortcuts make a field length of 20.
  return readList(
      display, image, position, size,
      [&](ptree& field, std::uint16_t& tag, std::uint16_t& itemLength) {
        ptree* item = openElement(field, image, position, size, tag, itemLength);
        if (!item) return false;
        int index = 0;
        if (tag == kTagFieldShortcut)
          return addBinaryData(*item, image, position, size, "TYPE", BXML_UINT16, index);
        // The first value is a field named INDEX; it is stored under NAME and VALUE and is
        // separate from the running INDEX that each DATA node carries. The && keeps the image
        // order and stops at the first value that does not fit.
        if (tag == kTagFieldSetting)
          return addBinaryData(*item, image, position, size, "INDEX", BXML_UINT16, index) &&
                 addBinaryData(*item, image, position, size, "TYPE", BXML_UINT16, index);
        return false;
      });
}

bool BXmlConverter::convertExerciseModesRulesBinaryToTree(ptree& mode, const std::uint8_t* image,
                                                          std::uint32_t& position,
                                                          std::uint32_t size) const {
  return readList(
      mode, image, position, size, [&](ptree& rules, std::uint16_t&, std::uint16_t& ruleLength) {
        // ruleLength is filled in by the callee, and readItems then counts it towards the list.
        return convertExerciseModesRuleBinaryToTree(rules, image, position, size, ruleLength);
      });
}

bool BXmlConverter::convertExerciseModesRuleBinaryToTree(ptree& rules, const std::uint8_t* image,
                                                         std::uint32_t& position,
                                                         std::uint32_t size,
                                                         std::uint16_t& length) const {
  std::uint16_t tag = 0;
  ptree* rule = openElement(rules, image, position, size, tag, length);
  if (!rule) return false;
  // An empty rule is valid and stays in the tree as an element without DATA. Any other rule is
  // read as three 16-bit values, 6 bytes of content.
  if (length == 0) return true;
  int index = 0;
  return addBinaryData(*rule, image, position, size, "RULEIDX", BXML_UINT16, index) &&
         addBinaryData(*rule, image, position, size, "USERULE", BXML_UINT16, index) &&
         addBinaryData(*rule, image, position, size, "LOGRULE", BXML_UINT16, index);
}

bool BXmlConverter::convertSportModesBinaryToTree(ptree& parent, const std::uint8_t* image,
                                                  std::uint32_t& position,
                                                  std::uint32_t size) const {
  return readList(parent, image, position, size,
                  [&](ptree& list, std::uint16_t& tag, std::uint16_t& modeLength) {
                    // This call also sets modeLength, which the next statement passes on as the
                    // amount of content to read, so it has to come first.
                    ptree* sportMode = openElement(list, image, position, size, tag, modeLength);
                    return sportMode && convertSportModeBinaryToTree(*sportMode, image, position,
                                                                     modeLength, size);
                  });
}

bool BXmlConverter::convertSportModeBinaryToTree(ptree& sportMode, const std::uint8_t* image,
                                                 std::uint32_t& position, std::uint32_t length,
                                                 std::uint32_t size) const {
  return readItems(length, [&](std::uint16_t& itemLength) {
    std::uint16_t tag = 0;
    ptree* item = openElement(sportMode, image, position, size, tag, itemLength);
    if (!item) return false;
    BinaryDataType kind;
    // The tag alone fixes the type of the single value in an item. For example a 24-byte name, an
    // activity and an exercise take 28, 6 and 6 bytes with their headers, a sport mode length of
    // 40.
    switch (tag) {
      case kTagSportModeName24:
        kind = BXML_STRING24;
        break;
      case kTagSportModeActivity:
      case kTagSportModeExercise:
        kind = BXML_UINT16;
        break;
      case kTagSportModeName64:
        kind = BXML_STRING64;
        break;
      default:
        // A tag known to mTags but not expected here fails the whole conversion.
        return false;
    }
    int index = 0;
    // The DATA node takes the element's own name as its NAME. openElement has already found a name
    // for this tag.
    return addBinaryData(*item, image, position, size, mTags.nameOf(tag), kind, index);
  });
}

// --- Hardview -------------------------------------------------------------------

void BXmlConverter::convertTreeToHardviewXml(ptree& tree, bool utf8) const {
  // Such a node is a value element, which encodeNode would write as an id; its text stays as it
  // is.
  if (!tree.data().empty() && mIds.hasName(tree.data())) return;
  // Collects the DATA children of this node alone; a nested element builds its own line in its own
  // call.
  std::string line;
  const auto addToken = [&line](const std::string& token) {
    if (!line.empty()) line += ' ';
    line += token;
  };
  for (auto it = tree.begin(); it != tree.end(); ++it) {
    ptree& child = it->second;
    if (it->first != "DATA") {
      if (mTags.hasName(it->first))
        convertTreeToHardviewXml(child, utf8);
      else
        HLOG_ERROR("Unknown node <%s> in bxml conversion tree", it->first.c_str());
      continue;
    }
    const std::string& type = childText(child, "TYPE");
    const std::int64_t value = integerValue(child, type == "uint32");
    if (type == "uint8") {
      std::int64_t high = 0;
      // Hardview works in 16-bit words, so two neighbouring uint8 fields share a token, the first
      // as the low byte: 5 followed by 1 gives 1 * 256 + 5 = 261. Advancing it keeps the second
      // from being printed again. A uint8 without such a neighbour is combined with a high byte of
      // 0.
      const auto next = std::next(it);
      if (next != tree.end() && next->first == "DATA" &&
          childText(next->second, "TYPE") == "uint8") {
        high = integerValue(next->second);
        it = next;
      }
      // The remainder of a negative number is negative in C++, so 65536 is added and the remainder
      // taken again: -1 becomes 65535.
      const std::int64_t combined = ((high * 256 + value) % 65536 + 65536) % 65536;
      addToken(std::to_string(combined) + ";");
    } else if (type == "uint16") {
      addToken(std::to_string(value) + ";");
    } else if (type == "uint32") {
      const auto word = static_cast<std::uint32_t>(value);
      // The low word comes first, as in the binary image: 65538 gives "2; 1;".
      addToken(std::to_string(word & 0xFFFF) + "; " + std::to_string(word >> 16) + ";");
    } else if (isStringType(type)) {
      const std::uint64_t width = stringWidth(type);
      const std::string& text = childText(child, "VALUE");
      // "RUN" of type string16 becomes BXML_STRING_16:"RUN"; with the declared width in the label
      // and no padding in the text.
      addToken("BXML_STRING_" + std::to_string(width) + ":\"" +
               (utf8 ? text : Util::ConvertToISO8859(text)) + "\";");
    }
  }
  // A node without DATA tokens keeps its children, which the recursion has already converted.
  if (line.empty()) return;
  // Done after the loop because clearing destroys the children being iterated. It removes nested
  // elements as well, so a node that mixes them with DATA keeps just the line.
  tree.clear();
  tree.put_value(line);
}

}  // namespace Tessarine::Quarnel
