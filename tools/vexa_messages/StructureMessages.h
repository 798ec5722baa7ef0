// Messages of every tree structure the decoders build: '+' lists and
// repeated nodes, marker arrays, counted arrays as chunks and inside group
// records (nested, empty, null, too large), aliases, explicit tags and
// timeline samples. Written byte by byte from the format's tables; the seed
// corpus of the markup and JSON decoders' fuzz targets and the start of
// their randomised tests.
#pragma once

#include <string>
#include <vector>

#include "MessageWriter.h"

namespace VexaTestKit {

struct StructureMessage {
  std::string name;
  Bytes message;
};

const std::vector<StructureMessage>& structureMessages();

}  // namespace VexaTestKit
