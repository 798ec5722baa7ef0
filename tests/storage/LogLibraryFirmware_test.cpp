// The log library's firmware images: file and endpoint names, the version
// value, saving images with their checksum, the choice of the image to
// offer (a table of cases), images altered on disk, and names that try to
// leave the data directory.
#include <memory>

#include "SideRecordsTestSupport.h"
#include "storage/XPKVersionInternal.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using KTX::XPKVersionInternal;
using StorageTest::FaultyFiles;
using StorageTest::SideRecordsTest;
using TestSupport::readFile;
using TestSupport::writeFile;

constexpr const char kService[] = "https://h/api";  // endpoint "hapi"

// A test calls device() first, then save() for each image, then offered(). The steps fit together
// through shared values: device() gives S1 the model M and hardware H, save() stores under the
// same two unless told otherwise, and offered() asks for S1.
class FirmwareTest : public SideRecordsTest {
 protected:
  // Loads an index with device S1 of model M, hardware H and firmware
  // version (no descriptor record when empty).
  void device(const std::string& version) {
    // The version is pasted into the XML as it stands, so it must hold no markup characters. An
    // empty version drops the whole Descriptors element instead of writing an empty SwVersion.
    loadIndex("<Devices><Device><Serial>S1</Serial><Model>M</Model><HwVersion>H</HwVersion>" +
              (version.empty()
                   ? std::string()
                   : "<Descriptors><SwVersion>" + version + "</SwVersion></Descriptors>") +
              "</Device></Devices>");
  }
  bool save(const std::string& version, const std::string& bytes,
            const std::string& service = kService, const std::string& model = "M",
            const std::string& download = "") {
    // Without a download address the image is stored as fw-<version>.zip, the name that the
    // address checks in SelectionTable rebuild. An empty address therefore can't be tested through
    // this helper, since it is replaced by the default.
    return library.saveFirmware(
        service, model, "H", version, reinterpret_cast<const std::uint8_t*>(bytes.data()),
        static_cast<std::uint32_t>(bytes.size()),
        download.empty() ? "https://dl/fw/fw-" + version + ".zip" : download);
  }
  // The offered version, or "-" with the outputs checked untouched.
  std::string offered(const std::string& wanted = "", bool any = false,
                      const std::string& service = kService) {
    // Both outputs start with a marker, so a refusal that still writes to one of them shows up as
    // a failed check.
    std::string address = "unset", version = "unset";
    if (!library.isNewFirmwareAvailable(service, "S1", address, version, wanted, any)) {
      EXPECT_EQ(address, "unset");
      EXPECT_EQ(version, "unset");
      return "-";
    }
    // Set only when an image is offered. After "-" it still holds the address of an earlier call,
    // so read it only after a version came back.
    lastAddress = address;
    return version;
  }
  std::string lastAddress;
};

TEST(FirmwareNamesTest, ServiceAndFileNameTable) {
  const Holvine::LogLibrary& library = StorageTest::TestLibrary();
  const struct {
    const char* address;
    const char* endpoint;
  } services[] = {
      {"https://h/api", "hapi"},
      {"http://h:8080/", "h"},
      {"https://h.example:443", "h.example"},
      {"h", "h"},
      {":8080", "8080"},
      {"", ""},
      {"https://a/b/c/", "abc"},
      {"http://h:1:2/x", "h"},
  };
  for (const auto& s : services)
    EXPECT_EQ(library.resolveServiceFilename(s.address), s.endpoint) << s.address;

  const struct {
    const char* address;
    const char* name;
  } downloads[] = {
      {"https://dl/fw/fw-2.4.89.zip", "fw-2.4.89.zip"},
      {"https://dl/fw/fw-2.4.89.bin", ""},
      {"fw.zip", ""},  // no "/"
      {"C:\\dl\\fw.zip", "fw.zip"},
      {"https://dl/zip/", ""},
      {"https://dl/zip/..", ".."},  // not a name: saveFirmware falls back
  };
  for (const auto& d : downloads)
    EXPECT_EQ(library.resolveFirmwareFilename(d.address), d.name) << d.address;

  EXPECT_EQ(library.resolveLegacyFirmwareFilename("h", "Model", "HW", "2.4.89"),
            "h-Model-HW-2.4.89.xpk");
  // Only the absence of separators is checked, not what replaces them. Without separators the dots
  // are plain characters inside one longer name and can't climb to a parent directory.
  const std::string hostile =
      library.resolveLegacyFirmwareFilename("h", "..\\..\\evil", "a/b", "..");
  EXPECT_EQ(hostile.find('/'), std::string::npos) << hostile;
  EXPECT_EQ(hostile.find('\\'), std::string::npos) << hostile;
}

TEST(FirmwareNamesTest, VersionValueTable) {
  // The first number sits in the lowest byte, the second in the next and the third in the upper 16
  // bits: 300 is 0x012C, so 2.0.300 gives 0x012C0002. Text that can't be read or a number out of
  // range gives 0, the same value as 0.0.0, so a caller can't tell these apart.
  const struct {
    const char* text;
    std::uint32_t value;
  } cases[] = {
      {"1.2.3", 0x00030201u},
      {"2.0.300", 0x012C0002u},
      {"255.255.65535", 0xFFFFFFFFu},
      {"0.0.0", 0u},
      {"1.2", 0u},
      {"a.b.c", 0u},
      {"", 0u},
      {"1.2.x", 0u},
      {"1.2.65536", 0u},
      {"-1.2.3", 0u},
  };
  for (const auto& c : cases) EXPECT_EQ(XPKVersionInternal::fromString(c.text), c.value) << c.text;
  // Ordered by first, then second, then third number.
  const auto key = [](const char* text) {
    // Raw values must not be compared directly, because the third number would weigh most: 2.0.300
    // is 0x012C0002 and 2.1.0 is only 0x00000102. The order key puts the first number on top,
    // giving 0x0200012C and 0x02010000, which sort correctly.
    return XPKVersionInternal::orderKey(XPKVersionInternal::fromString(text));
  };
  EXPECT_EQ(key("1.2.3"), 0x01020003u);
  EXPECT_LT(key("2.0.30"), key("2.0.300"));
  EXPECT_LT(key("2.0.300"), key("2.1.0"));
  EXPECT_LT(key("2.255.65535"), key("3.0.0"));
}

TEST_F(FirmwareTest, SavedImageIsOneFileAndOneRecordPerSave) {
  device("1.0.0");
  ASSERT_TRUE(save("2.4.89", "abc", kService, "Model", "https://dl/fw/latest"));
  const fs::path file = data / "hapi-Model-H-2.4.89.xpk";  // no zip: the legacy name
  EXPECT_EQ(readFile(file), "abc");
  const pt::ptree record = savedIndex().get_child("Firmwares.Firmware");
  std::vector<std::string> keys;
  for (const auto& c : record) keys.push_back(c.first + "=" + c.second.data());
  // Comparing a list also fixes the order of the keys and rules out extra ones. The checksum is
  // the SHA-256 of the three bytes abc in upper-case hex.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "Model=Model", "HwVersion=H", "SwVersion=2.4.89",
                      "Filename=hapi-Model-H-2.4.89.xpk", "Endpoint=hapi",
                      "Sha256=BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"}));

  // Saving the same image again adds a second, equal record but writes to the same file, so the
  // records grow to two while the directory still lists one image.
  ASSERT_TRUE(save("2.4.89", "abc", kService, "Model", "https://dl/fw/latest"));
  const pt::ptree firmwares = savedIndex().get_child("Firmwares");
  ASSERT_EQ(firmwares.size(), 2u);
  EXPECT_EQ(firmwares.front().second, firmwares.back().second);
  EXPECT_EQ(listing(data), (std::vector<std::string>{"hapi-Model-H-2.4.89.xpk", "library.xml"}));

  pt::ptree info;
  EXPECT_TRUE(library.getFirmwareInfo(kService, "Model", "H", "2.4.89", info));
  EXPECT_EQ(info, record);
  // The lookup goes by endpoint and not by address: http and a trailing slash still resolve to
  // hapi, so the record saved under the https address is found.
  EXPECT_EQ(library.findFirmwareNode("http://h/api/", "Model", "H", "2.4.89") != nullptr, true);
  pt::ptree untouched;
  untouched.put("x", "y");
  // Each row differs from the saved image in exactly one field, and the call below the loop
  // differs only in the endpoint. A lookup that ignored one of the four would succeed here and
  // replace the marker in the tree.
  for (const auto& [model, hw, sw] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"Model", "H", "2.4.90"}, {"Other", "H", "2.4.89"}, {"Model", "H2", "2.4.89"}}) {
    EXPECT_FALSE(library.getFirmwareInfo(kService, model, hw, sw, untouched));
  }
  EXPECT_FALSE(library.getFirmwareInfo("https://other/api", "Model", "H", "2.4.89", untouched));
  EXPECT_EQ(untouched.get<std::string>("x"), "y");
  // An empty model counts as a wrong call and not as a plain miss: the result is null in both
  // cases, but here an error is logged too.
  EXPECT_EQ(library.findFirmwareNode(kService, "", "H", "2.4.89"), nullptr);
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::findFirmwareNode: bad params"));
}

TEST_F(FirmwareTest, SelectionTable) {
  struct Image {
    const char* version;
    const char* service;
  };
  // An empty current version means a device without descriptors, and "-" means that nothing is
  // offered. Without the flag an image must be newer than the device, unless a version is wanted:
  // 2.0.30 is then offered even to a device at 3.0.0. A wanted 9.0.0 that isn't stored still
  // yields the stored 2.0.30. The flag lifts the age rule but not the endpoint rule, nor the
  // refusal of versions whose value is 0.
  const struct {
    const char* what;
    const char* current;
    std::vector<Image> images;
    const char* wanted;
    bool any;
    const char* offered;
  } cases[] = {
      {"newest of two",
       "2.0.29",
       {{"2.0.30", kService}, {"2.0.300", kService}},
       "",
       false,
       "2.0.300"},
      {"newest first",
       "2.0.29",
       {{"2.0.300", kService}, {"2.0.30", kService}},
       "",
       false,
       "2.0.300"},
      {"older with the flag", "3.0.0", {{"2.9.0", kService}}, "", true, "2.9.0"},
      {"older without the flag", "3.0.0", {{"2.9.0", kService}}, "", false, "-"},
      {"same version", "2.0.29", {{"2.0.29", kService}}, "", false, "-"},
      {"same version with the flag", "2.0.29", {{"2.0.29", kService}}, "", true, "2.0.29"},
      {"wanted below the newest",
       "2.0.29",
       {{"2.0.30", kService}, {"2.0.300", kService}},
       "2.0.30",
       false,
       "2.0.30"},
      {"wanted older than the device", "3.0.0", {{"2.0.30", kService}}, "2.0.30", false, "2.0.30"},
      {"wanted above everything", "2.0.29", {{"2.0.30", kService}}, "9.0.0", false, "2.0.30"},
      {"another endpoint", "2.0.29", {{"2.0.400", "https://other/api"}}, "", false, "-"},
      {"another endpoint with the flag",
       "1.0.0",
       {{"2.0.400", "https://other/api"}},
       "",
       true,
       "-"},
      {"another endpoint beside",
       "2.0.29",
       {{"2.0.400", "https://other/api"}, {"2.0.30", kService}},
       "",
       false,
       "2.0.30"},
      {"0.0.0 never", "", {{"0.0.0", kService}}, "", true, "-"},
      {"device without descriptors", "", {{"1.0.0", kService}}, "", false, "1.0.0"},
      {"unreadable version never", "", {{"1.2", kService}}, "", true, "-"},
      {"nothing stored", "1.0.0", {}, "", true, "-"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Every case gets a directory of its own, set and created before device() runs, so that images
    // and records of one case can't be chosen in the next.
    data = dir / ("case" + std::to_string(n++));
    fs::create_directories(data);
    device(c.current);
    for (const auto& image : c.images)
      ASSERT_TRUE(save(image.version, std::string("image ") + image.version, image.service))
          << c.what;
    EXPECT_EQ(offered(c.wanted, c.any), c.offered) << c.what;
    if (std::string(c.offered) != "-") {
      EXPECT_EQ(lastAddress,
                "file://" + fs::absolute(data / ("fw-" + std::string(c.offered) + ".zip")).string())
          << c.what;
    }
  }

  // Another model, an empty service address, an unknown device.
  device("1.0.0");
  // The flag is set for these checks, so age can't be the reason for a refusal. The only image
  // stored since device() belongs to another model, and that alone must rule it out.
  ASSERT_TRUE(save("2.0.0", "x", kService, "Other"));
  EXPECT_EQ(offered("", true), "-");
  EXPECT_EQ(offered("", true, ""), "-");
  std::string address = "unset", version = "unset";
  EXPECT_FALSE(library.isNewFirmwareAvailable(kService, "S9", address, version, "", true));
  EXPECT_TRUE(
      log.has(LOG_LEVEL_ERROR, "LogLibrary::isNewFirmwareAvailable: node not found (serial: S9)"));
}

TEST_F(FirmwareTest, ImageAlteredOnDiskIsNotOffered) {
  device("2.0.0");
  ASSERT_TRUE(save("2.0.30", "older image"));
  ASSERT_TRUE(save("2.0.300", "newer image"));
  EXPECT_EQ(offered(), "2.0.300");

  writeFile(data / "fw-2.0.300.zip", "newer imagE");  // same size, one byte changed
  EXPECT_EQ(offered(), "2.0.30");                     // the intact older one
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "does not match its checksum"));
  // An emptied file and then a directory under the image's name must be refused like altered
  // bytes. The newer image is still damaged, so nothing is left to offer.
  writeFile(data / "fw-2.0.30.zip", "");
  EXPECT_EQ(offered(), "-");
  fs::remove(data / "fw-2.0.30.zip");
  fs::create_directory(data / "fw-2.0.30.zip");
  EXPECT_EQ(offered(), "-");

  // Saved again, the newest record of that file is offered.
  ASSERT_TRUE(save("2.0.300", "fresh download"));
  EXPECT_EQ(offered(), "2.0.300");

  // A record without a checksum, or naming a file outside, is never offered.
  writeFile(data / "plain.zip", "x");
  writeFile(dir / "outside.zip", "x");
  // The checksum given for outside.zip is the right one for its single byte x, so only its path
  // can be the reason to refuse it. The third record has no SwVersion and must be logged and
  // passed over without ending the search.
  loadIndex(
      "<Devices><Device><Serial>S1</Serial><Model>M</Model><HwVersion>H</HwVersion></Device>"
      "</Devices><Firmwares>"
      "<Firmware><Model>M</Model><HwVersion>H</HwVersion><SwVersion>5.0.0</SwVersion>"
      "<Filename>plain.zip</Filename><Endpoint>hapi</Endpoint></Firmware>"
      "<Firmware><Model>M</Model><HwVersion>H</HwVersion><SwVersion>6.0.0</SwVersion>"
      "<Filename>../outside.zip</Filename><Endpoint>hapi</Endpoint>"
      "<Sha256>2D711642B726B04401627CA9FBAC32F5C8530FB1903CC4DB02258717921A4881</Sha256>"
      "</Firmware>"
      "<Firmware><Model>M</Model><HwVersion>H</HwVersion><Filename>x</Filename>"
      "<Endpoint>hapi</Endpoint></Firmware>"
      "</Firmwares>");
  EXPECT_EQ(offered("", true), "-");
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "firmware record without SwVersion"));
}

TEST_F(FirmwareTest, NamesThatTryToLeaveTheDataDirectoryStayInIt) {
  device("1.0.0");
  // The bad part comes from the download name, the model or the version in turn. In the last row
  // the empty address makes save() use fw-2.0.4.zip, so the odd model reaches only the record and
  // not the file name.
  const struct {
    const char* model;
    const char* version;
    const char* download;
  } cases[] = {
      {"M", "2.0.0", "https://dl/zip/.."},
      {"..\\..\\evil", "2.0.1", "https://dl/fw/latest"},
      {"M", "..\\..\\2.0.2", "https://dl/fw/latest"},
      {"M", "2.0.3", "https:\\\\dl\\..\\..\\fw.zip"},
      {"a/../../b", "2.0.4", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(save(c.version, "x", kService, c.model, c.download)) << c.model;
    pt::ptree info;
    // The record must still be found by the model and version exactly as given. Only the Filename
    // has its separators taken out.
    ASSERT_TRUE(library.getFirmwareInfo(kService, c.model, "H", c.version, info));
    const std::string name = info.get<std::string>("Filename");
    EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
  }
  // The listing is of the parent of the data directory, so a file written one level up would
  // appear beside data.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"data"}));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "download name '..' is no file name, legacy name used"));
}

TEST_F(FirmwareTest, FailedWriteRecordsNothing) {
  device("1.0.0");
  auto files = std::make_shared<FaultyFiles>();
  files->failWrite = true;
  library.setFiles(files);
  EXPECT_FALSE(save("2.0.0", "x"));
  // Back to the real file system before the checks. The image is written before its record, so a
  // failed write must leave the index without any Firmwares element, not with a record that points
  // to a missing file.
  library.setFiles(nullptr);
  EXPECT_FALSE(savedIndex().get_child_optional("Firmwares"));
  EXPECT_FALSE(fs::exists(data / "fw-2.0.0.zip"));
  EXPECT_TRUE(log.has(LOG_LEVEL_ERROR, "LogLibrary::saveFirmware: failed to write"));
  EXPECT_EQ(offered("", true), "-");
}

}  // namespace
