// A small program that uses a log library of its own on a data
// directory, so tests can see what another process finds in the index.
// Usage: probe DATA_DIR COMMAND...; the commands:
//   add SERIAL LOGTIME FILENAME   record a log (firmware "1.2.3")
//   save                          write the index
//   show SERIAL LOGTIME           answer "= " and the entry as JSON, or "= none"
//   count                         answer "= " and the number of logs
// Log lines go to standard output too, without the "= ".
#include <iostream>
#include <string>

#include "common/StringUtil.h"
#include "storage/LogLibrary.h"

namespace pt = boost::property_tree;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Holvine::LogLibrary library;
  library.load(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const std::string command = argv[i];
    if (command == "add" && i + 3 < argc) {
      pt::ptree info, entry;
      info.put("serial", argv[i + 1]);
      info.put("version.software", "1.2.3");
      entry.put("LogTime", argv[i + 2]);
      entry.put("Filename", argv[i + 3]);
      library.addDeviceLog(info, entry);
      i += 3;
    } else if (command == "save") {
      library.save();
    } else if (command == "show" && i + 2 < argc) {
      const pt::ptree log = library.getDeviceLog(argv[i + 1], argv[i + 2]);
      std::cout << "= " << (log.empty() ? "none" : Util::toJsonString(log)) << "\n";
      i += 2;
    } else if (command == "count") {
      std::cout << "= " << library.getNumberOfLogsByStatus(15) << "\n";
    } else {
      std::cerr << "unknown command " << command << "\n";
      return 2;
    }
  }
  std::cout.flush();
  return 0;
}
