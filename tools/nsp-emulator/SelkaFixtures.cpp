// The emulated file-system dive computer's log files and directories.
#include "SelkaFixtures.h"

#include <algorithm>

#include "FatFixtures.h"
#include "MessageWriter.h"

namespace NspEmu::Selka {

namespace {

using VexaTestKit::MessageWriter;

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

Bytes logFile(const LogContent& c) {
  const std::string zml = "zml." + c.root;
  MessageWriter m("0113");
  m.definition(1, {"<PTH>" + zml + ".Header.DateTime", "<FRM>utf8"})
      .definition(2, {"<PTH>" + zml + ".Header.Number", "<FRM>uint16"})
      .definition(3, {"<PTH>" + zml + ".Device.SerialNumber", "<FRM>utf8"});
  if (c.header && c.dateTime) m.chunk(1, VexaTestKit::cstr(*c.dateTime));
  if (c.header) m.chunk(2, VexaTestKit::le16(c.number));
  if (c.serial) m.chunk(3, VexaTestKit::cstr(*c.serial));
  m.end();
  return m.bytes();
}

const std::vector<LogDirectory>& logDirectories() {
  static const std::vector<LogDirectory> directories = {
      {"0:/skevlog", "DeviceDebugLog", "EVT", "2015-02-01T08:00:00", "2015-02-02T08:30:00"},
      {"0:/rndlogs", "RnDLog", "RND", "2015-02-03T09:00:00", "2015-02-04T09:30:00"},
      {"0:/dives", "DeviceLog", "DIVE", "2015-03-01T10:20:30", "2015-03-02T11:00:00"},
  };
  return directories;
}

std::vector<Node> logTree(const std::string& serial) {
  std::vector<Node> nodes;
  for (const LogDirectory& d : logDirectories()) {
    const std::string dir = d.path;
    nodes.push_back({dir, true, {}});
    nodes.push_back({dir + "/FILECNT.DAT", false, {2, 0, 0, 0}});
    nodes.push_back({dir + "/OLD", true, {}});
    LogContent first;
    first.root = d.root;
    first.serial = serial;
    first.dateTime = d.firstTime;
    LogContent second = first;
    second.dateTime = d.secondTime;
    second.number = 8;
    nodes.push_back({dir + "/" + d.stem + "0007.LOG", false, logFile(first)});
    nodes.push_back({dir + "/" + d.stem + "0008.LOG", false, logFile(second)});
  }
  return nodes;
}

std::vector<Node> without(std::vector<Node> nodes, const std::string& directory) {
  const std::string below = directory + "/";
  nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                             [&](const Node& n) {
                               return n.path == directory || n.path.rfind(below, 0) == 0;
                             }),
              nodes.end());
  return nodes;
}

std::string writeFatImage(const std::vector<Node>& nodes, const std::filesystem::path& image) {
  const FatFixtures::ToolRun made = FatFixtures::makeImage(image, 12, 2048);
  if (!made.ok()) return "mkfs.fat: " + made.errors;
  for (const Node& node : nodes) {
    const std::string dosPath = "::" + node.path.substr(node.path.find('/'));
    const FatFixtures::ToolRun run =
        node.directory
            ? FatFixtures::makeDir(image, dosPath)
            : FatFixtures::copyIn(image, std::string(node.content.begin(), node.content.end()),
                                  dosPath);
    if (!run.ok()) return dosPath + ": " + run.errors;
  }
  return {};
}

void addNodes(DeviceModel& model, const std::vector<Node>& nodes) {
  FileSystem& fs = model.fileSystem;
  for (const Node& node : nodes) {
    if (node.directory)
      fs.directories.insert(node.path);
    else
      fs.files[node.path] = node.content;
    fs.listingOrder[parentOf(node.path)].push_back(nameOf(node.path));
  }
}

}  // namespace NspEmu::Selka
