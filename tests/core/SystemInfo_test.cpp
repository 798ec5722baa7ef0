// Machine facts: the Linux source over fixture files, and the outputs
// left unchanged when nothing can be read.
#include <gtest/gtest.h>

#include "core/Log.h"
#include "platform/SystemInfo.h"
#include "platform/SystemInfo_fake.h"
#include "support/TempDir.h"

using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {

// Each test gives getSystemInfo or read() a source with known content and checks which outputs it
// fills. The source is installed through a raw pointer to a local object, so nullptr has to be put
// back before that object goes out of scope. The one-letter starting strings show whether an
// output was written.
TEST(SystemInfo, LinuxSourceReadsOsReleaseDmiAndCpuInfo) {
  TempDir dir;
  writeFile(dir / "os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian 12\"\n");
  writeFile(dir / "product_name", "Test Board 3000\n");
  writeFile(dir / "cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 2.00GHz\n\nprocessor\t: 1\n");
  auto source = Platform::createLinuxSystemInfoSource(
      {(dir / "os-release").string(), (dir / "product_name").string(), (dir / "cpuinfo").string()});
  Platform::setSystemInfoSourceForTesting(source.get());
  std::string model = "m", os = "o", cpu = "c";
  Holvine::getSystemInfo(model, os, cpu);
  Platform::setSystemInfoSourceForTesting(nullptr);
  EXPECT_EQ(model, "Test Board 3000");
  // VERSION_ID is taken rather than NAME or PRETTY_NAME, and its quotes are stripped: "12" in the
  // file becomes 12.
  EXPECT_EQ(os, "12");
  EXPECT_EQ(cpu, "Test CPU @ 2.00GHz");
}

TEST(SystemInfo, OutputsStayWhenNothingIsReadable) {
  Platform::FakeSystemInfoSource fake;
  fake.readable = false;
  Platform::setSystemInfoSourceForTesting(&fake);
  std::string model = "m", os = "o", cpu = "c";
  Holvine::getSystemInfo(model, os, cpu);
  EXPECT_EQ(model, "m");
  EXPECT_EQ(os, "o");
  EXPECT_EQ(cpu, "c");

  // The same strings are passed again. The fake now offers just an OS version, so os turns into 12
  // while model keeps its m: the outputs are filled independently.
  fake.readable = true;
  fake.reading.osVersion = "12";
  Holvine::getSystemInfo(model, os, cpu);
  Platform::setSystemInfoSourceForTesting(nullptr);
  EXPECT_EQ(os, "12");
  EXPECT_EQ(model, "m");
}

TEST(SystemInfo, MissingDmiFallsBackToTheMachineName) {
  TempDir dir;
  writeFile(dir / "os-release", "VERSION_ID=12\n");
  auto source = Platform::createLinuxSystemInfoSource(
      {(dir / "os-release").string(), (dir / "none").string(), (dir / "none").string()});
  Platform::SystemInfoReading reading;
  ASSERT_TRUE(source->read(reading));
  // The fallback text depends on the machine running the test, so it is checked for being
  // non-empty. The processor name has no such fallback.
  ASSERT_TRUE(reading.hardwareModel.has_value());
  EXPECT_FALSE(reading.hardwareModel->empty());
  EXPECT_FALSE(reading.processorName.has_value());
}

}  // namespace
