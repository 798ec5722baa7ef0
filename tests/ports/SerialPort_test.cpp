// Serial ports on pseudo-terminals: the test holds the master end (the
// device side), the library finds the slave through the explicit serial
// listing and opens it like any serial device.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <thread>

#include "loopback/RecordingLayer.h"
#include "platform/SerialEnumeration_fake.h"
#include "ports/PortManager.h"
#include "ports/UsbDriverFactory.h"
#include "ports/PortTestHelpers.h"
#include "ports/SerialPort.h"
#include "ports/SerialPortHost.h"
#include "pty/PseudoTerminal.h"
#include "tessarine/TestHelpers.h"

using namespace Tessarine;
using Tessarine::Pty::PseudoTerminal;
using Tessarine::Pty::SerialListing;
using TessarineTest::Bytes;
using TessarineTest::LogCapture;

namespace {

// Line settings belong to the terminal and not to a descriptor, so reading them through the
// pseudo-terminal's own slave descriptor shows what the port under test has set.
termios lineSettings(const PseudoTerminal& pty) {
  termios t{};
  EXPECT_EQ(::tcgetattr(pty.slaveFd(), &t), 0);
  return t;
}

std::shared_ptr<SerialPort> openPort(const PseudoTerminal& pty) {
  auto port = std::make_shared<SerialPort>(SerialPortInfo(pty.slavePath(), "test"));
  // A failure is recorded but does not end the test, because the fatal ASSERT macros cannot be
  // used in a function that returns a value. The caller gets the port either way.
  EXPECT_TRUE(port->open());
  return port;
}

bool configureWith(SerialPort& port, std::initializer_list<std::pair<const char*, const char*>> o) {
  // Options of an earlier call are dropped, so a key left out falls back to its default instead of
  // keeping its last value.
  port.mOptions.clear();
  for (const auto& [key, value] : o) port.mOptions.put(key, value);
  return port.configure();
}

struct Lost {
  std::vector<IPort::Ptr> ports;
  static void callback(const IPort::Ptr& port, void* context) {
    static_cast<Lost*>(context)->ports.push_back(port);
  }
};

TEST(SerialDiscovery, ListedPseudoTerminalsAreOpenedOnceAndLostWhenUnlisted) {
  PseudoTerminal first, second;
  SerialListing listing({first.slavePath(), second.slavePath()});
  // Declared before the manager and so destroyed after it, which keeps the callback's context
  // valid for the manager's whole life.
  Lost lost;
  Tessarine::UsbDriverFactory usbDrivers;
  PortManager manager{usbDrivers};
  manager.mLostPortCallback = &Lost::callback;
  manager.mLostPortContext = &lost;
  manager.addPortHost("SERIAL");
  ASSERT_TRUE(manager.getPortHost(PORT_TYPE_SERIAL));

  // Only the pseudo-terminals count (a machine may have real adapters).
  auto ours = [&](std::vector<IPort::Ptr> ports) {
    // Works on a copy, as the lambda takes its vector by value, so filtering `lost.ports` leaves
    // the record itself untouched. Ports that are not serial or have another path are dropped.
    std::erase_if(ports, [&](const IPort::Ptr& p) {
      const auto serial = std::dynamic_pointer_cast<SerialPort>(p);
      return !serial || (serial->getDevicePath() != first.slavePath() &&
                         serial->getDevicePath() != second.slavePath());
    });
    return ports;
  };
  auto opened = ours(manager.getNewPortsAndCleanup());
  ASSERT_EQ(opened.size(), 2u);
  auto a = std::dynamic_pointer_cast<SerialPort>(opened[0]);
  auto b = std::dynamic_pointer_cast<SerialPort>(opened[1]);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->getDevicePath(), second.slavePath()) << "listed in the reverse of the order found";
  EXPECT_EQ(b->getDevicePath(), first.slavePath());
  EXPECT_EQ(a->getDescription(), SerialPortHost::kDescription);
  EXPECT_TRUE(ours(manager.getNewPortsAndCleanup()).empty()) << "opened once";

  // Only the first path stays listed. The second one's port was opened first because of the
  // reversed listing, so the lost port is opened[0].
  listing.set({first.slavePath()});
  EXPECT_TRUE(ours(manager.getNewPortsAndCleanup()).empty());
  ASSERT_EQ(ours(lost.ports).size(), 1u);
  EXPECT_EQ(ours(lost.ports)[0], opened[0]);
  std::uint8_t buffer[8];
  std::uint32_t n = 0;
  // The test still owns the object, so it can be asked, but reading from the closed port fails
  // instead of returning no bytes.
  EXPECT_FALSE(a->read(buffer, sizeof(buffer), &n)) << "closed by its host";
  manager.reset();
  // One port was lost through the listing; the reset reports the other, which was still open.
  EXPECT_EQ(ours(lost.ports).size(), 2u);
}

TEST(SerialPort, OptionsReachTheLine) {
  PseudoTerminal pty;
  auto port = openPort(pty);

  // No options at all, so the values below are the defaults: 115200 baud, 8 data bits, no parity,
  // one stop bit, no flow control, full duplex.
  ASSERT_TRUE(configureWith(*port, {}));
  termios t = lineSettings(pty);
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_EQ(cfgetispeed(&t), B115200);
  // The data size is a field of several bits, so it is masked with CSIZE and compared as a whole;
  // testing single bits would not tell the sizes apart.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_iflag & IXON);
  EXPECT_EQ(port->getDuplexMode(), SerialPort::DUPLEX);

  ASSERT_TRUE(configureWith(*port, {{"baudrate", "2400"}, {"parity", "odd"}, {"duplex", "ACW"}}));
  t = lineSettings(pty);
  // A pseudo-terminal keeps PARODD but clears PARENB and forces 8 bits.
  EXPECT_EQ(cfgetospeed(&t), B2400);
  // PARODD is the visible trace of the odd parity here, so it stands in for a check of PARENB.
  EXPECT_TRUE(t.c_cflag & PARODD);
  EXPECT_EQ(port->getDuplexMode(), SerialPort::ACW);

  ASSERT_TRUE(configureWith(*port, {{"baudrate", "9600"},
                                    {"parity", "E"},
                                    {"stopbits", "2"},
                                    {"flow", "XON"},
                                    {"duplex", "ACW2"}}));
  t = lineSettings(pty);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  // The call before had set PARODD, so its absence shows that the short form "E" was understood
  // and that the old parity was replaced.
  EXPECT_FALSE(t.c_cflag & PARODD);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_EQ(port->getDuplexMode(), SerialPort::ACW2);
}

TEST(SerialPort, UnusableOptionsAreLoggedWithTheirFallbacks) {
  PseudoTerminal pty;
  auto port = openPort(pty);
  LogCapture log;
  // Puts the port into a mode other than the default first. Otherwise the check after the second
  // call could not tell a kept mode from a fallback to the default.
  ASSERT_TRUE(configureWith(*port, {{"duplex", "ACW"}}));
  // All of these values are unusable, yet configure() succeeds, since each option is replaced by a
  // fallback. "acw" is rejected although "ACW" is valid, so the case of the letters counts.
  ASSERT_TRUE(configureWith(*port, {{"flow", "rts"},
                                    {"parity", "mark"},
                                    {"stopbits", "3"},
                                    {"duplex", "acw"},
                                    {"baudrate", "not a number"},
                                    {"bits", "300"}}));
  EXPECT_TRUE(log.contains("SerialPort: invalid flow control 'rts'"));
  EXPECT_TRUE(log.contains("SerialPort: invalid parity type 'mark'"));
  EXPECT_TRUE(log.contains("SerialPort: invalid stopbits value 3"));
  EXPECT_TRUE(log.contains("SerialPort: invalid duplexmode'acw'"));
  EXPECT_EQ(port->getDuplexMode(), SerialPort::ACW) << "an invalid mode keeps the earlier one";
  const termios t = lineSettings(pty);
  EXPECT_TRUE(t.c_cflag & CRTSCTS) << "an unknown flow asks for hardware flow control";
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_EQ(cfgetospeed(&t), B115200) << "an unparsable number gives the default";
  // Cut down to 8 bits, 300 would become 300 - 256 = 44. The line has 8 data bits instead, so the
  // default was used.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << "300 does not fit 8 bits";
}

TEST(SerialPort, RefusedSettingsMakeConfigureFail) {
  PseudoTerminal pty;
  auto port = openPort(pty);
  {
    LogCapture log;
    // Unlike 300 in the test above, 9 fits the number's type, so it is not replaced by the
    // default. It reaches the line, is refused there, and configure() fails.
    EXPECT_FALSE(configureWith(*port, {{"bits", "9"}}));
    EXPECT_TRUE(log.contains("Failed to configure serialport"));
  }
  {
    LogCapture log;
    // Readable as a number, so there is no fallback to the default rate; the refused value makes
    // configure() fail and is named in the message.
    EXPECT_FALSE(configureWith(*port, {{"baudrate", "12345"}}));
    EXPECT_TRUE(log.contains("SerialPort::configure failed: baudrate = 12345"));
  }
  SerialPort unopened(SerialPortInfo(pty.slavePath(), "test"));
  LogCapture log;
  EXPECT_FALSE(unopened.configure());
  // The 0 is no missing value: it is how Boost.Asio numbers the setting for one stop bit, the
  // default tried here on a port that was never opened.
  EXPECT_TRUE(log.contains("SerialPort::configure failed: serial_port::stop_bits = 0"));
}

TEST(SerialPort, BytesTravelBothWays) {
  PseudoTerminal pty;
  auto port = openPort(pty);
  ASSERT_TRUE(configureWith(*port, {}));
  auto top = std::make_shared<Loopback::RecordingLayer>();
  linkLayers(port, top);

  const Bytes out = TessarineTest::sequence(300);
  ASSERT_EQ(top->send(out), kProtocolSuccess);
  EXPECT_EQ(pty.readMaster(out.size(), std::chrono::seconds(5)), out);
  EXPECT_TRUE(port->isAlive());

  // More than the 1024 bytes pollUntil allows for one unit, so at least two reads have to be
  // joined without loss or reordering.
  const Bytes in = TessarineTest::sequence(2000, 7);
  ASSERT_TRUE(pty.writeMaster(in));
  const Bytes got = PortsTest::pollUntil(*port, *top, in.size());
  EXPECT_EQ(got, in);
  port->deleteProtocols();

  port->close();
  std::uint8_t buffer[8];
  std::uint32_t n = 0;
  EXPECT_FALSE(port->read(buffer, sizeof(buffer), &n)) << "read after close";
}

TEST(SerialPort, DuplexModesWriteEveryByte) {
  // Each mode's pauses are measured in the ports benchmark; here only
  // their lower bounds, which sleeping guarantees.
  struct Case {
    const char* duplex;
    const char* baudrate;
    double atLeastMs;
  };
  // The sums give the least milliseconds for ten bytes: 11 + 3 - 1 = 13 for "duplex", 700 for
  // "ACW", and 10.4 + 2 + 700 - 1 = 711.4 for "ACW2".
  const Case cases[] = {{"duplex", "9600", 10 * 1.1 + 3.0 - 1},
                        {"ACW", "2400", 700},
                        {"ACW2", "9600", 10 * 1.04 + 2.0 + 700 - 1}};
  for (const Case& c : cases) {
    // A new terminal for each case, so no bytes or line settings carry over from the mode before.
    PseudoTerminal pty;
    auto port = openPort(pty);
    ASSERT_TRUE(configureWith(*port, {{"duplex", c.duplex}, {"baudrate", c.baudrate}}));
    const Bytes data = TessarineTest::sequence(10);
    std::uint32_t written = 0;
    // The clock spans only the write() call, so the bound holds only if the mode's pauses take
    // place before write() returns. Setup and reading back are left out.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(port->write(data.data(), 10, &written)) << c.duplex;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(written, 10u);
    EXPECT_GE(ms, c.atLeastMs) << c.duplex;
    EXPECT_EQ(pty.readMaster(10, std::chrono::seconds(5)), data) << c.duplex;
    // The RTS call must succeed in every mode, also on a pseudo-terminal, which has no real modem
    // lines.
    EXPECT_TRUE(port->RTS(true));
  }
}

TEST(SerialPort, DeviceThatCannotBeOpened) {
  SerialPort port(SerialPortInfo("/nonexistent/tty", "test"));
  // A missing device makes open() return false, not throw, and the object stays usable: later
  // calls fail in an orderly way and the write logs its reason.
  EXPECT_FALSE(port.open());
  EXPECT_FALSE(port.isAlive());
  LogCapture log;
  const std::uint8_t byte = 1;
  EXPECT_FALSE(port.write(&byte, 1, nullptr));
  EXPECT_TRUE(log.contains("Serial Port unavailable"));
}

// One holder per line: a second opening (another program's, or another
// port object's) is refused as busy and leaves the first one's bytes
// alone; once the first holder has closed, the line can be had again.
TEST(SerialPort, ASecondHolderOfTheLineIsRefusedAsBusy) {
  PseudoTerminal pty;
  auto first = openPort(pty);
  ASSERT_TRUE(configureWith(*first, {}));
  {
    LogCapture log;
    // Lives only in this block, so the refused port is destroyed before the first one's traffic is
    // checked; its destruction must not disturb the holder either.
    SerialPort second(SerialPortInfo(pty.slavePath(), "test"));
    EXPECT_FALSE(second.open());
    EXPECT_FALSE(second.isAlive());
    EXPECT_TRUE(log.contains("port busy: " + pty.slavePath()));
  }
  auto top = std::make_shared<Loopback::RecordingLayer>();
  linkLayers(first, top);
  const Bytes in = TessarineTest::sequence(64, 3);
  ASSERT_TRUE(pty.writeMaster(in));
  // All 64 bytes arrive in order at the first holder, so the refused opening neither took input
  // nor reset the line.
  EXPECT_EQ(PortsTest::pollUntil(*first, *top, in.size()), in);
  first->deleteProtocols();
  // A closed port gives the line up, though its object lives on.
  first->close();
  // Must stay in scope until the end: it holds the line while the first port tries to open it
  // again.
  SerialPort again(SerialPortInfo(pty.slavePath(), "test"));
  EXPECT_TRUE(again.open());
  // Opened again, the first one finds the line taken.
  EXPECT_FALSE(first->open());
}

TEST(SerialPortHost, ListsInReverseWithTheFixedDescription) {
  // The lister is handed to the host, so the listing is fixed by the test and does not depend on
  // the adapters of the machine.
  auto lister = std::make_shared<Platform::FakeSerialDeviceLister>();
  lister->setDevices({"/dev/ttyUSB0", "/dev/ttyUSB1"});
  SerialPortHost host(lister);
  PortInfoArray ports;
  host.getAvailablePorts(ports);
  ASSERT_EQ(ports.size(), 2u);
  const auto& first = dynamic_cast<const SerialPortInfo&>(*ports[0]);
  EXPECT_EQ(first.mDevicePath, "/dev/ttyUSB1");
  EXPECT_EQ(first.mDescription, "Varkel USB Serial Port");
  // A description of another port type gives null here, neither a port nor an exception.
  EXPECT_FALSE(host.createPort(UsbPortInfo(PORT_TYPE_USB_HID, 1, 2)));
  // The path need not exist on the machine: making the port object is separate from opening the
  // device.
  EXPECT_TRUE(host.createPort(*ports[0]));
}

}  // namespace
