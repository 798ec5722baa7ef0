// The arrays a descriptor set describes with its '+' marks: which
// containers hold repeated elements (and their element name), so the
// decoders and the JSON writers make lists of them. Shared by the message
// parser and the JSON encoder and decoder. No state; any thread.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace BZML {

class ZmlDescriptor;

// Replaces the map with the arrays the '+' marks of the set describe:
// container path -> element name, or the path of a repeated node -> "".
// An expired set gives an empty map.
void findArrays(std::weak_ptr<ZmlDescriptor> descriptor, std::map<std::string, std::string>& arrays);

}  // namespace BZML
