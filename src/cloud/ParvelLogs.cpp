// The gateway client's log upload: the archive of the logs and extras is
// made, posted as one file and deleted again.
#include <system_error>

#include "cloud/LogZip.h"
#include "cloud/ParvelService.h"
#include "core/Log.h"

namespace Ombrel {

namespace fs = std::filesystem;

ServiceCode ParvelService::sendLogs(const fs::path& directory, const fs::path& logs,
                                    const Extras* extras) const {
  return sendLogs(makeLogZip(directory, logs, extras), "FileUpload", true);
}

ServiceCode ParvelService::sendAutonomicLogs(const fs::path& directory, const fs::path& logs,
                                             const Extras* extras) const {
  return sendLogs(makeLogZip(directory, logs, extras), "AutonomicFileUpload", true);
}

ServiceCode ParvelService::sendLogs(const fs::path& file, const std::string& name,
                                    bool remove) const {
  std::error_code error;
  if (file.empty() || !fs::exists(file, error)) return 417;
  if (name.empty()) return 417;
  const std::uintmax_t size = fs::file_size(file, error);
  HLOG_DEBUG("Sending zip file %s of size %lu", file.string().c_str(),
             static_cast<unsigned long>(error ? 0 : size));
  std::string answer;
  const ReturnCode result = mConnection->uploadFile("/" + name, file.string(), answer);
  if (remove) fs::remove(file, error);
  switch (result) {
    case 200:
    case 401:
    case 408:
    case 503:
      return result;
    default:
      return 417;
  }
}

}  // namespace Ombrel
