// The real file system under durable writes, with one step that fails on
// request and a record of the steps tried; shared by the tests of every
// user of durable writes.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/DurableFiles.h"

namespace CommonTest {

class FaultyDurableFiles : public Util::DurableFiles {
 public:
  // The steps of a durable write, in order. TornWrite leaves half of the
  // content in the temporary file, as a full disk or a failed flush would.
  enum class Step { None, Create, TornWrite, Rename, SyncDirectory };

  Step fail = Step::None;
  std::vector<std::string> steps;  // "write <name>", "rename <name>", "sync", "remove <name>"

  void writeFile(const std::filesystem::path& file, const std::string& content) override {
    steps.push_back("write " + file.filename().string());
    if (fail == Step::Create)
      throw std::system_error(std::make_error_code(std::errc::permission_denied), "create");
    if (fail == Step::TornWrite) {
      Util::DurableFiles::writeFile(file, content.substr(0, content.size() / 2));
      throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "write");
    }
    Util::DurableFiles::writeFile(file, content);
  }
  void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
    steps.push_back("rename " + to.filename().string());
    if (fail == Step::Rename)
      throw std::filesystem::filesystem_error("rename", from, to,
                                              std::make_error_code(std::errc::io_error));
    Util::DurableFiles::replaceFile(from, to);
  }
  void syncDirectory(const std::filesystem::path& directory) override {
    steps.push_back("sync");
    if (fail == Step::SyncDirectory)
      throw std::system_error(std::make_error_code(std::errc::io_error), "sync");
    Util::DurableFiles::syncDirectory(directory);
  }
  bool removeFile(const std::filesystem::path& file) override {
    steps.push_back("remove " + file.filename().string());
    return Util::DurableFiles::removeFile(file);
  }
};

}  // namespace CommonTest
