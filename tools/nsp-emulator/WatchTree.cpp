// The emulated third-generation watch's markup tree and its fixture.
#include "WatchTree.h"

#include <cstring>
#include <vector>

#include "MessageWriter.h"
#include "ZmlFixtures.h"

namespace NspEmu {

namespace {

using VexaTestKit::MessageWriter;

constexpr std::size_t kHeaderSize = 8;

struct Chunk {
  std::uint16_t id;
  Bytes payload;
};

// The chunks of a message, read from the format's table (id byte, 0xFF
// and a 16-bit id; size byte, 0xFF and a 32-bit size); reading stops at
// the end marker or where a chunk would run past the message.
std::vector<Chunk> chunksOf(const Bytes& m) {
  std::vector<Chunk> out;
  std::size_t p = kHeaderSize;
  while (p + 2 <= m.size()) {
    std::uint32_t id = m[p++];
    if (id == 0xFF) {
      if (p + 2 > m.size()) break;
      id = le16(&m[p]);
      p += 2;
    }
    if (p >= m.size()) break;
    std::uint64_t size = m[p++];
    if (size == 0xFF) {
      if (p + 4 > m.size()) break;
      size = le32(&m[p]);
      p += 4;
    }
    if (id == 0 && size == 0) break;
    if (size > m.size() - p) break;
    out.push_back({static_cast<std::uint16_t>(id), Bytes(m.begin() + p, m.begin() + p + size)});
    p += size;
  }
  return out;
}

std::string textOf(const Bytes& payload) {
  const char* text = reinterpret_cast<const char*>(payload.data());
  return std::string(text, strnlen(text, payload.size()));
}

bool under(const std::string& path, const std::string& asked) {
  return path == asked || (path.size() > asked.size() && path.compare(0, asked.size(), asked) == 0 &&
                           path[asked.size()] == '.');
}

const std::pair<std::uint16_t, const char*> kTreePaths[] = {
    {30, "zml.DeviceSettings.Status"},
    {31, "zml.DeviceSettings.Status.Timestamp"},
    {32, "zml.DeviceSettings.Status.IsKvSynced"},
    {33, "zml.Navigation.PointsOfInterest.Status"},
    {34, "zml.Navigation.PointsOfInterest.Status.Timestamp"},
    {35, "zml.Navigation.PointsOfInterest.Status.IsKvSynced"},
    {36, "zml.DeviceLogBook.Summary.UnsyncedKvLogCount"},
    {37, "zml.DeviceSettings.Personal.KestrovaCredentials"},
    {38, "zml.DeviceSettings.Personal.KestrovaCredentials.UserName"},
    {39, "zml.DeviceSettings.Personal.KestrovaCredentials.UserKey"},
};

}  // namespace

std::optional<Bytes> watchTreeAnswer(const WatchApp& watch, const Bytes& query) {
  if (watch.treePaths.empty()) return std::nullopt;
  bool named = false;
  MessageWriter answer("0113");
  for (const Chunk& chunk : chunksOf(query)) {
    const auto asked = watch.treePaths.find(chunk.id);
    if (asked == watch.treePaths.end()) continue;
    named = true;
    for (const auto& [id, path] : watch.treePaths) {
      const auto leaf = watch.tree.find(path);
      if (leaf != watch.tree.end() && under(path, asked->second))
        answer.chunk(id, VexaTestKit::cstr(leaf->second));
    }
  }
  if (!named) return std::nullopt;
  answer.end();
  return answer.bytes();
}

bool keepWatchTreeSet(WatchApp& watch, const Bytes& message) {
  bool kept = false;
  for (const Chunk& chunk : chunksOf(message)) {
    const auto path = watch.treePaths.find(chunk.id);
    if (path == watch.treePaths.end()) continue;
    watch.tree[path->second] = textOf(chunk.payload);
    kept = true;
  }
  return kept;
}

Bytes syncStateDescriptorImage() {
  MessageWriter m("0113");
  m.definition(1, {"<PTH>zml.DeviceSettings.General.Depth", "<FRM>uint8"})
      .definition(2, {"<PTH>zml.DeviceSettings.General.Interval", "<FRM>uint16"})
      .definition(3, {"<PTH>zml.DeviceSettings.Display.Contrast", "<FRM>uint8"})
      .definition(7, {"<PTH>zml.DeviceHistory.Dives", "<FRM>uint16"})
      .definition(8, {"<PTH>zml.DeviceHistory.MaxDepth", "<FRM>uint16"})
      .definition(9, {"<PTH>zml.DeviceHistory", "<FRM>utf8"});
  for (const auto& [id, path] : kTreePaths)
    m.definition(id, {std::string("<PTH>") + path, "<FRM>utf8"});
  m.definition(40, {"<PTH>zml+BinaryDataArea.Name", "<FRM>utf8"})
      .definition(41, {"<PTH>zml.BinaryDataArea.Address", "<FRM>uint32"})
      .definition(42, {"<PTH>zml.BinaryDataArea.Size", "<FRM>uint32"})
      .definition(43, {"<PTH>zml.BinaryDataArea.Checksum", "<FRM>utf8"})
      .definition(44, {"<GRP>40,41,42,43"})
      .end();
  return m.bytes();
}

Bytes syncAreaList(const std::vector<BinaryAreaEntry>& areas) {
  MessageWriter m("0113");
  for (const BinaryAreaEntry& area : areas)
    m.chunk(44, VexaTestKit::cat({VexaTestKit::cstr(area.name), VexaTestKit::le32(area.address),
                                  VexaTestKit::le32(area.size), VexaTestKit::cstr(area.checksum)}));
  m.end();
  return m.bytes();
}

void addPivraSyncTree(DeviceModel& model, const std::vector<BinaryAreaEntry>& areas) {
  model.blocks.descriptors = syncStateDescriptorImage();
  model.blocks.settings = zmlSettingsBlock();
  model.blocks.binaryAreas = syncAreaList(areas);
  model.watch.treePaths.clear();
  for (const auto& [id, path] : kTreePaths) model.watch.treePaths[id] = path;
}

}  // namespace NspEmu
