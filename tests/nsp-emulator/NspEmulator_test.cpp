// The NSP device emulator on its own: its replies read straight from the
// message table, its memories, and the nsp-emulator program on a
// pseudo-terminal and a TCP port, spoken to with bytes framed by hand.
#include "NspEmulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <string>
#include <vector>

#include "FapEmulator.h"
#include "NspWire.h"
#include "ZmlFixtures.h"
#include "tessarine/TestHelpers.h"

namespace {

using NspEmu::Bytes;
using NspEmu::WireMessage;

// Every reply the emulator hands to the callback during receive is gathered into one buffer and
// parsed afterwards, so several replies to one request come back as several messages. An empty
// result means the device stayed silent, which the tests use to tell a dropped request from a
// refused one.
std::vector<WireMessage> ask(NspEmu::NspEmulator& emulator, const WireMessage& request) {
  Bytes replies;
  const Bytes bytes = request.bytes();
  emulator.receive(bytes.data(), bytes.size(), [&](const NspEmu::Bytes& message) {
    replies.insert(replies.end(), message.begin(), message.end());
  });
  return WireMessage::parseAll(replies);
}

// The connection id is left as WireMessage sets it, so a test that talks within a session has to
// fill it in itself. Packet number 77 is there to be recognised when a reply echoes it.
WireMessage request(std::uint8_t id, std::uint8_t subId, Bytes data = {}) {
  WireMessage m;
  m.id = id;
  m.subId = subId;
  m.flags = 0x05;
  m.packetNumber = 77;
  m.data = std::move(data);
  return m;
}

// Least significant byte first, each cast keeping the low eight bits: 256 becomes 0, 1, 0, 0.
Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Told to restart, the device acknowledges, goes away (answers nothing,
// still records) and comes back with its session ended; a reset also ends
// update mode, the update-mode command keeps it.
TEST(NspEmulator, RestartGoesAwayAndComesBack) {
  // Sub-id 2 is the run in which update mode must survive the restart, sub-id 0 the one in which
  // it must be cleared.
  for (const std::uint8_t subId : {2, 0}) {
    SCOPED_TRACE(int(subId));
    NspEmu::NspEmulator emulator;
    NspEmu::Behaviour behaviour;
    behaviour.reboots = true;
    behaviour.rebootTime = std::chrono::milliseconds(20);
    emulator.setBehaviour(behaviour);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> events;
    // The test thread sleeps on the condition variable while the restart goes on, so the events
    // are shared between threads and are touched only under the mutex.
    emulator.setRebootListener([&](bool back) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(back);
      changed.notify_all();
    });
    // Opens the session, so that finding queried false after the restart shows that the restart
    // ended it.
    ask(emulator, request(0, 0));
    emulator.update([](NspEmu::DeviceModel& m) { m.updateMode = true; });
    WireMessage restart = request(2, subId);
    // The query above assigned connection id 0x1234, and from then on a request with another id is
    // dropped. Without this line the restart would not be acknowledged.
    restart.connectionId = 0x1234;
    const auto replies = ask(emulator, restart);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].flags, 0x0A);
    EXPECT_TRUE(emulator.state().away);
    EXPECT_TRUE(ask(emulator, request(0, 0)).empty());  // gone
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Waiting for two events covers both the going (false) and the coming back (true). The 20 s
      // are only a ceiling for slow machines; the wait ends as soon as the second event is in.
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() == 2; }));
      EXPECT_EQ(events, (std::vector<bool>{false, true}));
    }
    const auto state = emulator.state();
    EXPECT_FALSE(state.away);
    EXPECT_FALSE(state.queried);
    EXPECT_EQ(state.reboots, 1u);
    EXPECT_EQ(state.updateMode, subId == 2);
    // The opening query, the restart and the query sent while the device was away make three: a
    // request that gets no answer is recorded too. The count is taken before the last query adds a
    // fourth.
    EXPECT_EQ(emulator.requests().size(), 3u);
    EXPECT_EQ(ask(emulator, request(0, 0)).size(), 1u);  // back
  }
}

// Counted failures, then the request is carried out.
TEST(NspEmulator, FailsSoManyTimesThenAnswers) {
  NspEmu::NspEmulator emulator;
  NspEmu::Behaviour behaviour;
  // No query is sent here, so the emulator must be told to answer requests outside a session.
  behaviour.requireConnection = false;
  // The key is message id and sub-id, the value the number of failures still to give. With 2 the
  // replies carry 0x01, 0x01 and then 0x00.
  behaviour.failReplies[{3, 6}] = 2;
  emulator.setBehaviour(behaviour);
  for (const std::uint8_t expected : {0x01, 0x01, 0x00}) {
    const auto replies = ask(emulator, request(3, 6));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].errorFlags, expected);
  }
}

TEST(NspEmulator, AnswersFromItsModel) {
  NspEmu::NspEmulator emulator;
  // The second data byte is what the emulator stores as the host's minor version, checked below as
  // 25. The reply comes under sub-id 2 although the request used 0.
  auto replies = ask(emulator, request(0, 0, {2, 25, 1, 0}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].subId, 2);
  EXPECT_EQ(replies[0].flags, 0x02);
  EXPECT_EQ(replies[0].connectionId, 0x1234);
  EXPECT_EQ(replies[0].packetNumber, 77);
  ASSERT_EQ(replies[0].data.size(), 48u);
  EXPECT_EQ(std::string(replies[0].data.begin(), replies[0].data.begin() + 8), "EMUWATCH");
  EXPECT_EQ(emulator.state().hostVersion.minor, 25);

  // Requests of another connection are dropped once one is assigned.
  EXPECT_TRUE(ask(emulator, request(3, 6)).empty());
  // The same request as the dropped one, now with the assigned id, so the connection id alone
  // makes the difference.
  WireMessage battery = request(3, 6);
  battery.connectionId = 0x1234;
  replies = ask(emulator, battery);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].flags, 0x0A);
  EXPECT_EQ(replies[0].data, (Bytes{0, 80, 0, 0}));

  // What it does not know it refuses as not supported.
  WireMessage unknown = request(12, 1);
  unknown.connectionId = 0x1234;
  replies = ask(emulator, unknown);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].errorFlags, 0x02);
  // The query, the dropped battery request, its repeat and the unknown message: dropped and
  // refused requests are recorded like answered ones.
  EXPECT_EQ(emulator.requests().size(), 4u);
}

TEST(NspEmulator, MemoriesReadWriteAndErase) {
  NspEmu::DeviceModel model;
  // A small zeroed memory makes every changed byte stand out and puts the upper bound at 64. The
  // messages with id 6 below work on this entry.
  model.memories[6] = Bytes(64, 0);
  NspEmu::NspEmulator emulator(model);
  NspEmu::Behaviour open;
  open.requireConnection = false;
  emulator.setBehaviour(open);

  // A write carries position, length and then the bytes. Position 10 and length 4 put DE AD BE EF
  // at 10 to 13, so index 11 must hold AD.
  Bytes write = le32(10);
  const Bytes four = le32(4);
  write.insert(write.end(), four.begin(), four.end());
  write.insert(write.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  auto replies = ask(emulator, request(6, 1, write));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].flags, 0x0A);
  EXPECT_EQ(emulator.state().memories[6][11], 0xAD);

  // Six bytes from position 9 cover 9 to 14, one untouched byte on either side of the written
  // four. The zeros at both ends of the reply show that the write did not spill over. The reply
  // repeats position and length before the bytes.
  Bytes read = le32(9);
  const Bytes six = le32(6);
  read.insert(read.end(), six.begin(), six.end());
  replies = ask(emulator, request(6, 0, read));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data,
            TessarineTest::concat({le32(9), le32(6), {0, 0xDE, 0xAD, 0xBE, 0xEF, 0}}));

  // Two bytes from position 11 are 11 and 12. Index 13 keeping its EF shows that the erase stops
  // where it was told to.
  Bytes erase = le32(11);
  const Bytes two = le32(2);
  erase.insert(erase.end(), two.begin(), two.end());
  ask(emulator, request(6, 2, erase));
  EXPECT_EQ(emulator.state().memories[6][11], 0xFF);
  EXPECT_EQ(emulator.state().memories[6][13], 0xEF);

  // Outside the memory, or too short to say where: failed.
  Bytes beyond = le32(60);
  // The start at 60 lies inside the 64 bytes, but 60 + 8 = 68 does not, so the end of the range
  // has to be checked as well.
  const Bytes eight = le32(8);
  beyond.insert(beyond.end(), eight.begin(), eight.end());
  replies = ask(emulator, request(6, 0, beyond));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].errorFlags, 0x01);
  // Position and length take eight bytes together; two bytes cannot even hold the position.
  replies = ask(emulator, request(6, 0, {1, 2}));
  EXPECT_EQ(replies[0].errorFlags, 0x01);
}

TEST(NspEmulator, OversizedHeaderIsSkipped) {
  NspEmu::NspEmulator emulator;
  WireMessage bad = request(0, 0);
  // The header announces 5000 bytes that never follow. A receiver that waited for them would
  // swallow the good request behind it; exactly one reply shows that it went on to the next
  // message.
  bad.declaredSize = 5000;
  Bytes bytes = bad.bytes();
  const Bytes good = request(0, 0, {1, 0, 0, 0}).bytes();
  bytes.insert(bytes.end(), good.begin(), good.end());
  std::size_t answered = 0;
  emulator.receive(bytes.data(), bytes.size(), [&](const NspEmu::Bytes&) { ++answered; });
  EXPECT_EQ(answered, 1u);
}

// --- The program --------------------------------------------------------

class Program {
 public:
  // Starts the emulator as a child process with its standard output and input on two pipes, so a
  // test can read what it prints and type commands to it. The arguments follow the program path in
  // the order given.
  explicit Program(const std::vector<std::string>& args) {
    int out[2], in[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(in), 0);
    mPid = fork();
    if (mPid == 0) {
      dup2(out[1], 1);
      dup2(in[0], 0);
      // The child drops the parent's ends. If it kept the write end of its own input, it could not
      // see that input end when the parent closes it.
      close(out[0]);
      close(in[1]);
      std::vector<char*> argv{const_cast<char*>(HOLVINE_NSP_EMULATOR)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      // execv finds the end of the argument list by this null pointer.
      argv.push_back(nullptr);
      execv(HOLVINE_NSP_EMULATOR, argv.data());
      // Reached only when execv failed. _exit leaves without running the test process's exit
      // handlers in the copy, and 127 differs from the codes 0 and 2 that the tests expect.
      _exit(127);
    }
    // Were the parent to keep this write end open, reading the output would never meet an end
    // after the program exits, and firstLine could block for good.
    close(out[1]);
    close(in[0]);
    mOut = fdopen(out[0], "r");
    mIn = in[1];
  }
  ~Program() {
    // A child already collected by wait must not be signalled again, since its process id may by
    // then belong to another process. Otherwise a test that stops early at a failed ASSERT still
    // leaves no child behind.
    if (mPid > 0 && !mExited) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    // fclose also closes the pipe descriptor underneath, so only the input end needs a close of
    // its own.
    if (mOut) fclose(mOut);
    if (mIn >= 0) close(mIn);
  }
  // A line on the program's standard input.
  void tell(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(write(mIn, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Blocks until the program prints a line or closes its output; in the latter case, having read
  // nothing, it gives an empty string. The program tests use it to learn the port or the
  // pseudo-terminal path, and it also tells them that the program is up.
  std::string firstLine() {
    char line[512] = {};
    if (!fgets(line, sizeof line, mOut)) return "";
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  int stop(int signal) {
    kill(mPid, signal);
    return wait();
  }
  // Gives the exit code, or -1 when a signal ended the program. A stop that yields 0 therefore
  // shows that the program caught the signal and left in order, not that it was killed by it.
  int wait() {
    int status = 0;
    waitpid(mPid, &status, 0);
    mExited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t mPid = -1;
  FILE* mOut = nullptr;
  int mIn = -1;
  bool mExited = false;
};

// Reads until the predicate holds for what came, or 10 s passed.
template <typename F>
Bytes readUntil(int fd, F complete) {
  Bytes got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The predicate sees everything received so far, not just the latest piece, so a reply may
  // arrive split in any way. On a timeout the incomplete bytes are returned, and the caller's size
  // checks report it.
  while (!complete(got) && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    // The short poll brings the loop back to the deadline check at least about every 100 ms, even
    // when nothing arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    std::uint8_t buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// Takes the port in host byte order. The caller owns the descriptor and closes it.
int connectToLoopback(unsigned port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The pseudo-terminal at the path, opened raw; -1 when it cannot be opened.
int openRawPty(const std::string& path) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios raw{};
  tcgetattr(fd, &raw);
  // Without raw mode the terminal layer would echo bytes, hold them back until a line end and
  // translate some of them, which would spoil binary frames.
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  return fd;
}

TEST(NspEmulatorProgram, AnswersOnATcpPortAsToldOnItsCommandLine) {
  // Port 0 lets the system pick a free one, so tests can run side by side; the program prints the
  // port it got on its first line.
  Program program({"--tcp", "0", "--name", "CLIWATCH", "--serial", "S-1", "--sw", "3.1.4",
                   "--max-packet", "256", "--connection-id", "0x0BEE"});
  const std::string line = program.firstLine();
  unsigned port = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "tcp 127.0.0.1 %u", &port), 1) << line;
  const int fd = connectToLoopback(port);
  const Bytes query = request(0, 0, {1, 0, 0, 0}).bytes();
  ASSERT_EQ(write(fd, query.data(), query.size()), static_cast<ssize_t>(query.size()));
  // Twelve bytes of header and 48 of data make the 60 bytes of a full reply.
  const Bytes reply = readUntil(fd, [](const Bytes& b) { return b.size() >= 60; });
  close(fd);
  const auto messages = WireMessage::parseAll(reply);
  ASSERT_EQ(messages.size(), 1u);
  const Bytes& d = messages[0].data;
  ASSERT_EQ(d.size(), 48u);
  EXPECT_EQ(messages[0].connectionId, 0x0BEE);
  EXPECT_EQ(std::string(d.begin(), d.begin() + 8), "CLIWATCH");
  // The zero ends the name. The serial number starts at offset 16, the software version at 32 with
  // 3.1.4 as the bytes 3, 1, 4, 0, and the maximum packet size fills the last four bytes.
  EXPECT_EQ(d[8], 0);
  EXPECT_EQ(std::string(d.begin() + 16, d.begin() + 19), "S-1");
  EXPECT_EQ(Bytes(d.begin() + 32, d.begin() + 36), (Bytes{3, 1, 4, 0}));
  EXPECT_EQ(Bytes(d.begin() + 44, d.end()), le32(256));
  EXPECT_EQ(program.stop(SIGTERM), 0);
}

// Told to restart, the program acknowledges, drops the connection and
// serves the next one once it is back.
TEST(NspEmulatorProgram, RestartDropsTheTcpConnection) {
  Program program({"--tcp", "0", "--reboots", "100"});
  const std::string line = program.firstLine();
  unsigned port = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "tcp 127.0.0.1 %u", &port), 1) << line;
  const auto connectTo = [port] { return connectToLoopback(port); };
  int fd = connectTo();
  const Bytes reset = request(2, 0).bytes();
  ASSERT_EQ(write(fd, reset.data(), reset.size()), static_cast<ssize_t>(reset.size()));
  // An acknowledgement without data is just the 12-byte header.
  const Bytes ack = readUntil(fd, [](const Bytes& b) { return b.size() >= 12; });
  // Then the end of the connection: a read of nothing.
  pollfd p{fd, POLLIN, 0};
  char c;
  // recv gives 0 only when the peer has closed in order. The poll before it bounds the wait to 10
  // s, so a connection left open fails the test and does not hang it.
  const bool closed = poll(&p, 1, 10000) > 0 && recv(fd, &c, 1, 0) == 0;
  close(fd);
  ASSERT_EQ(WireMessage::parseAll(ack).size(), 1u);
  EXPECT_EQ(WireMessage::parseAll(ack)[0].flags, 0x0A);
  EXPECT_TRUE(closed);
  // Back after the restart: a new connection is answered.
  Bytes reply;
  // A connection made while the device is still away may get no answer, so each one is given 200
  // ms and then replaced by a new one. A hundred attempts allow about 20 s in all, and the first
  // reply ends the loop.
  for (int attempt = 0; attempt < 100 && reply.empty(); ++attempt) {
    fd = connectTo();
    const Bytes query = request(0, 0, {1, 0, 0, 0}).bytes();
    ASSERT_EQ(write(fd, query.data(), query.size()), static_cast<ssize_t>(query.size()));
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) > 0) reply = readUntil(fd, [](const Bytes& b) { return b.size() >= 60; });
    close(fd);
  }
  EXPECT_EQ(WireMessage::parseAll(reply).size(), 1u);
  EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(NspEmulatorProgram, SpeaksSerialFramesWithCrc32OnAPseudoTerminal) {
  Program program({"--pty", "--basic-query"});
  const std::string line = program.firstLine();
  // rfind with start 0 can match only at the beginning, so this asks whether the line starts with
  // "pty "; the path follows from index 4.
  ASSERT_EQ(line.rfind("pty ", 0), 0u) << line;
  const int fd = openRawPty(line.substr(4));
  ASSERT_GE(fd, 0);
  // The checksum is appended before framing, so its bytes are escaped along with the message when
  // they look like a flag.
  const Bytes frame =
      TessarineTest::serialFrame(TessarineTest::withCrc32(request(0, 0, {1, 0, 0, 0}).bytes()));
  ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  // One frame back: flag, content, flag.
  const Bytes reply =
      readUntil(fd, [](const Bytes& b) { return b.size() > 1 && b.back() == 0x7E; });
  close(fd);
  Bytes content;
  // Undoes the framing: the loop leaves out the flag at either end, and a 0x7D is dropped while
  // the byte after it is XORed with 0x20. The pair 7D 5E thus becomes 7E.
  for (std::size_t i = 1; i + 1 < reply.size(); ++i) {
    if (reply[i] == 0x7D && i + 2 < reply.size()) {
      content.push_back(static_cast<std::uint8_t>(reply[++i] ^ 0x20));
    } else {
      content.push_back(reply[i]);
    }
  }
  ASSERT_GT(content.size(), 4u);
  const Bytes message(content.begin(), content.end() - 4);
  // The last four bytes are the checksum. Computing it anew over the rest and comparing the whole
  // proves it right.
  EXPECT_EQ(TessarineTest::withCrc32(message), content);
  const auto messages = WireMessage::parseAll(message);
  ASSERT_EQ(messages.size(), 1u);
  // With --basic-query the reply uses sub-id 1 and 40 data bytes, where the other query tests get
  // 48.
  EXPECT_EQ(messages[0].subId, 1);
  EXPECT_EQ(messages[0].data.size(), 40u);
  EXPECT_EQ(program.stop(SIGINT), 0);
}

// A whole block read piece by piece with message 17 (sub-id 0 the
// settings, 4 the descriptors): each request names the position, each
// reply the next position, the last-piece flag and the bytes.
Bytes readBlock(int fd, std::uint8_t subId) {
  Bytes block;
  // The bound keeps a device that never marks a last piece from looping forever.
  for (int piece = 0; piece < 100; ++piece) {
    // The position asked for is the number of bytes collected so far, so the pieces join without
    // gap or overlap.
    const Bytes ask = request(17, subId, le32(static_cast<std::uint32_t>(block.size()))).bytes();
    EXPECT_EQ(write(fd, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
    const Bytes reply =
        readUntil(fd, [](const Bytes& b) { return !WireMessage::parseAll(b).empty(); });
    const auto messages = WireMessage::parseAll(reply);
    // Four bytes of next position and two of flag precede the content. An empty block is still one
    // valid reply, of just these six bytes.
    if (messages.size() != 1 || messages[0].data.size() < 6) {
      ADD_FAILURE() << "no block piece";
      return block;
    }
    const Bytes& d = messages[0].data;
    block.insert(block.end(), d.begin() + 6, d.end());
    // Checked after appending: if the first piece brings 10 bytes, the reply must name 10 as the
    // next position.
    EXPECT_EQ(NspEmu::le32(d.data()), block.size());
    if (NspEmu::le16(d.data() + 4) == 1) return block;
  }
  ADD_FAILURE() << "no last piece";
  return block;
}

// With --zml-settings the program serves the descriptor image and the
// settings block; without it both are empty.
TEST(NspEmulatorProgram, ServesTheMarkupBlocksWhenTold) {
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "--zml-settings" : "plain");
    std::vector<std::string> args{"--tcp", "0"};
    if (told) args.push_back("--zml-settings");
    Program program(args);
    const std::string line = program.firstLine();
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "tcp 127.0.0.1 %u", &port), 1) << line;
    const int fd = connectToLoopback(port);
    const Bytes descriptors = readBlock(fd, 4);
    const Bytes settings = readBlock(fd, 0);
    close(fd);
    EXPECT_EQ(descriptors, told ? NspEmu::zmlDescriptorImage() : Bytes{});
    EXPECT_EQ(settings, told ? NspEmu::zmlSettingsBlock() : Bytes{});
    if (told) {
      // Keeps the comparison above from passing merely because the fixture's own image is empty.
      EXPECT_GT(descriptors.size(), 8u);
    }
    EXPECT_EQ(program.stop(SIGTERM), 0);
  }
}

// Factory-programmer frames as the programmer's table gives them: start
// byte 0x11, command, 16-bit little-endian payload length, payload.
struct FapFrame {
  std::uint8_t command;
  Bytes payload;
};

Bytes fapFrame(std::uint8_t command, const Bytes& payload) {
  // A payload of 300 bytes gives the length bytes 0x2C and 0x01.
  Bytes out{0x11, command, static_cast<std::uint8_t>(payload.size()),
            static_cast<std::uint8_t>(payload.size() >> 8)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Returns only complete frames and ignores a cut-off tail, so it can be run again on a growing
// buffer until enough has arrived. Bytes before the first start byte are skipped; after that,
// frames are taken to follow one another directly.
std::vector<FapFrame> fapFrames(const Bytes& bytes) {
  std::vector<FapFrame> frames;
  std::size_t at = 0;
  while (at < bytes.size() && bytes[at] != 0x11) ++at;
  while (bytes.size() - at >= 4) {
    const std::size_t length = bytes[at + 2] | bytes[at + 3] << 8;
    // The subtraction cannot wrap, since the loop condition guarantees the four header bytes.
    if (bytes.size() - at - 4 < length) break;
    frames.push_back(
        FapFrame{bytes[at + 1], Bytes(bytes.begin() + static_cast<long>(at) + 4,
                                      bytes.begin() + static_cast<long>(at + 4 + length))});
    at += 4 + length;
  }
  return frames;
}

// The slave's bytes carried in data frames (command 3: count + 2, 0x3F,
// count, the bytes).
Bytes slaveBytes(const std::vector<FapFrame>& frames) {
  Bytes data;
  for (const FapFrame& f : frames) {
    if (f.command != 3 || f.payload.size() < 3) continue;
    // The first byte counts the two bytes after it as well: 12 slave bytes travel as 14, 0x3F, 12
    // and then the bytes.
    EXPECT_EQ(f.payload[0], f.payload[2] + 2);
    EXPECT_EQ(f.payload[1], 0x3F);
    data.insert(data.end(), f.payload.begin() + 3, f.payload.end());
  }
  return data;
}

// With --fap the program plays a factory programmer on a pseudo-terminal:
// it answers the query, "attach" on its input announces the slave, whose
// NSP device answers through data frames, and "detach" withdraws it.
TEST(NspEmulatorProgram, PlaysAFactoryProgrammerWithTheDeviceAsItsSlave) {
  Program program({"--pty", "--fap", "--name", "FAPSLAVE"});
  const std::string line = program.firstLine();
  ASSERT_EQ(line.rfind("pty ", 0), 0u) << line;
  const int fd = openRawPty(line.substr(4));
  ASSERT_GE(fd, 0);
  // Sends the bytes, if there are any, and waits until the complete frames received satisfy the
  // predicate. Empty output means listening only, as after "attach" and "detach", where the frame
  // comes unasked.
  const auto exchange = [fd](const Bytes& out, auto complete) {
    if (!out.empty()) {
      EXPECT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    }
    return fapFrames(readUntil(fd, [&](const Bytes& b) { return complete(fapFrames(b)); }));
  };
  const auto frameCount = [](std::size_t n) {
    return [n](const std::vector<FapFrame>& f) { return f.size() >= n; };
  };

  // The query and its reply.
  auto frames = exchange(fapFrame(0, {}), frameCount(1));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].command, 0);

  // Attached: product id, vendor id, then the name, maker and serial texts.
  program.tell("attach");
  frames = exchange({}, frameCount(1));
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].command, 1);
  const Bytes& attach = frames[0].payload;
  // Ensures that the reads at offsets 5 and 69 below stay inside the payload.
  ASSERT_GT(attach.size(), 69u);
  const NspEmu::FapSlave slave;
  EXPECT_EQ(NspEmu::le16(attach.data() + 1), slave.productId);
  EXPECT_EQ(NspEmu::le16(attach.data() + 3), slave.vendorId);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(attach.data() + 5)), slave.name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(attach.data() + 69)), slave.serial);

  // The slave's query in one data frame; the reply comes back in data
  // frames of at most 253 bytes.
  const Bytes query = request(0, 0, {1, 0, 0, 0}).bytes();
  // The 16-byte query gives 18, 0x3F, 16. The limit of 253 bytes per frame follows from the first
  // byte: 253 + 2 = 255 is the most it can hold.
  Bytes payload{static_cast<std::uint8_t>(query.size() + 2), 0x3F,
                static_cast<std::uint8_t>(query.size())};
  payload.insert(payload.end(), query.begin(), query.end());
  // The reply may be spread over several data frames, so the wait ends only when their joined
  // contents parse as a message.
  frames = exchange(fapFrame(3, payload), [](const std::vector<FapFrame>& f) {
    return !WireMessage::parseAll(slaveBytes(f)).empty();
  });
  const auto replies = WireMessage::parseAll(slaveBytes(frames));
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(replies[0].data.size(), 48u);
  // The name from the command line shows up in the slave's NSP reply, while the attach frame
  // carries the texts of FapSlave.
  EXPECT_EQ(std::string(replies[0].data.begin(), replies[0].data.begin() + 8), "FAPSLAVE");

  program.tell("detach");
  frames = exchange({}, frameCount(1));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].command, 2);
  EXPECT_TRUE(frames[0].payload.empty());
  // Detached, the slave's bytes go nowhere: the query after them gets the
  // first frame back.
  Bytes both = fapFrame(3, payload);
  // Both frames go out in one write. Were the slave still attached, its data frame with command 3
  // would come before the query's reply.
  const Bytes again = fapFrame(0, {});
  both.insert(both.end(), again.begin(), again.end());
  frames = exchange(both, frameCount(1));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].command, 0);
  close(fd);
  EXPECT_EQ(program.stop(SIGTERM), 0);
}

// With --link the pseudo-terminal is listed under the link too, which is
// gone while the device restarts and back when it serves again.
TEST(NspEmulatorProgram, LinkGoesAwayWhileTheDeviceRestarts) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char dirTemplate[] = "/tmp/nsp-emulator-link-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string link = std::string(dirTemplate) + "/watch";
  const auto linked = [&link] {
    char target[256] = {};
    // readlink adds no terminating zero; holding back one byte of the zeroed buffer supplies it. A
    // missing link gives an empty string.
    return readlink(link.c_str(), target, sizeof target - 1) > 0 ? std::string(target) : "";
  };
  const auto waitFor = [&](bool present) {
    // Polls every 10 ms for up to about 10 s. The loop goes on while the link's presence is the
    // opposite of what is wanted, and the return value tells whether the wanted state was reached.
    for (int i = 0; i < 1000 && linked().empty() == present; ++i) usleep(10000);
    return linked().empty() != present;
  };
  {
    Program program({"--pty", "--link", link, "--reboots", "300"});
    const std::string line = program.firstLine();
    ASSERT_EQ(line.rfind("pty ", 0), 0u) << line;
    EXPECT_EQ(linked(), line.substr(4));
    const int fd = openRawPty(link);
    ASSERT_GE(fd, 0);
    const Bytes reset = TessarineTest::serialFrame(TessarineTest::withCrc32(request(2, 0).bytes()));
    ASSERT_EQ(write(fd, reset.data(), reset.size()), static_cast<ssize_t>(reset.size()));
    // The disappearance has to be awaited first: waiting for the link at once would succeed on the
    // old one, before the restart has begun.
    EXPECT_TRUE(waitFor(false));
    EXPECT_TRUE(waitFor(true));
    // The link leads to the same pseudo-terminal as before the restart.
    EXPECT_EQ(linked(), line.substr(4));
    close(fd);
    EXPECT_EQ(program.stop(SIGTERM), 0);
  }
  EXPECT_EQ(linked(), "");  // the program took its link away
  // rmdir removes only an empty directory, which it is once the link has gone.
  rmdir(dirTemplate);
}

TEST(NspEmulatorProgram, RefusesWhatItDoesNotUnderstand) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--pty", "--tcp", "0"},
                                             {"--tcp", "70000"},
                                             {"--pty", "--sw", "1.2"},
                                             {"--pty", "--framing", "morse"},
                                             {"--pty", "--battery"},
                                             {"--tcp", "0", "--fap"},
                                             {"--tcp", "0", "--link", "/tmp/x"},
                                             {"--pty", "--link"}}) {
    Program program(args);
    // No signal is sent: the program has to give up by itself with code 2. A failed start would
    // show as 127 and a crash as -1, so neither passes for a refusal.
    EXPECT_EQ(program.wait(), 2);
  }
}

}  // namespace
