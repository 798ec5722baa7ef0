// ZML log files: downloaded exercise logs written as XML documents of the
// markup language, root element "zml" (attributes SdkVersion, Modified,
// xmlns:xsi, xmlns:xsd, xmlns, in that order) and the log in its child
// "DeviceLog", whose children stand in the order Header, Device, Apps,
// Samples, R-R, then the others (Laps and so on) as they came.
//
// Two shapes of log are written: a device log tree (it has
// "zml.DeviceLog") is completed and written whole by saveLog; an older
// log-library log (a "header" and "Samples" at its root) is rebuilt into a
// new document by saveLogs, one file per log, named
//   <serial>-<header DateTime, ':' as '_'>-<n>.zml
// with the serial and the time made safe file-name components, so a name
// from the device can never leave the directory and times that differ only
// in their fraction give different files.
//
// Every file is written beside its final name and renamed over it
// (Util::DurableFiles), so an interrupted save leaves either the old file
// or the whole new one. Failures (no "device" for saveLogs, a header
// without DateTime, an unsafe file name, a file that cannot be written)
// are exceptions; files written before a failure stay.
//
// Stateless apart from its settings: any thread, one call at a time per object.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/DurableFiles.h"
#include "common/XmlNamespaces.h"

namespace Logging {

// The constant written as the root's "Modified" attribute of every file.
inline constexpr const char kZmlModifiedText[] = "2012-09-22T10:39:51";

// True when a's key comes earlier than b's in Header, Device, Apps,
// Samples, R-R; keys outside that list come after it and are equal.
bool LogNodeOrder(const boost::property_tree::ptree::value_type& a,
                  const boost::property_tree::ptree::value_type& b);

class ZML {
 public:
  // namespaceUri is written as the root's "xmlns"; files are written
  // through files (the real file system by default).
  explicit ZML(std::string namespaceUri = Util::kZmlNamespaceUri,
               std::shared_ptr<Util::DurableFiles> files = Util::DurableFiles::system());

  // Writes one log. wrapper holds the device information tree under
  // "device" (without it nothing is written). A log with "zml.DeviceLog"
  // is completed in place (root attributes, the Device block, the
  // manual-laps flag, the child order) and written as directory/fileName,
  // fileName being one safe path component (else std::invalid_argument).
  // Any other log goes to saveLogs as the one log of a copy of wrapper;
  // fileName is then not used. Returns true.
  bool saveLog(const std::string& fileName, const boost::property_tree::ptree& wrapper,
               boost::property_tree::ptree& log, const std::filesystem::path& directory);

  // Writes one file into directory for every log under tree's "logs", with
  // the device information of "device" and the personal data of
  // "settings" (optional; an incomplete one is left out of every file). A
  // log without "header" is logged and skipped, and does not count in the
  // file numbers. Returns true.
  bool saveLogs(const boost::property_tree::ptree& tree, const std::filesystem::path& directory);

  // The Device block of a log from the device information tree and the log
  // node's own "Device" (which wins for Info.SW and gives SWBuildDateTime).
  static boost::property_tree::ptree compileLogDeviceInfo(
      const boost::property_tree::ptree& deviceInfo, const boost::property_tree::ptree& logNode);

  // destination's targetKey = the text of source's sourceKey (targetKey when
  // sourceKey is empty) when source has it; otherwise nothing.
  static void mergeValueNode(boost::property_tree::ptree& destination,
                             const boost::property_tree::ptree& source,
                             const std::string& targetKey, const std::string& sourceKey);

 private:
  // The files of saveLogs for these older logs, in order.
  void writeOlderLogs(const boost::property_tree::ptree& device,
                      const boost::property_tree::ptree* settings,
                      const std::vector<const boost::property_tree::ptree*>& logs,
                      const std::filesystem::path& directory);
  void putRootAttributes(boost::property_tree::ptree& zml) const;
  void writeFile(const std::filesystem::path& path, const boost::property_tree::ptree& document);

  std::string mNamespaceUri;
  std::shared_ptr<Util::DurableFiles> mFiles;
};

}  // namespace Logging
