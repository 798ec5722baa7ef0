// One message definition: where a chunk's value belongs in the tree (a
// dotted path), how it is stored (format), what it stands for (kind) and
// how a stored number becomes the tree value (modifiers, precision, nil
// value, differential references, enumeration names). Definitions are
// owned by their ZmlDescriptor set, which fills them from descriptor text.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "vexa/MessageFormat.h"
#include "vexa/ZmlExpression.h"

namespace BZML {

class ZmlDescriptor;
struct PathDescriptor;

// The current definition of one id, kept by the set for the definitions
// whose reference line names that id: a redefinition re-points the slot,
// so a reference never outlives the definition it names.
struct DefinitionSlot {
  std::atomic<const PathDescriptor*> current{nullptr};
};

struct PathDescriptor {
  enum ReferenceType : std::uint32_t { NoReference = 0, Reference = 1, DeltaReference = 2 };

  explicit PathDescriptor(std::uint16_t id = 0);
  // Copies every field, the modifiers as expressions of their own. The
  // reference keeps naming the slot of the original set; ZmlDescriptor::copy
  // moves it to the slot of the copy.
  PathDescriptor(const PathDescriptor& other);
  PathDescriptor& operator=(const PathDescriptor&) = delete;
  ~PathDescriptor();

  std::uint16_t id;
  // The kind of the reference line; referenceId is the id it names.
  ReferenceType referenceType;
  std::uint32_t format;    // ZmlFormat; FormatUnset when not set
  std::uint32_t kind;      // PathKind
  std::uint8_t precision;  // decimals; 255 means none
  bool nillable;
  bool baseOnly;
  std::string nilValue;
  std::string path;
  bool hasPlus;
  std::uint64_t plusPosition;
  std::vector<std::uint16_t> groupIds;
  std::map<std::uint8_t, std::string> enumByValue;
  std::map<std::string, std::uint8_t> enumByName;
  std::string debugText;
  std::string aliasName;
  std::string elementPath;
  std::uint16_t elementId;
  std::uint16_t referenceId;

  // The definition named by "REF" or "DELTAREF", looked up at use: the one
  // currently defined under referenceId, or null when that id is undefined
  // or its definition has a reference of its own.
  const PathDescriptor* reference() const;

  // The modifiers of the "MOD" line. They are made on demand, so that
  // definitions without one stay small.
  bool hasDecodeModifier() const { return mDecodeModifier && mDecodeModifier->isValid(); }
  bool hasEncodeModifier() const { return mEncodeModifier && mEncodeModifier->isValid(); }
  // The modifier's value for the input; the input when there is none.
  double decode(double x) const;
  double encode(double y) const;
  // Reads a "MOD" attribute into the two modifiers (see parseModifier).
  bool setModifiers(const std::string& attribute);
  const ZmlExpression* decodeModifier() const { return mDecodeModifier.get(); }
  const ZmlExpression* encodeModifier() const { return mEncodeModifier.get(); }

  bool hasReference() const { return reference() != nullptr; }
  // The definition whose format, nil value and names finish a value: the
  // reference when there is one, else this one.
  const PathDescriptor& target() const {
    const PathDescriptor* r = reference();
    return r ? *r : *this;
  }

 private:
  friend class ZmlDescriptor;
  // Evaluation writes the expression's variable, so it is not const.
  std::unique_ptr<ZmlExpression> mDecodeModifier;
  std::unique_ptr<ZmlExpression> mEncodeModifier;
  std::shared_ptr<DefinitionSlot> mReferenceSlot;
  // Where the set lists this definition: the list of its path (the set
  // keeps a path's list until it is cleared) and the entry in it, so the
  // set takes it out without looking the path up. Not copied: a copy is
  // listed anew by the set that takes it. (Mostly one: held in place.)
  struct IndexedPath {
    std::map<std::uint64_t, PathDescriptor*>* list;
    std::map<std::uint64_t, PathDescriptor*>::iterator entry;
  };
  boost::container::small_vector<IndexedPath, 1> mIndexedPaths;
  // Where the set's queue of paths not yet listed holds this definition
  // (kNotQueued when it holds none). Not copied, as above.
  static constexpr std::size_t kNotQueued = static_cast<std::size_t>(-1);
  std::size_t mQueuedPath = kNotQueued;
};

}  // namespace BZML
