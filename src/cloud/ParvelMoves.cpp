// The gateway client's moves upload: each log-book entry not yet uploaded
// goes as its file or as JSON carrying the file gzip-compressed in Base64;
// an upload the gateway accepts for later is polled, within a bound, until
// its state is known; outcomes go into the entries and the log library.
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <thread>

#include "cloud/ParvelService.h"
#include "common/Codecs.h"
#include "common/FileUtil.h"
#include "common/StringUtil.h"
#include "core/Log.h"
#include "sync/JSONAdapter.h"

namespace Ombrel {

namespace fs = std::filesystem;

namespace {

// Where the Base64 text goes in the body the writer makes with an empty
// "bin": the move object is the body's last member and keys are written
// as they are, so this text appears once, structurally.
constexpr std::string_view kBinSlot = "\"move\":{\"bin\":\"";
// Base64 lines of the content: 72 characters, 54 bytes each; groups of
// whole lines encode to the same text as the whole content at once.
constexpr std::size_t kLineLength = 72;
constexpr std::size_t kGroupBytes = 54 * 1024;

// The '/' symbols (sextets of value 63) of the Base64 text of the bytes.
std::size_t slashesOf(std::string_view bytes) {
  std::size_t count = 0;
  const auto add = [&count](std::uint32_t group, int sextets) {
    for (int k = 0; k < sextets; ++k) count += ((group >> (18 - 6 * k)) & 63u) == 63u;
  };
  std::size_t i = 0;
  const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  for (; i + 3 <= bytes.size(); i += 3)
    add(static_cast<std::uint32_t>(byte(i)) << 16 | byte(i + 1) << 8 | byte(i + 2), 4);
  if (bytes.size() - i == 1) add(static_cast<std::uint32_t>(byte(i)) << 16, 2);
  if (bytes.size() - i == 2) add(static_cast<std::uint32_t>(byte(i)) << 16 | byte(i + 1) << 8, 3);
  return count;
}

// Whether path lies inside (below) the folder, component by component.
bool isInside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

// Frees the buffer of Util::readFileToBuffer.
struct FileBuffer {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  ~FileBuffer() { delete[] bytes; }
  void release() {
    delete[] bytes;
    bytes = nullptr;
    size = 0;
  }
};

}  // namespace

ParvelService::AcceptedRequest ParvelService::readAcceptedRequest(const std::string& answer) {
  const Tree tree = JSONAdapter::deserializeToPtree(answer, false);
  AcceptedRequest accepted;
  accepted.url = tree.get<std::string>("URL");
  accepted.etc = tree.get<std::int64_t>("ETC");
  return accepted;
}

int ParvelService::readRequestState(const std::string& answer) {
  return JSONAdapter::deserializeToPtree(answer, false).get<int>("KV_HTTP_Status");
}

std::string ParvelService::compressMove(std::string_view bytes) {
  return Util::Gzip::compress(bytes);
}

std::string ParvelService::moveJsonBody(const std::string& model, const std::string& swVersion,
                                        const std::string& hwVersion, std::string_view compressed,
                                        std::size_t length) {
  Tree tree;
  tree.put("Data.device.model", model);
  tree.put("Data.device.version.software", swVersion);
  tree.put("Data.device.version.hardware", hwVersion);
  tree.put("Data.move.bin", std::string());
  tree.put("Data.move.len", std::to_string(length));
  const std::string frame = Util::toJsonString(tree);
  const std::size_t slot = frame.rfind(kBinSlot);
  if (slot == std::string::npos) throw std::runtime_error("no place for the move's content");
  const std::size_t at = slot + kBinSlot.size();

  // The Base64 text goes straight into the body, a group of whole lines at
  // a time, with the escapes the writer makes of its line feeds and
  // slashes; its escaped size is known from the content, so the body is
  // allocated once.
  const std::size_t symbols = (compressed.size() + 2) / 3 * 4;
  const std::size_t lines = (symbols + kLineLength - 1) / kLineLength;
  const std::size_t textSize = symbols + 2 * lines + slashesOf(compressed);
  std::string body;
  body.reserve(frame.size() + textSize);
  body.append(frame, 0, at);
  for (std::size_t start = 0; start < compressed.size(); start += kGroupBytes) {
    const std::string group =
        Util::Base64::encode(compressed.substr(start, kGroupBytes), kLineLength);
    std::size_t from = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
      const char c = group[i];
      if (c != '\n' && c != '/') continue;
      body.append(group, from, i - from);
      body += c == '\n' ? "\\n" : "\\/";
      from = i + 1;
    }
    body.append(group, from, std::string::npos);
  }
  body.append(frame, at, std::string::npos);
  return body;
}

fs::path ParvelService::moveFile(const std::string& fileName) const {
  const fs::path folder = dataDirectory();
  if (folder.empty()) return {};
  std::error_code error;
  const fs::path base = fs::weakly_canonical(folder, error);
  if (error) return {};
  fs::path file(fileName);
  if (file.is_relative()) file = folder / file;
  const fs::path resolved = fs::weakly_canonical(file, error);
  if (error || !isInside(resolved, base)) return {};
  return resolved;
}

ReturnCode ParvelService::pollAcceptedUpload(const std::string& answer) {
  AcceptedRequest accepted;
  try {
    accepted = readAcceptedRequest(answer);
  } catch (const std::exception& e) {
    HLOG_ERROR("ParvelService::syncDeviceMoves: unusable answer to an accepted upload: %s",
               e.what());
    return 417;
  }
  const std::chrono::seconds limit = mSettings.gatewayPollTime;
  const std::chrono::seconds wait(
      accepted.etc <= 0 ? 0 : std::min<std::int64_t>(accepted.etc, limit.count() + 1));
  // The state address is asked on a connection of its own: no server
  // address and no keys, only the authorities every request trusts.
  KVConn poller;
  poller.extraCaFile = mSettings.extraCaFile;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t round = 0;; ++round) {
    if (round >= mSettings.gatewayPollRounds ||
        std::chrono::steady_clock::now() - start + wait > limit) {
      HLOG_ERROR(
          "ParvelService::syncDeviceMoves: the upload is still being processed after %u "
          "polls",
          static_cast<unsigned>(round));
      return 202;
    }
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
    std::string state;
    const ReturnCode result = poller.getAcceptedRequestStatus(accepted.url, state);
    if (result != 200) return result;
    int status = 0;
    try {
      status = readRequestState(state);
    } catch (const std::exception& e) {
      HLOG_ERROR("ParvelService::syncDeviceMoves: unusable state of an accepted upload: %s",
                 e.what());
      return 417;
    }
    const ReturnCode code = KVConn::makeReturnCode(httpError(status));
    if (code != 202) return code;
  }
}

ServiceCode ParvelService::syncDeviceMoves(Tree& tree, std::int32_t* syncedMoves, bool binary) {
  const std::string model = tree.get<std::string>("device.model", "");
  const std::string swVersion = tree.get<std::string>("device.version.software", "");
  const std::string hwVersion = tree.get<std::string>("device.version.hardware", "");
  const std::string serial = tree.get<std::string>("device.serial", "");
  const auto entries = tree.get_child_optional("zml.DeviceLogBook.Summary.Entries");
  if (!entries) {
    HLOG_DEBUG("ParvelService: logbooks not found from zml");
    return 400;
  }
  unsigned synced = 0;
  unsigned failed = 0;
  for (auto& [key, entry] : *entries) {
    if (key != "Entry") continue;
    const auto isSynced = entry.get_optional<bool>("IsKvSynced");
    if (!isSynced || *isSynced) continue;
    const std::string fileName = entry.get<std::string>("FileName", "");
    if (fileName.empty()) continue;
    const fs::path file = moveFile(fileName);
    if (file.empty()) {
      HLOG_ERROR("ParvelService::syncDeviceMoves: %s is not a file of the data directory, skipped",
                 fileName.c_str());
      continue;
    }

    ReturnCode result = 0;
    std::string answer;
    if (binary) {
      std::error_code error;
      const fs::file_status status = fs::status(file, error);
      if (status.type() == fs::file_type::not_found) continue;
      if (error) {
        HLOG_ERROR("ParvelService::syncDeviceMoves: Exception %s", error.message().c_str());
        continue;
      }
      if (!fs::exists(status)) continue;
      std::string query =
          "model=" + KVConn::encodeParameter(model) + "&serial=" + KVConn::encodeParameter(serial);
      if (!swVersion.empty()) query += "&swversion=" + KVConn::encodeParameter(swVersion);
      result = mConnection->uploadFile("/MovesBinary", query, file.string(), answer);
    } else {
      FileBuffer content;
      if (!Util::readFileToBuffer(file.string().c_str(), &content.bytes, &content.size)) {
        HLOG_ERROR("syncDeviceMoves: failed to read file: %s", fileName.c_str());
        entry.put("ValidContent", false);
        continue;
      }
      std::string body;
      try {
        // The file, its compressed form and the body are held two at a
        // time at most.
        std::string compressed = compressMove(
            std::string_view(reinterpret_cast<const char*>(content.bytes), content.size));
        const std::size_t length = content.size;
        content.release();
        body = moveJsonBody(model, swVersion, hwVersion, compressed, length);
      } catch (const std::exception& e) {
        HLOG_ERROR("ParvelService::syncDeviceMoves: failed to create json stream: %s", e.what());
        return 400;
      }
      result = withSerial(serial, [&] { return mConnection->postJson("/Moves", body, answer); });
    }
    if (result == 202) result = pollAcceptedUpload(answer);

    const bool success = result == 200 || result == 409;
    if (Holvine::LogLibrary* library = mStores.library)
      library->setLastSyncStatus(serial, 1, success, std::string());
    switch (result) {
      case 200:
      case 409:
        HLOG_DEBUG("ParvelService: %s synced", fileName.c_str());
        entry.put("IsKvSynced", true);
        if (syncedMoves) ++*syncedMoves;
        ++synced;
        break;
      case 400:
        entry.put("ValidContent", false);
        ++failed;
        break;
      default:
        // Any other code ends the run: 202, 401, 403, 404, 408 and 501 to
        // 504 as they are, the rest as 417.
        return translateReturnCodeToServiceCode(result);
    }
  }
  return failed > 0 && synced == 0 ? 417 : 200;
}

}  // namespace Ombrel
