// Writes the seed inputs of the exercise log fuzz target (a flag byte and a
// stored slice or a memory image, as the target reads them) into the folder
// given on the command line. Run by hand when the seeds are to be made again.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "devlogs/EpisodicFixture.h"
#include "devlogs/ExerciseFixture.h"
#include "devlogs/PMemImageBuilder.h"

namespace {

using namespace ExerciseFixture;

void save(const std::string& dir, const std::string& name, std::uint8_t flags, const Bytes& body) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.put(static_cast<char>(flags));
  out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

Bytes image(const std::vector<std::vector<Bytes>>& slices, bool open) {
  std::uint32_t size = 64;
  for (const auto& entries : slices) size += PMemFixture::sliceBytes(entries);
  PMemFixture::ImageBuilder builder(18 + size, 0, size, 0);
  std::vector<PMemFixture::SliceSpec> specs;
  for (const auto& entries : slices) specs.push_back({entries});
  builder.putRing(18, specs, open);
  return builder.image();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: exercise_seed_corpus <folder>\n";
    return 2;
  }
  const std::string dir = argv[1];
  HeaderFields header;
  header.poolLengthValue = 25;
  header.poolLengthUnit = 1;
  StandardValues values;
  values.timeMs = 131071000;
  PeriodicRecord rules(13);
  rules.put(0, 4, 1234).put(4, 4, 0x80000000u).put(8, 1, 7);
  const std::vector<Descriptor> ruleDescriptors = {
      {100, 0, 4}, {106, 4, 4}, {42, 8, 1}, {40, 9, 4}, {6, 0xFFF0, 4}};
  save(
      dir, "slice-v201", 3,
      storedSlice({headerBlock(header, HeaderLayout::V180), descriptorsBlock(standardDescriptors()),
                   standardPeriodicBlock(values), standardPeriodicBlock({})}));
  save(dir, "slice-v20-zml-json", 2 | 4 | 8,
       storedSlice({headerBlock(header, HeaderLayout::V128), descriptorsBlock(ruleDescriptors),
                    rules.block(), Bytes{3, 1, 2, 3}, Bytes{9}}));
  save(dir, "slice-v10-cut", 1,
       storedSlice({headerBlock(header, HeaderLayout::V70),
                    descriptorsBlock(standardDescriptors(), 12), standardPeriodicBlock(values)},
                   false));
  save(dir, "slice-short-header", 2, storedSlice({Bytes(40, 1), Bytes{1, 0xE8, 0x07}}));
  save(dir, "image-two-logs", 2 | 16,
       image({{headerBlock(header, HeaderLayout::V128), descriptorsBlock(standardDescriptors()),
               standardPeriodicBlock(values)},
              {headerBlock({}, HeaderLayout::V128)}},
             false));
  save(dir, "image-open-json", 3 | 4 | 16 | 32,
       image({{headerBlock(header, HeaderLayout::V180)}, {descriptorsBlock(standardDescriptors())}},
             true));
  // Every episodic record kind, after a periodic sample, in both layouts and
  // kinds; then the same kinds each cut by one byte.
  std::vector<Bytes> episodic = {headerBlock(header, HeaderLayout::V128),
                                 descriptorsBlock(standardDescriptors()),
                                 standardPeriodicBlock(values)};
  std::vector<Bytes> cut;
  for (const Bytes& block : everyEpisodicKind()) {
    episodic.push_back(block);
    if (block.size() > 6) cut.push_back(Bytes(block.begin(), block.end() - 1));
  }
  save(dir, "slice-episodic", 2, storedSlice(episodic));
  save(dir, "slice-episodic-zml-json", 2 | 4 | 8, storedSlice(episodic));
  save(dir, "slice-episodic-cut", 3, storedSlice(cut));
  save(dir, "image-episodic", 2 | 16, image({episodic}, false));
  return 0;
}
