// Mutated ACW dive profiles fed to the profile decoder: every decode must
// stay inside the profile's bytes (an exact-size copy), leave them as they
// were, and add at most one sample per profile byte.
//
// Input: the model code, the start and end block lengths of the system
// record, then the profile as the reader holds it after reversing it
// (start block, sample bytes, end block); make_seeds.py writes the seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/Log.h"
#include "dive/acw/AcwProfile.h"
#include "dive/acw/ErrorLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    Varkel::ErrorLogger::enable(false);
    return true;
  }();
  (void)quiet;
  if (size < 3) return 0;
  AcwDive::SysData sys;
  sys.m_startProfileLen = data[1];
  sys.m_endProfileLen = data[2];
  const std::size_t length = size - 3;
  const std::unique_ptr<std::uint8_t[]> profile(new std::uint8_t[length ? length : 1]);
  std::memcpy(profile.get(), data + 3, length);

  boost::property_tree::ptree device, log;
  device.put("serial", "1");
  Varkel::DiveProfile::AcwProfile decoded;
  const bool kept = AcwDive::fillProfile(data[0], sys, profile.get(),
                                         static_cast<std::uint32_t>(length), device, decoded, log);
  if (std::memcmp(profile.get(), data + 3, length) != 0) std::abort();
  const auto samples = log.get_child_optional("Samples");
  if (samples && samples->size() > length + 1) std::abort();
  if (kept && !log.get_child_optional("header.DateTime")) std::abort();
  if (decoded.gases.size() > 2) std::abort();
  return 0;
}
