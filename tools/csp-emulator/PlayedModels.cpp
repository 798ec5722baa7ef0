// The table of played models (see PlayedModels.h).
#include "PlayedModels.h"

#include <cstdlib>

#include "TechnicalModels.h"
#include "CompactModels.h"
#include "Tesmo2Models.h"

namespace CspEmu {
namespace {

CspDeviceModel vantra(std::size_t dives) {
  CspDeviceModel model = vantraModel();
  model.eeprom = vantraImage(dives);
  return model;
}

using DiveRing::CompactKind;
CspDeviceModel lumar(std::size_t dives) { return compactModel(CompactKind::Lumar, 18, dives); }
CspDeviceModel tesmo(std::size_t dives) { return compactModel(CompactKind::FirstGen, 15, dives); }
CspDeviceModel kalder(std::size_t dives) { return compactModel(CompactKind::FirstGen, 14, dives); }
CspDeviceModel ravik3(std::size_t dives) { return compactModel(CompactKind::Console, 20, dives); }
CspDeviceModel ravik2(std::size_t dives) { return compactModel(CompactKind::Console, 17, dives); }
CspDeviceModel brisca2(std::size_t dives) { return compactModel(CompactKind::Console, 16, dives); }
CspDeviceModel briscaLite(std::size_t dives) {
  return compactModel(CompactKind::Console, 19, dives);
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
      {"lumar", 18, lumar},
      {"tesmo", 15, tesmo},
      {"kalder", 14, kalder},
      {"ravik3", 20, ravik3},
      {"ravik2", 17, ravik2},
      {"brisca2", 16, brisca2},
      {"brisca-lite", 19, briscaLite},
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
