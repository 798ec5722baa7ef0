// Feeds one answer text to the readers of the accepted-upload answer and
// of the upload state answer: each gives its values or throws a standard
// exception, never anything else.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "cloud/ParvelService.h"
#include "core/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    Holvine::setDebugLevel(LOG_LEVEL_ERROR + 1);
    return true;
  }();
  (void)quiet;
  const std::string answer(reinterpret_cast<const char*>(data), size);
  try {
    const Ombrel::ParvelService::AcceptedRequest accepted =
        Ombrel::ParvelService::readAcceptedRequest(answer);
    (void)accepted;
  } catch (const std::exception&) {
  }
  try {
    (void)Ombrel::ParvelService::readRequestState(answer);
  } catch (const std::exception&) {
  }
  return 0;
}
