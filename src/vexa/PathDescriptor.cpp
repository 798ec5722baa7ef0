// Message definitions: defaults, copies and modifiers.
#include "vexa/PathDescriptor.h"

namespace BZML {

PathDescriptor::PathDescriptor(std::uint16_t id_)
    : id(id_),
      referenceType(NoReference),
      format(FormatUnset),
      kind(KindUnset),
      precision(255),
      nillable(false),
      baseOnly(false),
      hasPlus(false),
      plusPosition(0),
      elementId(0),
      referenceId(0) {}

PathDescriptor::PathDescriptor(const PathDescriptor& other)
    : id(other.id),
      referenceType(other.referenceType),
      format(other.format),
      kind(other.kind),
      precision(other.precision),
      nillable(other.nillable),
      baseOnly(other.baseOnly),
      nilValue(other.nilValue),
      path(other.path),
      hasPlus(other.hasPlus),
      plusPosition(other.plusPosition),
      groupIds(other.groupIds),
      enumByValue(other.enumByValue),
      enumByName(other.enumByName),
      debugText(other.debugText),
      aliasName(other.aliasName),
      elementPath(other.elementPath),
      elementId(other.elementId),
      referenceId(other.referenceId),
      mReferenceSlot(other.mReferenceSlot) {
  if (other.mDecodeModifier)
    mDecodeModifier = std::make_unique<ZmlExpression>(*other.mDecodeModifier);
  if (other.mEncodeModifier)
    mEncodeModifier = std::make_unique<ZmlExpression>(*other.mEncodeModifier);
}

PathDescriptor::~PathDescriptor() = default;

const PathDescriptor* PathDescriptor::reference() const {
  if (referenceType == NoReference || !mReferenceSlot) return nullptr;
  const PathDescriptor* current = mReferenceSlot->current.load(std::memory_order_acquire);
  if (!current || current == this || current->referenceType != NoReference) return nullptr;
  return current;
}

double PathDescriptor::decode(double x) const {
  return hasDecodeModifier() ? mDecodeModifier->eval(x) : x;
}

double PathDescriptor::encode(double y) const {
  return hasEncodeModifier() ? mEncodeModifier->eval(y) : y;
}

bool PathDescriptor::setModifiers(const std::string& attribute) {
  if (attribute.find(',') != std::string::npos) {
    if (!mDecodeModifier) mDecodeModifier = std::make_unique<ZmlExpression>();
    if (!mEncodeModifier) mEncodeModifier = std::make_unique<ZmlExpression>();
  }
  if (!mDecodeModifier || !mEncodeModifier) {
    ZmlExpression unused;
    return parseModifier(attribute, unused, unused);
  }
  return parseModifier(attribute, *mDecodeModifier, *mEncodeModifier);
}

}  // namespace BZML
