// The NSP file and directory tasks against the emulated device's file
// system (files copied byte-exact both ways, sizes, listings in batches,
// deleting, seeking, creating directories), the request layouts, the
// limits on what a request can carry, and scripted replies that claim
// more than they hold.
#include "tasks/NspFileTasks.h"

#include <gtest/gtest.h>

#include "EmulatedWays.h"
#include "TaskTestSupport.h"
#include "TransferTestSupport.h"
#include "support/LogCapture.h"

namespace {

using namespace TaskTest;
using namespace TransferTest;
using namespace Task::NSP;
using NspEmu::Framing;
using NspEmu::Transport;
using Task::TaskResult;
using TestSupport::LogCapture;

class FileCopy : public OverEveryWay {};

// The host side of a copy, as the wrapper does it: open, pieces of at
// most 512 bytes, close; open, size, one read of the whole file, close.
TaskResult upload(EndDevice* device, const std::string& path, const Bytes& content) {
  TaskResult r = FileOpen(path, true, device).runTask();
  if (r != TaskResult::OK) return r;
  for (std::size_t at = 0; at < content.size(); at += 512) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(512, content.size() - at));
    r = FileWrite(content.data() + at, n, device).runTask();
    if (r != TaskResult::OK) break;
  }
  const TaskResult closed = FileClose(device).runTask();
  return r != TaskResult::OK ? r : closed;
}

TaskResult download(EndDevice* device, const std::string& path, Bytes& content) {
  TaskResult r = FileOpen(path, false, device).runTask();
  if (r != TaskResult::OK) return r;
  FileSize size(device);
  r = size.runTask();
  if (r == TaskResult::OK) {
    FileRead read(size.getSize(), device);
    r = read.runTask();
    content.assign(size.getSize(), 0);
    if (r == TaskResult::OK) {
      EXPECT_EQ(read.getData(content.data(), size.getSize()), size.getSize());
    }
  }
  FileClose(device).runTask();
  return r;
}

TEST_P(FileCopy, FileIsCopiedByteExactBothWays) {
  NspEmu::DeviceModel model;
  model.fileSystem.directories.insert("/logs");
  const Bytes onDevice = pattern(4660, 11);
  model.fileSystem.files["/logs/dive1.bin"] = onDevice;
  auto c = connect(model);

  Bytes copy;
  ASSERT_EQ(download(c->device(), "/logs/dive1.bin", copy), TaskResult::OK);
  EXPECT_EQ(copy, onDevice);

  const Bytes fromHost = pattern(3001, 12);
  ASSERT_EQ(upload(c->device(), "/logs/up.bin", fromHost), TaskResult::OK);
  EXPECT_EQ(c->emulator().state().fileSystem.files["/logs/up.bin"], fromHost);
  ASSERT_EQ(download(c->device(), "/logs/up.bin", copy), TaskResult::OK);
  EXPECT_EQ(copy, fromHost);
}

INSTANTIATE_TEST_SUITE_P(Nsp, FileCopy,
                         testing::Values(Way{Transport::InProcess, Framing::None},
                                         Way{Transport::Tcp, Framing::None},
                                         Way{Transport::Pty, Framing::SerialCrc32}),
                         wayName);

TEST(NspFileTasks, RequestLayouts) {
  NspEmu::DeviceModel model;
  model.fileSystem.files["/a.txt"] = pattern(0x1234);
  NspEmu::EmulatedConnection c(Framing::None, model);

  ASSERT_EQ(FileOpen("/b.txt", true, c.device()).runTask(), TaskResult::OK);
  const Bytes data = pattern(20);
  ASSERT_EQ(FileWrite(data.data(), 20, c.device()).runTask(), TaskResult::OK);
  ASSERT_EQ(FileClose(c.device()).runTask(), TaskResult::OK);
  ASSERT_EQ(FileOpen("/a.txt", false, c.device()).runTask(), TaskResult::OK);
  FileSize size(c.device());
  ASSERT_EQ(size.runTask(), TaskResult::OK);
  EXPECT_EQ(size.getSize(), 4660u);

  const auto r = c.emulator().requests();
  ASSERT_EQ(r.size(), 5u);
  for (const auto& m : r) {
    EXPECT_EQ(m.id, NSP_MSG_ID_FILE);
    EXPECT_EQ(m.flags, 0x05);
  }
  EXPECT_EQ(r[0].subId, NSP_MSG_SUBID_FILE_OPEN);
  EXPECT_EQ(r[0].data, (Bytes{1, 0, 0, 0, '/', 'b', '.', 't', 'x', 't', 0}));
  EXPECT_EQ(r[1].subId, NSP_MSG_SUBID_FILE_WRITE);
  EXPECT_EQ(r[1].data, concat(concat(le32Bytes(0), le32Bytes(20)), data));
  EXPECT_EQ(r[2].subId, NSP_MSG_SUBID_FILE_CLOSE);
  EXPECT_TRUE(r[2].data.empty());
  EXPECT_EQ(r[3].data, (Bytes{0, 0, 0, 0, '/', 'a', '.', 't', 'x', 't', 0}));
  EXPECT_EQ(r[4].subId, NSP_MSG_SUBID_FILE_SIZE);
  EXPECT_TRUE(r[4].data.empty());
  EXPECT_EQ(c.emulator().state().fileSystem.files["/b.txt"], data);
}

TEST(NspFileTasks, ReadGoesOnWhenTheDeviceSendsLessThanAsked) {
  NspEmu::DeviceModel model;
  model.fileSystem.files["/f"] = pattern(2500, 2);
  model.fileSystem.readLimit = 700;
  NspEmu::EmulatedConnection c(Framing::None, model);
  ASSERT_EQ(FileOpen("/f", false, c.device()).runTask(), TaskResult::OK);
  c.emulator().clearRequests();
  FileRead read(2500, c.device());
  ProgressLog progress;
  progress.attach(read);
  ASSERT_EQ(read.runTask(), TaskResult::OK);
  EXPECT_EQ(read.data(), model.fileSystem.files["/f"]);
  const auto requests = c.emulator().requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::uint32_t positions[] = {0, 700, 1400, 2100};
  const std::uint32_t counts[] = {1024, 1024, 1024, 400};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(le32At(requests[i].data, 0), positions[i]);
    EXPECT_EQ(le32At(requests[i].data, 4), counts[i]);
  }
  const auto values = progress.values();
  ASSERT_EQ(values.size(), 6u);
  EXPECT_FLOAT_EQ(values[1], 0.28f);
  EXPECT_FLOAT_EQ(values[4], 1.0f);
}

TEST(NspFileTasks, DirectoryListingArrivesInBatches) {
  NspEmu::DeviceModel model;
  model.fileSystem.directories.insert("/logs");
  model.fileSystem.directories.insert("/logs/old");
  for (const char* name : {"a.bin", "b.bin", "c-with-a-longer-name.bin", "d.bin"})
    model.fileSystem.files[std::string("/logs/") + name] = pattern(10);
  model.fileSystem.files["/elsewhere.bin"] = pattern(10);
  model.fileSystem.entriesPerBatch = 3;
  NspEmu::EmulatedConnection c(Framing::None, model);

  ASSERT_EQ(DirectoryOpen("/logs", c.device()).runTask(), TaskResult::OK);
  c.emulator().clearRequests();
  DirectoryRead list(c.device());
  ASSERT_EQ(list.runTask(), TaskResult::OK);
  ASSERT_EQ(DirectoryClose(c.device()).runTask(), TaskResult::OK);

  EXPECT_EQ(list.getBatches(), 2u);
  const auto& entries = list.getEntries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].type, 2u);
  EXPECT_EQ(entries[0].name, "old");
  const char* files[] = {"a.bin", "b.bin", "c-with-a-longer-name.bin", "d.bin"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i + 1].type, 1u);
    EXPECT_EQ(entries[i + 1].name, files[i]);
  }
  const auto requests = c.emulator().requests();
  ASSERT_EQ(requests.size(), 3u);  // two batches, then the close
  EXPECT_EQ(requests[0].subId, NSP_MSG_SUBID_FILE_DIRECTORY_READ);
  EXPECT_TRUE(requests[0].data.empty());
  EXPECT_EQ(requests[1].packetNumber, requests[0].packetNumber + 1);
  EXPECT_EQ(requests[2].subId, NSP_MSG_SUBID_FILE_DIRECTORY_CLOSE);
}

TEST(NspFileTasks, DeleteSeekAndCreateDirectory) {
  NspEmu::DeviceModel model;
  model.fileSystem.files["/gone.txt"] = pattern(5);
  NspEmu::EmulatedConnection c(Framing::None, model);

  ASSERT_EQ(FileDelete("/gone.txt", c.device()).runTask(), TaskResult::OK);
  EXPECT_FALSE(c.emulator().state().fileSystem.files.count("/gone.txt"));
  EXPECT_EQ(FileDelete("/gone.txt", c.device()).runTask(), TaskResult::ERROR);
  EXPECT_EQ(c.emulator().requests()[0].data,
            (Bytes{0, 0, 0, 0, '/', 'g', 'o', 'n', 'e', '.', 't', 'x', 't', 0}));

  ASSERT_EQ(DirectoryCreate("/new", c.device()).runTask(), TaskResult::OK);
  EXPECT_TRUE(c.emulator().state().fileSystem.directories.count("/new"));
  EXPECT_EQ(c.emulator().requests().back().subId, kDirectoryCreateSubId);

  // Overwrite the middle of a file after seeking back.
  ASSERT_EQ(FileOpen("/new/f", true, c.device()).runTask(), TaskResult::OK);
  const Bytes first = pattern(10, 1), second = pattern(4, 2);
  ASSERT_EQ(FileWrite(first.data(), 10, c.device()).runTask(), TaskResult::OK);
  ASSERT_EQ(FileSeek(3, c.device()).runTask(), TaskResult::OK);
  EXPECT_EQ(c.emulator().requests().back().data, concat(le32Bytes(3), le32Bytes(0)));
  ASSERT_EQ(FileWrite(second.data(), 4, c.device()).runTask(), TaskResult::OK);
  ASSERT_EQ(FileClose(c.device()).runTask(), TaskResult::OK);
  Bytes expected = first;
  std::copy(second.begin(), second.end(), expected.begin() + 3);
  EXPECT_EQ(c.emulator().state().fileSystem.files["/new/f"], expected);

  // Reading what is not there.
  EXPECT_EQ(FileOpen("/missing", false, c.device()).runTask(), TaskResult::ERROR);
  EXPECT_EQ(DirectoryOpen("/missing", c.device()).runTask(), TaskResult::ERROR);
}

TEST(NspFileTasks, WhatTheDataAreaCannotCarryIsRefusedBeforeSending) {
  LogCapture log(LOG_LEVEL_ERROR);
  ScriptedConnection c(
      [](const WireMessage& r) { return std::vector<WireMessage>{ScriptedConnection::ackOf(r)}; });
  const std::string longest(NspPathCommand::kMaxPathLength, 'p');
  const std::string tooLong = longest + "p";
  EXPECT_EQ(NspPathCommand::kMaxPathLength, 1039u);

  ASSERT_EQ(FileOpen(longest, false, c.device()).runTask(), TaskResult::OK);
  ASSERT_EQ(c.requests().size(), 1u);
  EXPECT_EQ(c.requests()[0].data.size(), 1044u);
  EXPECT_EQ(c.requests()[0].data.back(), 0);

  EXPECT_EQ(FileOpen(tooLong, true, c.device()).runTask(), TaskResult::ERROR);
  EXPECT_EQ(FileDelete(tooLong, c.device()).runTask(), TaskResult::ERROR);
  EXPECT_EQ(DirectoryOpen(tooLong, c.device()).runTask(), TaskResult::ERROR);
  EXPECT_EQ(DirectoryCreate(tooLong, c.device()).runTask(), TaskResult::ERROR);
  const Bytes piece = pattern(FileWrite::kMaxPiece + 1);
  EXPECT_EQ(FileWrite(piece.data(), FileWrite::kMaxPiece + 1, c.device()).runTask(),
            TaskResult::ERROR);
  EXPECT_EQ(c.requests().size(), 1u);
  EXPECT_TRUE(log.contains("NSP::FileOpen: the path is too long; nothing sent"));
  EXPECT_TRUE(log.contains("NSP::FileWrite: the bytes do not fit one request; nothing sent"));

  ASSERT_EQ(FileWrite(piece.data(), FileWrite::kMaxPiece, c.device()).runTask(), TaskResult::OK);
  EXPECT_EQ(c.requests().back().data.size(), 1044u);
}

TEST(NspFileTasks, ReadRepliesOutsideTheFileOrPastTheirDataAreIgnored) {
  const Bytes file = pattern(1500, 6);
  using Mangle = std::function<void(WireMessage&)>;
  const std::vector<std::pair<const char*, Mangle>> bad = {
      {"count past the size",
       [](WireMessage& m) { std::copy_n(le32Bytes(1501).begin(), 4, m.data.begin() + 4); }},
      {"position past the size",
       [](WireMessage& m) { std::copy_n(le32Bytes(1400).begin(), 4, m.data.begin()); }},
      {"position and count wrapping",
       [](WireMessage& m) {
         std::copy_n(le32Bytes(0xFFFFFF00).begin(), 4, m.data.begin());
         std::copy_n(le32Bytes(0x200).begin(), 4, m.data.begin() + 4);
       }},
      {"count the data does not hold", [](WireMessage& m) { m.data.resize(100); }},
      {"shorter than position and count", [](WireMessage& m) { m.data.resize(7); }},
  };
  for (const auto& [what, mangle] : bad) {
    SCOPED_TRACE(what);
    ScriptedConnection c([&, mangle = mangle](const WireMessage& r) {
      const std::uint32_t position = le32At(r.data, 0), count = le32At(r.data, 4);
      Bytes data = concat(le32Bytes(position), le32Bytes(count));
      data.insert(data.end(), file.begin() + position, file.begin() + position + count);
      WireMessage good = ScriptedConnection::ackOf(r, data);
      if (position != 0) return std::vector<WireMessage>{good};
      WireMessage wrong = good;
      mangle(wrong);
      return std::vector<WireMessage>{wrong, good};
    });
    FileRead read(1500, c.device());
    ASSERT_EQ(read.runTask(), TaskResult::OK);
    EXPECT_EQ(read.data(), file);
  }
}

TEST(NspFileTasks, DirectoryBatchIsWalkedNoFurtherThanItsData) {
  // A batch as the device builds it: count, flags, then entries.
  const auto entry = [](std::uint32_t type, const std::string& name, std::uint32_t length) {
    Bytes e = concat(le32Bytes(type), le32Bytes(length));
    e.insert(e.end(), name.begin(), name.end());
    e.push_back(0);
    return e;
  };
  const Bytes good = concat(entry(1, "one", 3), entry(2, "two", 3));
  struct Case {
    const char* what;
    Bytes data;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"count as given", concat(concat(le32Bytes(2), le32Bytes(1)), good), {"one", "two"}},
      {"count past the entries",
       concat(concat(le32Bytes(1000000), le32Bytes(1)), good),
       {"one", "two"}},
      {"fewer counted than sent", concat(concat(le32Bytes(1), le32Bytes(1)), good), {"one"}},
      {"name longer than the batch",
       concat(concat(concat(le32Bytes(3), le32Bytes(1)), entry(1, "one", 3)),
              entry(1, "x", 0xFFFFFFF0)),
       {"one"}},
      {"name without its NUL",
       concat(concat(le32Bytes(1), le32Bytes(1)), Bytes{1, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'}),
       {}},
      {"entry header cut off",
       concat(concat(le32Bytes(2), le32Bytes(1)), Bytes{1, 0, 0, 0, 3}),
       {}},
      {"empty batch", concat(le32Bytes(0), le32Bytes(1)), {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Bytes data = k.data;
    ScriptedConnection c([&](const WireMessage& r) {
      return std::vector<WireMessage>{ScriptedConnection::ackOf(r, data)};
    });
    DirectoryRead list(c.device());
    ASSERT_EQ(list.runTask(), TaskResult::OK);
    std::vector<std::string> names;
    for (const auto& e : list.getEntries()) names.push_back(e.name);
    EXPECT_EQ(names, k.names);
  }

  // A batch too short for its count and flags is not taken.
  ScriptedConnection c([](const WireMessage& r) {
    return std::vector<WireMessage>{ScriptedConnection::ackOf(r, Bytes{1, 0, 0, 0, 1})};
  });
  SettingScope timeout(c.host(), "NSPTasks.defaultTimeout", "100");
  DirectoryRead list(c.device());
  EXPECT_EQ(list.runTask(), TaskResult::ERROR_TIMEOUT);
  EXPECT_TRUE(list.getEntries().empty());
}

TEST(NspFileTasks, SizeReplyMustCarryTheSize) {
  ScriptedConnection c([](const WireMessage& r) {
    return std::vector<WireMessage>{ScriptedConnection::ackOf(r, Bytes{0, 0, 0, 0, 0x34, 0x12})};
  });
  FileSize size(c.device());
  EXPECT_EQ(size.runTask(), TaskResult::PROTOCOL_ERROR);
  EXPECT_EQ(size.getSize(), 0u);
}

}  // namespace
