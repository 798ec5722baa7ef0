// The dive computers csp-emulator can play. Each row names a model, its
// model code and the function that builds the model with a demonstration
// image of a given number of dives, written from that model's own memory
// map and log header tables (tools/dive-ring). A new model adds one row
// to the table in PlayedModels.cpp and its builder in a file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CspEmulator.h"

namespace CspEmu {

struct PlayedModel {
  const char* name;        // as given to --play, lower case
  std::uint8_t modelCode;  // what the query answers
  CspDeviceModel (*make)(std::size_t dives);
};

const std::vector<PlayedModel>& playedModels();

// The row named nameOrCode (a name, or a model code in decimal), or null.
const PlayedModel* findPlayedModel(const std::string& nameOrCode);

}  // namespace CspEmu
