// Recording decoder for tests and tools.
#include "RecordingDecoder.h"

#include <ostream>
#include <sstream>

namespace VexaTestKit {

using BZML::PathDescriptor;
using BZML::Value;

// Null and bool get fixed spellings here; the other types take the string cast of the value
// itself.
std::string valueText(const Value& value) {
  if (value.is_null()) return "null";
  if (value.type() == Value::BoolType) return value.get_bool() ? "true" : "false";
  return value.cast_value<std::string>();
}

// The count rises even when records are not kept, so count() can be above 0 while records() and
// text() stay empty.
void RecordingDecoder::record(const PathDescriptor& d, const Value& value, Placement placement) {
  ++mCount;
  if (mKeep) mRecords.push_back({d.id, d.kind, d.path, value, placement == Placement::InGroup});
}

// Returns how many bytes of data were consumed. Without a descriptor, and for array markers, that
// is 0 and the data is not looked at.
std::size_t RecordingDecoder::addChunk(const PathDescriptor* d, const std::uint8_t* data,
                                       std::size_t size, Placement placement) {
  if (!d) return 0;
  switch (d->kind) {
    case BZML::KindArrayOpener:
    case BZML::KindArrayCloser:
    case BZML::KindArraySeparator:
      record(*d, Value::null, placement);
      return 0;
    case BZML::KindCountedArray: {
      std::size_t used = 0;
      const Value count = getValueFromChunk(d, data, size, placement, used);
      if (placement == Placement::InGroup) {
        const PathDescriptor* element = getDescriptor(d->elementId);
        if (element) {
          // Checked before anything is recorded, so a count whose elements cannot fit in the
          // remaining bytes leaves no record and consumes nothing.
          if (!elementsFit(*element, count, size - used)) return 0;
          // The count is recorded ahead of the element read, so that it precedes whatever that
          // read records.
          record(*d, count, placement);
          // Starts at 0, so no elements are asked for if elementCount() sets nothing.
          std::uint64_t n = 0;
          elementCount(count, n);
          // A null data pointer is passed on as null, because adding an offset to it would give a
          // bad pointer that no longer tests as null.
          used += readElementsInGroup(*element, data ? data + used : nullptr, size - used, n);
          return used;
        }
      }
      // Reached for a count outside group data, or when the element id has no descriptor: only the
      // count itself is recorded and consumed.
      record(*d, count, placement);
      return used;
    }
    default: {
      std::size_t used = 0;
      const Value value = getValueFromChunk(d, data, size, placement, used);
      // A baseOnly value is still read, so the bytes used are reported correctly, but it leaves no
      // record.
      if (!d->baseOnly) record(*d, value, placement);
      return used;
    }
  }
}

void RecordingDecoder::get(std::ostream& out) { out << text(); }

std::string RecordingDecoder::text() const {
  std::ostringstream out;
  for (const Record& r : mRecords) {
    switch (r.kind) {
      case BZML::KindArrayOpener:
        out << "[\n";
        break;
      case BZML::KindArrayCloser:
        out << "]\n";
        break;
      case BZML::KindArraySeparator:
        out << ",\n";
        break;
      case BZML::KindCountedArray:
        out << r.path << '[' << valueText(r.value) << '\n';
        break;
      default:
        out << r.path << '=' << valueText(r.value) << '\n';
        break;
    }
  }
  return out.str();
}

}  // namespace VexaTestKit
