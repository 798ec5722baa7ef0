// libHolvineWrapper.so loaded the way the desktop application loads it:
// dlopen, exports resolved by name, start-up failures caught as
// std::exception.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <clocale>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "HolvineApi.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using TestSupport::TempDir;

namespace {

using InitMacFn = decltype(&init_Mac);

class SharedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = dlopen(HOLVINE_WRAPPER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    initMac = reinterpret_cast<InitMacFn>(dlsym(handle, "init_Mac"));
    deinitFn = reinterpret_cast<void (*)()>(dlsym(handle, "deinit"));
    ASSERT_NE(initMac, nullptr);
    ASSERT_NE(deinitFn, nullptr);
    config = dir / "config";
    fs::create_directories(config);
    for (const char* f : {"Devices.xml", "ServiceAdapter.xml", "HolvineSettings.xml"})
      fs::copy_file(TestSupport::sourceDir() / "config" / f, config / f);
  }
  void TearDown() override {
    if (deinitFn) deinitFn();
  }
  // The message of what init_Mac threw; empty when it did not throw.
  std::string startUp(const fs::path& data) {
    try {
      initMac(data.c_str(), config.c_str(), "host.log", nullptr, nullptr, nullptr, nullptr,
              nullptr);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  TempDir dir;
  fs::path config;
  void* handle = nullptr;
  InitMacFn initMac = nullptr;
  void (*deinitFn)() = nullptr;
};

TEST_F(SharedLibraryTest, VersionAndClearLogMemoryWorkBeforeStartUp) {
  auto version = reinterpret_cast<void (*)(char*)>(dlsym(handle, "getHolvineVersion"));
  auto clear = reinterpret_cast<bool (*)()>(dlsym(handle, "clearLogMemory"));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(clear, nullptr);
  char buffer[18] = {};
  version(buffer);
  EXPECT_STREQ(buffer, "2.25.0");
  EXPECT_TRUE(clear());
}

TEST_F(SharedLibraryTest, StartUpCreatesNestedDataDirectoryAndHostLog) {
  const fs::path data = dir / "a" / "b" / "data";
  EXPECT_EQ(startUp(data), "");
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_TRUE(fs::exists(data / "host.log"));
  deinitFn();
  deinitFn();  // a second deinit does nothing
}

// The threads of this process now.
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(SharedLibraryTest, StartUpRunsTheDiscoveryWorkerUntilDeinit) {
  // A sanitizer starts a helper thread of its own with the first thread
  // the program makes; make it come before the count.
  std::thread([] {}).join();
  const std::size_t before = threadCount();
  ASSERT_EQ(startUp(dir / "data"), "");
  EXPECT_EQ(threadCount(), before + 1);  // the device manager's worker
  deinitFn();
  // Joined; the kernel lets go of an ended thread a moment after the join.
  EXPECT_TRUE(TestSupport::eventually([&] { return threadCount() == before; }));
}

TEST_F(SharedLibraryTest, MissingConfigurationFilesStopTheStartUp) {
  fs::remove(config / "ServiceAdapter.xml");
  EXPECT_EQ(startUp(dir / "data"), "ServiceAdapter.xml file is missing.");
  fs::copy_file(TestSupport::sourceDir() / "config" / "ServiceAdapter.xml",
                config / "ServiceAdapter.xml");
  fs::remove(config / "Devices.xml");
  EXPECT_EQ(startUp(dir / "data"), "Devices.xml file is missing.");
}

TEST_F(SharedLibraryTest, NonAsciiDirectoryUnderTheCLocale) {
  setenv("LC_ALL", "C", 1);
  const fs::path data = dir / "Tauchg\xc3\xa4nge";
  EXPECT_EQ(startUp(data), "");
  std::setlocale(LC_ALL, "C");
  unsetenv("LC_ALL");
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_TRUE(fs::exists(data / "host.log"));
}

}  // namespace
