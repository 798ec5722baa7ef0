// The file system of an emulated file-system dive computer: its three log
// directories ("0:/skevlog", "0:/rndlogs", "0:/dives"), each holding the
// dive computer's counter file "FILECNT.DAT", a sub-directory and log
// files of encoded markup (roots "DeviceDebugLog", "RnDLog" and
// "DeviceLog", each with "Header.DateTime" and "Device.SerialNumber").
// The log files are written byte by byte from the message format's tables
// with the codec's test writer, never with the library's encoder. The
// same tree serves the in-memory emulator and FAT image files (8.3 names).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "NspDeviceModel.h"

namespace NspEmu::Selka {

// One log file's content. A log without a header leaves out both header
// values; without a time or serial it leaves out that value alone.
struct LogContent {
  std::string root = "DeviceLog";
  bool header = true;
  std::optional<std::string> dateTime = "2015-03-01T10:20:30";
  std::optional<std::string> serial = "1234";
  std::uint16_t number = 7;  // "Header.Number"
};

// The encoded log file: its definitions, then its values.
Bytes logFile(const LogContent& content);

// A file or directory of the tree, in the order the device made them.
struct Node {
  std::string path;  // "0:/dives/DIVE0007.LOG"
  bool directory = false;
  Bytes content;
};

// Directory, root element and file name stem of each log kind.
struct LogDirectory {
  const char* path;
  const char* root;
  const char* stem;
  const char* firstTime;   // of <stem>0007.LOG
  const char* secondTime;  // of <stem>0008.LOG
};
const std::vector<LogDirectory>& logDirectories();

// The three directories, each: "FILECNT.DAT", the sub-directory "OLD",
// then two logs <stem>0007.LOG and <stem>0008.LOG at the directory's
// times (the dives 2015-03-01T10:20:30 and 2015-03-02T11:00:00), all of
// the serial.
std::vector<Node> logTree(const std::string& serial = "1234");

// The nodes without the directory and everything below it.
std::vector<Node> without(std::vector<Node> nodes, const std::string& directory);

// Writes the nodes into a new FAT image file (FAT12 of 2 MiB made with
// mkfs.fat, the directories made with mmd and the files copied in with
// mcopy, in the order given, under their names on the device without the
// drive): empty when it was written, else what the tools said.
std::string writeFatImage(const std::vector<Node>& nodes, const std::filesystem::path& image);

// Puts the nodes into the model's file system, each directory listing its
// entries in the order given.
void addNodes(DeviceModel& model, const std::vector<Node>& nodes);

}  // namespace NspEmu::Selka
