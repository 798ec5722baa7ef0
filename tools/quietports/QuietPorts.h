// Quiet stand-ins for a port and a port host.
//
// IdlePort is made from a port description (so it carries the
// description's match rule, as a discovered port does); writes vanish,
// reads bring nothing, and configure records the options it was given
// and answers as told. QuietPortHost lists no port and keeps the last
// options it was given, so a catalogue can name its port type without
// opening a device subsystem.
//
// Threads: the counters and records are plain values, for the one thread
// that drives the object.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include "tessarine/IPort.h"
#include "tessarine/PortHost.h"
#include "tessarine/PortInfo.h"

namespace QuietPorts {

class IdlePort : public Tessarine::PortBase {
 public:
  explicit IdlePort(const Tessarine::PortInfo& info);
  ~IdlePort() override;

  bool configure() override;
  bool write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written) override;
  bool read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* received) override;
  const char* getName() const override;

  int configureCalls = 0;
  bool configureResult = true;
  boost::property_tree::ptree configuredWith;
};

class QuietPortHost : public Tessarine::PortHost {
 public:
  explicit QuietPortHost(Tessarine::PortType type);
  ~QuietPortHost() override;

  void getAvailablePorts(Tessarine::PortInfoArray& ports) override;
  Tessarine::IPort::Ptr createPort(const Tessarine::PortInfo& info) override;
  void deletePort(const Tessarine::IPort::Ptr& port) override;
  void setOptions(const boost::property_tree::ptree& options) override;

  boost::property_tree::ptree lastOptions;
};

}  // namespace QuietPorts
