// Binary area converters: fill one of the named, fixed-size data areas a
// watch describes under "zml.BinaryDataAreas" of its settings tree from a
// host tree.
//
// "Apps" (BinaryAreaAppsConverter; S bytes, zero where nothing is written,
// little-endian):
//   0  application count N (16 bits)   2  checksum of bytes 0-1   3  0
//   4  N + 1 offsets (32 bits): where entry i begins; the last is the end
//   8 + 4N  the entries: type code, activity id, checksum of the data
//      bytes, the name (29 bytes, zero-padded), then the data bytes
// A host application has "type" ("generic" 0, "guidance" 1; others 0),
// "activityid" (0-255; 1 when absent or not such a number), "name" and
// "binarydata", whose children's texts are the bytes (0 to 255).
//
// "CustomModes" (BinaryAreaCustomModesConverter): the custom-mode
// converter's sport mode image of the host tree.
//
// A converter lives on its owner's stack for one write and caches only the
// area's size. Runs on the caller's thread.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <map>
#include <string>

class NspEndDevice;

namespace Tessarine {

class BinaryAreaConverter {
 public:
  using ptree = boost::property_tree::ptree;

  // The area list is the tree's "zml.BinaryDataAreas" (empty when
  // missing); the size is looked up there.
  BinaryAreaConverter(const ptree& settings, const std::string& name);
  // The size given (0: not known).
  BinaryAreaConverter(std::uint32_t size, const std::string& name);
  virtual ~BinaryAreaConverter();

  // The area's size S: the one given, else the "Size" of the last
  // "BinaryDataArea" whose "Name" is getAreaName() (0 when none, or not a
  // number), kept for later calls.
  std::uint32_t getAreaStoreSize();
  // The checksum of the watch's images (AreaChecksum.h).
  std::uint8_t lrcChkSize32Sum(const std::uint8_t* bytes, std::uint32_t count) const;

  // Fills buffer (at least getAreaStoreSize() bytes) and sets length to
  // the bytes used; false, with an ERROR line "[name] ...", when the area
  // cannot hold the image or the tree cannot be converted (the buffer must
  // then not be sent).
  virtual bool convert(const ptree& tree, std::uint8_t* buffer, std::uint32_t& length) = 0;
  virtual std::string getAreaName() const = 0;

 protected:
  std::string mName;
  std::uint32_t mAreaSize = 0;
  ptree mAreas;
};

class BinaryAreaAppsConverter : public BinaryAreaConverter {
 public:
  BinaryAreaAppsConverter(std::uint32_t size, const std::string& name);

  // The type code of a type name, 0 when unknown.
  std::uint8_t typeMapping(const std::string& type) const;
  // Whether names are cut on UTF-8 character boundaries (a watch that
  // reads its texts as UTF-8); off unless set.
  void setUtf8Names(bool utf8) { mUtf8 = utf8; }

  bool convert(const ptree& tree, std::uint8_t* buffer, std::uint32_t& length) override;
  std::string getAreaName() const override { return "Apps"; }

 private:
  std::map<std::string, std::uint8_t> mTypeMap;
  bool mUtf8 = false;
};

class BinaryAreaCustomModesConverter : public BinaryAreaConverter {
 public:
  // device (not owned) gives the custom-mode converter the model and
  // version.
  BinaryAreaCustomModesConverter(std::uint32_t size, const std::string& name,
                                 NspEndDevice* device);

  bool convert(const ptree& tree, std::uint8_t* buffer, std::uint32_t& length) override;
  std::string getAreaName() const override { return "CustomModes"; }

 private:
  NspEndDevice* mDevice;
};

}  // namespace Tessarine
