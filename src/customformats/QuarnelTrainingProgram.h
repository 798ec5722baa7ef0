// QuarnelTrainingProgram: the training-program image of the first GPS
// watch family, built from the host tree's plan ("zml.Plans") when the
// object is constructed. Build-only: nothing reads an image back.
//
// Image (image size bytes, 0xFF where not written; little-endian):
//   0  date of the first record: year (16 bits), month, day
//   4  heart-rate zones Moderate, Hard, VeryHard, Maximal in percent
//   8  record count (16 bits)       10  FF FF
//   12 + 40k  record k: day offset from the first record, 0, activity id
//      (16 bits), id (32), distance (32), duration in minutes (16),
//      intensity (0 Easy ... 4 Maximal), FF, name (at most 23 bytes,
//      zero-filled to 24)
// The owner writes the 12-byte header alone when the plan is empty, the
// whole image otherwise. One object per build, on one thread.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>

#include "device/StructMap.h"

class QuarnelTrainingProgram {
 public:
  using ptree = boost::property_tree::ptree;

  static constexpr std::uint32_t kDefaultLocation = 4096;
  static constexpr std::uint32_t kDefaultImageSize = 3072;
  static constexpr std::uint32_t kRecordSize = 40;
  static constexpr std::uint32_t kNameSize = 23;

  // Record fields from a plan item; header zone bytes from the host tree.
  static const Tessarine::Serialization::StructMap trainingProgItemMap[];
  static const Tessarine::Serialization::StructMap trainingProgHeadMap[];

  // Builds the image at once (location 4096 and 3072 bytes unless given).
  // A plan item without "Date" or "Intensity", without both
  // "Activity.LocalizedName" and "Activity.ID", with an "Activity.ID" that
  // is no unsigned 16-bit number, or with a date text the date library
  // cannot read throws the property tree's or the date library's error.
  // Items more than 255 days after (or any day before) the first one
  // would land on a wrong date: each is skipped with an ERROR line. Items
  // beyond the image's room are dropped with an ERROR line each.
  explicit QuarnelTrainingProgram(const ptree& hostTree);
  QuarnelTrainingProgram(const ptree& hostTree, std::uint32_t location, std::uint32_t imageSize);
  ~QuarnelTrainingProgram();
  QuarnelTrainingProgram(const QuarnelTrainingProgram&) = delete;
  QuarnelTrainingProgram& operator=(const QuarnelTrainingProgram&) = delete;

  static constexpr std::uint32_t headerSize() { return 12; }

  // The image (imageSize() bytes), or null when the build stopped early
  // (no "zml.Plans", or an image size below the header's).
  const std::uint8_t* image() const { return mImage.get(); }
  // Whether the build completed.
  bool isValid() const { return mValid; }
  // Whether the plan had no item.
  bool isEmpty() const { return mEmpty; }
  std::uint32_t location() const { return mLocation; }
  std::uint32_t imageSize() const { return mImageSize; }

 private:
  void convert(const ptree& hostTree);

  std::unique_ptr<std::uint8_t[]> mImage;
  bool mValid = false;
  bool mEmpty = true;
  std::uint32_t mLocation = kDefaultLocation;
  std::uint32_t mImageSize = kDefaultImageSize;
};
