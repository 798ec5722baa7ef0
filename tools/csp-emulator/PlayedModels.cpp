// The table of played models (see PlayedModels.h).
#include "PlayedModels.h"

#include <cstdlib>

#include "TechnicalModels.h"
#include "Tesmo2Models.h"

namespace CspEmu {
namespace {

CspDeviceModel vantra(std::size_t dives) {
  CspDeviceModel model = vantraModel();
  model.eeprom = vantraImage(dives);
  return model;
}

}  // namespace

const std::vector<PlayedModel>& playedModels() {
  static const std::vector<PlayedModel> table = {
      {"vantra", 28, vantra},
      {"lumar2", kLumar2Code, lumar2Model},
      {"lumarf", kLumarFCode, lumarFModel},
      {"kalder2", kKalder2Code, kalder2Model},
      {"tesmo2", 26, tesmo2Model},
      {"tralox", 21, traloxModel},
  };
  return table;
}

const PlayedModel* findPlayedModel(const std::string& nameOrCode) {
  char* end = nullptr;
  const unsigned long code = std::strtoul(nameOrCode.c_str(), &end, 10);
  const bool numeric = !nameOrCode.empty() && end && *end == '\0';
  for (const PlayedModel& row : playedModels())
    if (numeric ? row.modelCode == code : nameOrCode == row.name) return &row;
  return nullptr;
}

}  // namespace CspEmu
