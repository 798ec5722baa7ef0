// What a data directory holds beside the log library's index, and what
// the index on disk lists: the two sides that must agree after every
// store, for the tests of the library and of the downloads into it.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <set>
#include <string>

#include "LogLibraryTestSupport.h"

namespace StorageTest {

// The names of the files in the data directory but the index.
inline std::set<std::string> filesBesideIndex(const std::filesystem::path& data) {
  std::set<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(data))
    if (item.path().filename() != Holvine::LogLibrary::kIndexFileName)
      names.insert(item.path().filename().string());
  return names;
}

// The "Filename" of the "Log" entries of a device's logs tree.
inline std::set<std::string> fileNames(const boost::property_tree::ptree& logs) {
  std::set<std::string> names;
  for (const auto& [key, entry] : logs)
    if (key == "Log") names.insert(entry.get<std::string>("Filename", ""));
  return names;
}

// The files the device's entries in the index on disk name (read by a
// library of its own).
inline std::set<std::string> indexedFiles(const std::filesystem::path& data,
                                          const std::string& serial) {
  TestLibrary reread;
  reread.load(data);
  return fileNames(reread.getDeviceLogs(serial));
}

}  // namespace StorageTest
