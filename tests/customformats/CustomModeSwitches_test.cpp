// Tests of the two process-wide debugging switches of the custom-mode
// converter. They are never cleared once set, so they live in a program of
// their own; every test runs in a fresh temporary working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CustomModeFixtures.h"
#include "customformats/QuarnelCustomModeConverter.h"

namespace {

using namespace CustomModeFixtures;
using Tessarine::Quarnel::QuarnelCustomModeConverter;
namespace fs = std::filesystem;

class CustomModeSwitchTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/custommode-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDirectory = pattern;
    mPrevious = fs::current_path();
    fs::current_path(mDirectory);
  }
  void TearDown() override {
    fs::current_path(mPrevious);
    fs::remove_all(mDirectory);
  }
  fs::path mDirectory;
  fs::path mPrevious;
  std::unique_ptr<TestWatch> device = watch("Plenn", {1, 0, 0}, "");
  const ptree host = fromXml(
      "<custom_modes><custom_mode><settings><name>Run</name></settings><displays><display>"
      "<type>4</type><row1>8</row1></display></displays></custom_mode></custom_modes>");
};

TEST_F(CustomModeSwitchTest, HardviewFileWithTheSwitch) {
  QuarnelCustomModeConverter converter(device.get(), "");
  ASSERT_TRUE(converter.convertTreeToDevice(host));
  EXPECT_FALSE(fs::exists(mDirectory / "hardview.xml"));

  Tessarine::Quarnel::activateExportHardview();
  EXPECT_TRUE(Tessarine::Quarnel::exportHardviewXml.load());
  ASSERT_TRUE(converter.convertTreeToDevice(host));
  std::ifstream file(mDirectory / "hardview.xml");
  ASSERT_TRUE(file);
  std::stringstream text;
  text << file.rdbuf();
  const std::string content = text.str();
  EXPECT_EQ(content.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << content;
  EXPECT_NE(content.find("\n<DEVICE_CUSTOM>\n\t<EXERCISE_MODES>\n"), std::string::npos) << content;
  EXPECT_NE(content.find(
                "\n\t\t\t<EXERCISE_MODES_SETTING>BXML_STRING_16:&quot;Run&quot;; 0; 0; 2; 1; 1; 0; "
                "0; 0; 0; 0; 0;</EXERCISE_MODES_SETTING>"),
            std::string::npos)
      << content;
  // The image itself is the same as without the switch.
  const Bytes image(converter.image(), converter.image() + converter.imageLength());
  QuarnelCustomModeConverter second(device.get(), "");
  ASSERT_TRUE(second.convertTreeToDevice(host));
  EXPECT_EQ(Bytes(second.image(), second.image() + second.imageLength()), image);

  // A file that cannot be opened is skipped; the conversion still succeeds.
  fs::remove(mDirectory / "hardview.xml");
  fs::create_directory(mDirectory / "hardview.xml");
  EXPECT_TRUE(second.convertTreeToDevice(host));
}

TEST_F(CustomModeSwitchTest, DeveloperDisplayComesFirst) {
  Tessarine::Quarnel::activateDeveloperDebugDisplays();
  EXPECT_TRUE(Tessarine::Quarnel::addDeveloperDebugDisplays.load());
  QuarnelCustomModeConverter converter(device.get(), "");
  ASSERT_TRUE(converter.convertTreeToDevice(host));
  const ptree& displays = converter.deviceTree().get_child(
      "DEVICE_CUSTOM.EXERCISE_MODES.EXERCISE_MODES_MODE.EXERCISE_MODES_DISPLAYS");
  ASSERT_GE(displays.size(), 2u);
  ptree first;
  first.push_back({"EXERCISE_MODES_DISPLAY", displays.front().second});
  const ptree& setting = displays.front().second.get_child("EXERCISE_MODES_DISP_SETTING");
  EXPECT_EQ(setting.front().second.get<std::string>("VALUE"), "512");
  EXPECT_EQ(std::next(displays.begin())
                ->second.get<std::string>("EXERCISE_MODES_DISP_SETTING.DATA.VALUE"),
            "262");
  // Read back, the developer display is not one of the host's.
  ptree back;
  std::vector<std::uint8_t> buffer(QuarnelCustomModeConverter::kImageSize, 0);
  std::copy(converter.image(), converter.image() + converter.imageLength(), buffer.begin());
  EXPECT_FALSE(converter.convertDeviceToTree(buffer.data(), back));  // no sport modes
  EXPECT_EQ(back.get_child("custom_modes.custom_mode.displays").size(), 1u);
}

}  // namespace
